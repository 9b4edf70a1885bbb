// --soak: the kernels run, checked, for a given time on one or more pinned
// threads, for overclocked or suspect hardware that computes wrongly only
// now and then. Every kernel call is checked whole against the pinned
// reference (kernel_check.h), not only once at the end; the first call that
// diverges is reported with the time, the processor, the kernel and its
// first differing item, and the counting goes on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/measure/runner.h"
#include "batch/measure/stop_source.h"
#include "batch/measure/topology.h"
#include "batch/verify/kernel_check.h"
#include "core/catalogue.h"

namespace quibex::batch {

struct SoakSettings {
  double duration_s = 0;
  // One worker per processor, each pinned to it.
  std::vector<int> cpus;
  // The kernels each worker runs in turn, in TestKind order.
  std::vector<TestKind> tests;
  // Tests only: a faulty unit's results.
  CheckSeams seams;
  // How each worker pins itself to its processor: the system's, or a
  // fixture machine's for a test of the program.
  PinThread pin = PinCallingThread;
};

struct SoakDivergence {
  // Seconds after the start, on the soak's clock, when the call ended.
  double at_s = 0;
  int cpu = 0;
  KernelCheck check;
};

struct SoakOutcome {
  std::int64_t calls = 0;
  std::int64_t diverged = 0;
  std::array<std::int64_t, kTestCount> calls_per_test{};
  std::optional<SoakDivergence> first_divergence;
  double elapsed_s = 0;
  // A stop was asked for before the time was up.
  bool stopped = false;
  // A worker that could not be pinned or started: one line.
  std::string error;
};

// Called in the calling thread about every tenth of a second while the
// workers run, with what they have counted so far.
using SoakProgress =
    std::function<void(double elapsed_s, std::int64_t calls, std::int64_t diverged)>;

// Runs until duration_s has passed on the clock (each worker reads it after
// each of its calls, one at a time) or the stop is asked for: once before
// the first calls, then by each worker after each of its calls. So a stop
// asked for at once runs no call, and one asked during a call ends the
// soak after that call.
SoakOutcome RunSoak(const SoakSettings& settings, BenchClock& clock,
                    const SoakProgress& progress = {}, const StopSource& stop = {});

// The first divergence, if any, then the count of calls per kernel and a
// summary line.
void WriteSoakOutcome(std::ostream& out, const SoakSettings& settings,
                      const SoakOutcome& outcome);

}  // namespace quibex::batch
