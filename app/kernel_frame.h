// The six kernels as the runs call them: each inside the common frame that
// shows "running..", fills its data, times its loop with the seconds-of-day
// clock, tests for Escape where it has a successor, and shows its rate.
#pragma once

#include <cstdint>
#include <span>

#include "core/bench_state.h"
#include "core/catalogue.h"

namespace quibex {

// The kernel of the test, in the frame. AbortRequested is only ever set,
// and only by a kernel that makes the Escape test; the 80-bit kernel, the
// last of every run that calls it, never looks at it.
void RunKernel(TestKind kind, bool& AbortRequested);

// A kernel whose timed loop did not count the passes asked for (a build or
// translator that skips or repeats passes): it shows "not run" in place of
// its rate, its elapsed time is zero so that no score stands on it, and
// the exit banner says why. One entry per test, the latest.
struct LoopMiscount {
  TestKind kind = TestKind::Int16Ops;
  std::int32_t passes_asked = 0;
  std::int32_t passes_counted = 0;
};
std::span<const LoopMiscount> LoopMiscounts();
// Program start: none.
void ForgetLoopMiscounts();

// Tests only: what the frame takes a loop's count of its passes to be, as a
// faulty build would return it; none for the count itself.
using PassesCountedSeam = std::int32_t (*)(TestKind kind, std::int32_t passes_counted);
void SetPassesCountedSeamForTest(PassesCountedSeam seam);

void Int16Kernel(bool& AbortRequested);
void Int32Kernel(bool& AbortRequested);
void StringKernel(bool& AbortRequested);
void Real48Kernel(bool& AbortRequested);
void Comp64Kernel(bool& AbortRequested);
void Ext80Kernel();

}  // namespace quibex
