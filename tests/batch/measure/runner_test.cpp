// Protects the shape of quibex-bench's measurement of one thread, as the
// one engine takes it: one warm-up, then repetitions that interleave the
// run's kernels in their order, each kernel filled as the interactive run
// fills it and timed around its loop alone; a minimum time that stops as
// soon as it is reached; and the platform's clock.
#include "batch/measure/runner.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "batch/measure/thread_runner.h"
#include "batch/measure/worker_pool.h"
#include "platform/headless/headless_platform.h"
#include "tests/batch/bench_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class RunnerTest : public testing::ProgramControlWordTest {};

constexpr std::array<std::int32_t, kTestCount> kOnePass = {1, 1, 1, 1, 1, 1};
constexpr std::array<std::uint32_t, kTestCount> kSeedAfterFill = {
    2833021866u, 3290560298u, 1621136294u, 2833021866u, 3290560298u, 3218109098u};

// One thread, unpinned, as a run without --threads measures.
ThreadRunnerSettings OneThread(RunMode run, std::int32_t repetitions,
                               std::optional<double> min_time_s = std::nullopt) {
  ThreadRunnerSettings settings;
  settings.runner.run = run;
  settings.runner.passes = kOnePass;
  settings.runner.repetitions = repetitions;
  settings.runner.min_time_s = min_time_s;
  settings.cpus = {kAnyProcessor};
  settings.counts = {1};
  return settings;
}

ThreadMeasurement Measure(const ThreadRunnerSettings& settings, BenchClock& clock,
                          const ThreadProgress& progress = {}) {
  return MeasureThreads(
      settings, [&clock](std::size_t) -> BenchClock& { return clock; }, progress);
}

const WorkerSamples& Alone(const ThreadMeasurement& measurement) {
  return measurement.steps.front().workers.front();
}

TEST_F(RunnerTest, RepetitionsInterleaveTheKernelsAfterOneWarmUp) {
  struct Case {
    RunMode run;
    std::vector<TestKind> tests;
  };
  const Case cases[] = {
      {RunMode::FullRun,
       {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps, TestKind::Real48Ops,
        TestKind::Comp64Ops, TestKind::Ext80Ops}},
      {RunMode::CpuMix, {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps}},
      {RunMode::FpuMix, {TestKind::Real48Ops, TestKind::Comp64Ops, TestKind::Ext80Ops}},
  };
  for (const Case& c : cases) {
    constexpr int kRepetitions = 4;
    // A distinct interval for every kernel call, warm-up included, in call order.
    std::vector<std::int64_t> intervals((kRepetitions + 1) * c.tests.size());
    std::iota(intervals.begin(), intervals.end(), 1000);
    ScriptedBenchClock clock(intervals);
    const ThreadMeasurement measurement = Measure(OneThread(c.run, kRepetitions), clock);

    EXPECT_EQ(TestsOfRun(c.run), c.tests);
    ASSERT_EQ(measurement.steps.size(), 1u);
    EXPECT_EQ(measurement.steps.front().repetitions, kRepetitions);
    EXPECT_FALSE(measurement.stopped);
    // Two readings per kernel call: around the loop and nowhere else.
    EXPECT_EQ(clock.Readings(), static_cast<int>(2 * intervals.size()));
    const WorkerSamples& alone = Alone(measurement);
    for (std::size_t t = 0; t < c.tests.size(); ++t) {
      const std::size_t k = Index(c.tests[t]);
      ASSERT_EQ(alone.elapsed_ns[k].size(), static_cast<std::size_t>(kRepetitions));
      for (int r = 0; r < kRepetitions; ++r) {
        EXPECT_EQ(alone.elapsed_ns[k][r], intervals[(r + 1) * c.tests.size() + t])
            << Catalogue(c.tests[t]).name << " repetition " << r + 1;
      }
      // Every repetition, the warm-up too, gave the kernel the same data.
      EXPECT_EQ(alone.seed_after_fill[k],
                std::vector<std::uint32_t>(kRepetitions + 1, kSeedAfterFill[k]));
    }
    for (const TestEntry& entry : kTestCatalogue) {
      if (TestInRun(entry.kind, c.run)) continue;
      EXPECT_TRUE(alone.elapsed_ns[Index(entry.kind)].empty());
    }
    // One thread has nobody to compare with: no second computation.
    EXPECT_TRUE(OutcomeDifferences(measurement).empty());
  }
}

TEST_F(RunnerTest, MinimumTimeRepeatsUntilTheKernelsHaveBeenTimedThatLong) {
  struct Case {
    double min_time_s;
    std::int32_t expected_repetitions;
  };
  // Every kernel call takes 0.1 s, so a full repetition is timed for 0.6 s.
  const Case cases[] = {
      {0.001, 3},            // at least three repetitions however short the minimum
      {1.0, 3},   {1.8, 3},  // exactly reached after three
      {1.81, 4},  {6.0, 10},
  };
  for (const Case& c : cases) {
    ScriptedBenchClock clock({100000000});
    const ThreadMeasurement measurement =
        Measure(OneThread(RunMode::FullRun, kMaxRepetitions, c.min_time_s), clock);
    EXPECT_EQ(measurement.steps.front().repetitions, c.expected_repetitions) << c.min_time_s;
    EXPECT_EQ(Alone(measurement).elapsed_ns[0].size(),
              static_cast<std::size_t>(c.expected_repetitions));
  }
}

TEST_F(RunnerTest, AMinimumTimeTheCapCannotReachIsRefusedAfterTheWarmUp) {
  struct Case {
    double min_time_s;
    std::int32_t cap;
    bool beyond_cap;
    bool cap_reached_first;
    std::int32_t expected_repetitions;
  };
  // Every kernel call takes 0.1 s: the warm-up's pace is 0.6 s a repetition.
  const Case cases[] = {
      {6.0, 10, false, false, 10},  // reached with the last repetition the cap allows
      {6.1, 10, true, false, 0},    // the pace says the cap comes first
      {6.0, 9, true, false, 0},
  };
  for (const Case& c : cases) {
    ScriptedBenchClock clock({100000000});
    const ThreadMeasurement measurement =
        Measure(OneThread(RunMode::FullRun, c.cap, c.min_time_s), clock);
    EXPECT_EQ(measurement.min_time_beyond_cap, c.beyond_cap) << c.min_time_s << "/" << c.cap;
    EXPECT_EQ(measurement.cap_reached_first, c.cap_reached_first) << c.min_time_s;
    EXPECT_EQ(measurement.steps.front().repetitions, c.expected_repetitions) << c.min_time_s;
    EXPECT_EQ(measurement.steps.front().warm_up_ns, 600000000);
  }
  // A machine that speeds up after a slow warm-up (0.2 s a kernel, then
  // 0.05 s) reaches the cap first: the run is complete, and says so.
  std::vector<std::int64_t> slow_warm_up(6, 200000000);
  slow_warm_up.resize(6 + 6 * 4, 50000000);
  ScriptedBenchClock clock(slow_warm_up);
  // The warm-up's pace, 1.2 s a repetition, needs 3.4 of the 4 allowed.
  const ThreadMeasurement capped = Measure(OneThread(RunMode::FullRun, 4, 4.0), clock);
  EXPECT_FALSE(capped.min_time_beyond_cap);
  EXPECT_EQ(capped.steps.front().repetitions, 4);
  EXPECT_TRUE(capped.cap_reached_first);
  EXPECT_EQ(capped.steps.front().timed_ns, 1200000000);
}

TEST_F(RunnerTest, ProgressSeesEveryKernelAndCanStopTheMeasurement) {
  ScriptedBenchClock clock({5000});
  const ThreadRunnerSettings settings = OneThread(RunMode::CpuMix, 2);
  std::vector<std::pair<TestKind, std::int32_t>> seen;
  const ThreadMeasurement complete =
      Measure(settings, clock,
              [&](int threads, TestKind test, std::int32_t repetition, std::int32_t planned) {
                EXPECT_EQ(threads, 1);
                EXPECT_EQ(planned, 2);
                seen.emplace_back(test, repetition);
                return true;
              });
  const std::vector<std::pair<TestKind, std::int32_t>> expected = {
      {TestKind::Int16Ops, 0}, {TestKind::Int32Ops, 0}, {TestKind::StringOps, 0},
      {TestKind::Int16Ops, 1}, {TestKind::Int32Ops, 1}, {TestKind::StringOps, 1},
      {TestKind::Int16Ops, 2}, {TestKind::Int32Ops, 2}, {TestKind::StringOps, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(complete.stopped);

  int calls = 0;
  const ThreadMeasurement stopped =
      Measure(settings, clock, [&](int, TestKind, std::int32_t, std::int32_t) {
        return ++calls < 5;  // stop before the second kernel of repetition 1
      });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.steps.front().repetitions, 0);
  EXPECT_EQ(Alone(stopped).elapsed_ns[Index(TestKind::Int16Ops)].size(), 1u);
}

TEST_F(RunnerTest, ThePlatformClockIsTheInstalledPlatformsMonotonicClock) {
  ScriptedBenchClock script({250});
  HeadlessOptions options;
  options.monotonic_clock = [&script] { return script.NowNanoseconds(); };
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  PlatformClock clock;
  const std::int64_t first = clock.NowNanoseconds();
  EXPECT_EQ(clock.NowNanoseconds() - first, 250);
  EXPECT_EQ(script.Readings(), 2);
}

}  // namespace
}  // namespace quibex::batch
