// What the measuring engine (thread_runner.h) is given: the clock it reads
// around every timed loop and the settings of a run. One repetition is one
// run exactly as the interactive program performs it: the run's kernels in
// TestKind order, each filling its data (the seed set to 42 before the
// 16-bit and the 48-bit kernels, the others continuing the sequence) and
// then running its loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/catalogue.h"

namespace quibex::batch {

// Recorded repetitions of a run by default, and the most a run may record.
inline constexpr std::int32_t kDefaultRepetitions = 11;
inline constexpr std::int32_t kMaxRepetitions = 100000;

// Both clocks at one moment: the time that passed and the thread's CPU
// time.
struct ClockReading {
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
};

// The clock that times each loop. The program reads the platform's
// monotonic clock and the thread's CPU time (PlatformClock); a test may
// script one.
class BenchClock {
 public:
  virtual ~BenchClock() = default;
  // Nanoseconds on a clock that never steps back.
  virtual std::int64_t NowNanoseconds() = 0;
  // Called once right before and once right after a timed loop, nowhere
  // else inside a measurement. A clock without a CPU clock counts the time
  // that passed as CPU time.
  virtual ClockReading Read() {
    const std::int64_t wall_ns = NowNanoseconds();
    return {wall_ns, wall_ns};
  }
};

// The installed platform's clocks, which any thread may read at once: on
// Linux CLOCK_MONOTONIC through the vDSO and CLOCK_THREAD_CPUTIME_ID, on
// the headless platform its scripted clocks.
class PlatformClock final : public BenchClock {
 public:
  std::int64_t NowNanoseconds() override;
  ClockReading Read() override;
};

struct RunnerSettings {
  RunMode run = RunMode::FullRun;
  // The program always uses the catalogue's counts; tests may run fewer.
  std::array<std::int32_t, kTestCount> passes = IterationCounts;
  // Recorded repetitions after the one warm-up repetition.
  std::int32_t repetitions = kDefaultRepetitions;
  // When set, repetitions go on until the run's kernels have together been
  // timed this long, and at least kMinTimeRepetitions; repetitions is then
  // only the upper bound, and a minimum time that the warm-up's pace says it
  // cannot reach is refused after the warm-up.
  std::optional<double> min_time_s;
};

inline constexpr std::int32_t kMinTimeRepetitions = 3;

// A call lost time to the machine (preemption, steal, a stop) when the time
// that passed exceeds its CPU time by more than this part of it and this
// much besides. Such calls count neither toward a level nor toward
// --min-time.
inline constexpr double kLostTimeFraction = 0.01;
inline constexpr std::int64_t kLostTimeFloorNs = 50000;

constexpr bool LostTime(std::int64_t wall_ns, std::int64_t cpu_ns) {
  return static_cast<double>(wall_ns - cpu_ns) >
         kLostTimeFraction * static_cast<double>(wall_ns) + static_cast<double>(kLostTimeFloorNs);
}

// A run for --min-time that the machine keeps disturbing ends when it has
// lasted this many times its planned length (each thread count's minimum
// time, in turns), with what it has.
inline constexpr double kRunLengthLimit = 1.5;

// The run's tests in TestKind order.
std::vector<TestKind> TestsOfRun(RunMode run);

}  // namespace quibex::batch
