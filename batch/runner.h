// Repeated runs of the unchanged kernels, each timed around its loop alone
// with a nanosecond clock. One repetition is one run exactly as the
// interactive program performs it: the run's kernels in TestKind order, each
// filling its data (the seed set to 42 before the 16-bit and the 48-bit
// kernels, the others continuing the sequence) and then running its loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "batch/bench_options.h"
#include "core/catalogue.h"

namespace quibex::batch {

// The clock that times each loop. The program uses MonotonicClock; a test
// may script one.
class BenchClock {
 public:
  virtual ~BenchClock() = default;
  // Nanoseconds on a clock that never steps back. Called once right before
  // and once right after a timed loop, nowhere else inside a measurement.
  virtual std::int64_t NowNanoseconds() = 0;
};

// CLOCK_MONOTONIC, read through the vDSO without a system call.
class MonotonicClock final : public BenchClock {
 public:
  std::int64_t NowNanoseconds() override;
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

struct Measurement {
  RunMode run = RunMode::FullRun;
  std::array<std::int32_t, kTestCount> passes{};
  std::int32_t repetitions = 0;
  // Per test, one elapsed time per recorded repetition; empty for a test
  // outside the run.
  std::array<std::vector<std::int64_t>, kTestCount> elapsed_ns{};
  // The generator's seed after each test's fill, in every repetition
  // including the warm-up: the evidence that every repetition gave every
  // kernel the same data.
  std::array<std::vector<std::uint32_t>, kTestCount> seed_after_fill{};
  // True when the progress reporter stopped the measurement.
  bool stopped = false;
  // The kernels' timed nanoseconds, in the recorded repetitions and in the
  // warm-up.
  std::int64_t timed_ns = 0;
  std::int64_t warm_up_ns = 0;
  // For a minimum time: the warm-up's pace says the repetition cap comes
  // first, so the measurement stopped after the warm-up rather than cut the
  // time short.
  bool min_time_beyond_cap = false;
  // For a minimum time: the cap came first all the same (the machine sped up
  // after the warm-up); the measurement is complete but shorter.
  bool cap_reached_first = false;
};

// Called before each kernel, outside every timed interval. repetition 0 is
// the warm-up; planned is the number of recorded repetitions, 0 when the
// measurement runs for a minimum time. Returning false stops the
// measurement before that kernel (a quit request).
using ProgressReporter =
    std::function<bool(TestKind test, std::int32_t repetition, std::int32_t planned)>;

Measurement MeasureRun(const RunnerSettings& settings, BenchClock& clock,
                       const ProgressReporter& progress = {});

// The run's tests in TestKind order.
std::vector<TestKind> TestsOfRun(RunMode run);

}  // namespace quibex::batch
