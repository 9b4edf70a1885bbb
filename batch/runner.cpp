// The repeated, precisely timed runs.
#include "batch/runner.h"

#include <time.h>

#include "kernels/kernel_table.h"

namespace quibex::batch {

std::int64_t MonotonicClock::NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::vector<TestKind> TestsOfRun(RunMode run) {
  std::vector<TestKind> tests;
  for (const TestEntry& entry : kTestCatalogue) {
    if (TestInRun(entry.kind, run)) tests.push_back(entry.kind);
  }
  return tests;
}

Measurement MeasureRun(const RunnerSettings& settings, BenchClock& clock,
                       const ProgressReporter& progress) {
  Measurement measurement;
  measurement.run = settings.run;
  measurement.passes = settings.passes;
  const std::vector<TestKind> tests = TestsOfRun(settings.run);
  const bool timed_by_minimum = settings.min_time_s.has_value();
  const std::int32_t planned = timed_by_minimum ? 0 : settings.repetitions;
  // Room for the planned samples up front, so that no allocation happens
  // between the kernels of a fixed number of repetitions.
  const std::size_t reserved = timed_by_minimum ? 1024 : static_cast<std::size_t>(planned);
  for (const TestKind test : tests) {
    measurement.elapsed_ns[Index(test)].reserve(reserved);
    measurement.seed_after_fill[Index(test)].reserve(reserved + 1);
  }
  const std::int64_t min_time_ns =
      timed_by_minimum ? static_cast<std::int64_t>(*settings.min_time_s * 1e9) : 0;
  std::int64_t timed_ns = 0;
  for (std::int32_t repetition = 0;; ++repetition) {
    if (repetition == 1 && timed_by_minimum && measurement.warm_up_ns > 0 &&
        static_cast<double>(min_time_ns) / static_cast<double>(measurement.warm_up_ns) >
            static_cast<double>(settings.repetitions)) {
      measurement.min_time_beyond_cap = true;
      return measurement;
    }
    if (repetition > 0) {
      const std::int32_t done = repetition - 1;
      if (done >= settings.repetitions) {
        measurement.cap_reached_first = timed_by_minimum && timed_ns < min_time_ns;
        break;
      }
      if (timed_by_minimum && done >= kMinTimeRepetitions && timed_ns >= min_time_ns) break;
    }
    for (const TestKind test : tests) {
      if (progress && !progress(test, repetition, planned)) {
        measurement.stopped = true;
        return measurement;
      }
      const KernelInterval<std::int64_t> interval = TimeKernel(
          test, settings.passes[Index(test)], [&clock] { return clock.NowNanoseconds(); });
      measurement.seed_after_fill[Index(test)].push_back(interval.seed_after_fill);
      const std::int64_t elapsed_ns = interval.stop - interval.start;
      if (repetition == 0) {
        measurement.warm_up_ns += elapsed_ns;  // the warm-up is not recorded
        continue;
      }
      measurement.elapsed_ns[Index(test)].push_back(elapsed_ns);
      timed_ns += elapsed_ns;
      measurement.timed_ns = timed_ns;
    }
    if (repetition > 0) ++measurement.repetitions;
  }
  return measurement;
}

}  // namespace quibex::batch
