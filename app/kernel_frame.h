// The six kernels as the runs call them: each inside the common frame that
// shows "running..", fills its data, times its loop with the seconds-of-day
// clock, tests for Escape where it has a successor, and shows its rate.
#pragma once

#include "core/bench_state.h"
#include "core/catalogue.h"

namespace quibex {

// The kernel of the test, in the frame. AbortRequested is only ever set,
// and only by a kernel that makes the Escape test; the 80-bit kernel, the
// last of every run that calls it, never looks at it.
void RunKernel(TestKind kind, bool& AbortRequested);

void Int16Kernel(bool& AbortRequested);
void Int32Kernel(bool& AbortRequested);
void StringKernel(bool& AbortRequested);
void Real48Kernel(bool& AbortRequested);
void Comp64Kernel(bool& AbortRequested);
void Ext80Kernel();

}  // namespace quibex
