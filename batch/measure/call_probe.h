// What the machine did to one kernel call, read beside its two clock
// readings and outside its timed interval: a short dependent-integer
// reference loop timed just before the kernel (the processor's clock at that
// moment), the thread's involuntary context switches, the time it waited on
// the run queue while another task ran, the hypervisor's steal of its
// processor, and the throttling of its cgroup's CPU quota. A shared or
// throttled processor, a stall and a clock that moves each leave their own
// trace here, so that a slowdown can be named by its cause.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "batch/measure/machine_info.h"

namespace quibex::batch {

// The reference loop: this many dependent 64-bit multiplications, each of
// which takes 3 cycles on the x86-64 cores this runs on, so that its time
// is a reading of the clock the core ran at.
inline constexpr std::int64_t kReferenceMultiplications = std::int64_t{1} << 18;
inline constexpr int kCyclesPerMultiplication = 3;

// Runs the reference loop once; the compiler can neither shorten nor drop it.
void RunReferenceLoop();

struct CallConditions {
  // The thread's CPU time of the reference loop run just before the
  // kernel; none where it was not run.
  std::optional<std::int64_t> reference_ns;
  // From just before the kernel's first reading to just after its second;
  // each none where the machine does not tell.
  std::optional<std::int64_t> involuntary_switches;
  std::optional<std::int64_t> runqueue_wait_ns;
  // The steal of the processor the call ran on, in the coarse ticks the
  // system counts it in; none when the call moved processors.
  std::optional<std::int64_t> steal_ns;
  std::optional<std::int64_t> throttled_periods;
  std::optional<std::int64_t> quota_periods;
  // The processor at the first reading; -1 when not known.
  int cpu = -1;
  // How many processors the thread was allowed at the call.
  std::optional<int> allowed_cpus;
};

// Called in the worker around one kernel call; every reading lies outside
// the timed interval.
class CallProbe {
 public:
  virtual ~CallProbe() = default;
  // After the fill, before the kernel's first clock reading: runs and times
  // the reference loop and takes the counters.
  virtual void BeforeCall() = 0;
  // After the kernel's second clock reading: what the call met.
  virtual CallConditions AfterCall() = 0;
};

// The machine's probe for the calling thread: the reference loop on its
// CPU time (CLOCK_THREAD_CPUTIME_ID), getrusage, its schedstat, /proc/stat
// and the cgroup's cpu.stat, read under the roots. A file the machine
// hides leaves its figure out.
std::unique_ptr<CallProbe> MakeMachineCallProbe(const MachineRoots& roots);

// A probe per worker, made in the worker's own thread (the counters are
// the thread's own); none for no conditions.
using CallProbeFactory = std::function<std::unique_ptr<CallProbe>()>;

}  // namespace quibex::batch
