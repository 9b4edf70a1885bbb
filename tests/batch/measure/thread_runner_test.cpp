// Protects the multi-thread runner: every worker runs under the program's
// control word, set in the thread itself; every thread gets the data of one
// thread alone and computes its results (the sinks after all passes), also
// where two share a processor or a core; the
// thread counts take turns in blocks after a warm-up each, each worker
// timed on its own clock; a quit request stops every thread before the
// same next kernel, also when the calling thread asks for it, which it does
// as soon as the stop's wake descriptor wakes it; a minimum
// time holds for every count, and a disturbed run stops before a round
// that would take it beyond its length limit; a worker that
// cannot be pinned stops the run before any kernel.
#include "batch/measure/thread_runner.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "batch/verify/kernel_records.h"
#include "platform/fpu.h"
#include "tests/batch/bench_support.h"

namespace quibex::batch {

// Outcomes as --dump writes them, for the messages of a failed comparison.
void PrintTo(const KernelOutcome& outcome, std::ostream* out) {
  *out << "sink " << outcome.sink << ", checksum " << ChecksumText(outcome.checksum);
}

namespace {

constexpr std::array<std::int32_t, kTestCount> kOnePass = {1, 1, 1, 1, 1, 1};
constexpr std::array<std::uint32_t, kTestCount> kSeedAfterFill = {
    2833021866u, 3290560298u, 1621136294u, 2833021866u, 3290560298u, 3218109098u};

ThreadRunnerSettings Settings(RunMode run, std::vector<int> counts, std::int32_t repetitions) {
  ThreadRunnerSettings settings;
  settings.runner.run = run;
  settings.runner.passes = kOnePass;
  settings.runner.repetitions = repetitions;
  settings.counts = std::move(counts);
  settings.cpus = TestProcessors(static_cast<std::size_t>(settings.counts.back()));
  return settings;
}

// Bit 6 of the control word is reserved and reads as 1 on current units.
std::uint16_t DefinedBits(std::uint16_t control_word) { return control_word & 0x1F3F; }

using ProgressCall = std::tuple<int, TestKind, std::int32_t, std::int32_t>;

TEST(ThreadRunnerTest, EveryWorkerSetsTheProgramsControlWordItself) {
  // The caller holds another word, which a new thread inherits.
  FpuControlScope masked(kFpuControlMasked);
  ScriptedWorkerClocks clocks(2, {1000});
  const ThreadMeasurement measurement =
      MeasureThreads(Settings(RunMode::FpuMix, {1, 2}, 1), clocks.Clocks());
  ASSERT_TRUE(measurement.error.empty()) << measurement.error;
  ASSERT_EQ(measurement.workers.size(), 2u);
  for (const WorkerFacts& worker : measurement.workers) {
    EXPECT_EQ(DefinedBits(worker.control_word), kFpuControlRun) << "cpu " << worker.cpu;
  }
  EXPECT_EQ(DefinedBits(ReadFpuControlWord()), DefinedBits(kFpuControlMasked));
}

TEST(ThreadRunnerTest, EveryThreadComputesWhatOneThreadAloneComputes) {
  FpuControlScope program(kFpuControlRun);
  ScriptedWorkerClocks clocks(3, {1000});
  const ThreadMeasurement measurement =
      MeasureThreads(Settings(RunMode::FullRun, {1, 3}, 2), clocks.Clocks());
  ASSERT_TRUE(measurement.error.empty()) << measurement.error;
  ASSERT_FALSE(measurement.stopped);
  // One thread alone computes the reference's results: after one pass the
  // sink holds the pass's last result (-5104 / -10734 in 16 bits, 29034 /
  // -24588 in 32, -29034 / 24588 rounded in the 80-bit unit).
  const std::array<KernelOutcome, kTestCount>& alone = measurement.single_outcomes;
  EXPECT_EQ(alone[Index(TestKind::Int16Ops)].sink, "0");
  EXPECT_EQ(alone[Index(TestKind::Int32Ops)].sink, "-1");
  EXPECT_EQ(alone[Index(TestKind::Comp64Ops)].sink, "-1");
  for (const WorkerFacts& worker : measurement.workers) {
    for (const TestKind test : TestsOfRun(RunMode::FullRun)) {
      EXPECT_EQ(worker.outcomes[Index(test)], alone[Index(test)])
          << "cpu " << worker.cpu << " " << Catalogue(test).name;
      EXPECT_NE(worker.outcomes[Index(test)].checksum, 0u);
    }
  }
  EXPECT_TRUE(OutcomeDifferences(measurement).empty());
  EXPECT_TRUE(PassesNotRun(measurement).empty());
  // Every fill of every thread, the warm-up's included, gave the same data.
  for (const ThreadStep& step : measurement.steps) {
    for (const WorkerSamples& worker : step.workers) {
      for (const TestKind test : TestsOfRun(RunMode::FullRun)) {
        EXPECT_EQ(worker.seed_after_fill[Index(test)],
                  std::vector<std::uint32_t>(3, kSeedAfterFill[Index(test)]));
      }
    }
  }

  ThreadMeasurement differing = measurement;
  differing.workers[1].outcomes[Index(TestKind::Ext80Ops)].sink = "C00F0000000000000000";
  differing.workers[1].outcomes[Index(TestKind::Ext80Ops)].checksum = 0x1234;
  const std::vector<std::string> differences = OutcomeDifferences(differing);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_TRUE(differences[0].starts_with(
      "the thread on cpu " + std::to_string(differing.workers[1].cpu) +
      " computed Ext80Ops differently from one thread alone (sink C00F0000000000000000, "
      "checksum 0000000000001234; alone "))
      << differences[0];
}

TEST(ThreadRunnerTest, ALoopThatMiscountsItsPassesInOneCallIsNamedWithItsProcessor) {
  FpuControlScope program(kFpuControlRun);
  ScriptedWorkerClocks clocks(2, {1000});
  ThreadRunnerSettings settings = Settings(RunMode::FpuMix, {1, 2}, 2);
  settings.runner.passes[Index(TestKind::Comp64Ops)] = 9;
  // Only the first 64-bit call of all, in whichever thread makes it, skips
  // a pass: a single call is enough.
  std::atomic<bool> miscounted{false};
  std::atomic<int> miscounting_worker_calls{0};
  settings.seams.corrupt_passes_run = [&](TestKind kind, std::int32_t passes_run) {
    if (kind != TestKind::Comp64Ops || miscounted.exchange(true)) return passes_run;
    ++miscounting_worker_calls;
    return passes_run - 1;
  };
  const ThreadMeasurement measurement = MeasureThreads(settings, clocks.Clocks());
  ASSERT_TRUE(measurement.error.empty()) << measurement.error;
  EXPECT_EQ(miscounting_worker_calls.load(), 1);
  const std::vector<std::string> lines = PassesNotRun(measurement);
  ASSERT_EQ(lines.size(), 1u);
  const auto worker = std::find_if(
      measurement.workers.begin(), measurement.workers.end(), [](const WorkerFacts& facts) {
        return facts.passes_miscounted[Index(TestKind::Comp64Ops)].has_value();
      });
  ASSERT_NE(worker, measurement.workers.end());
  EXPECT_EQ(lines[0], "Comp64Ops: on cpu " + std::to_string(worker->cpu) +
                          " the timed loop counted 8 passes of the 9 asked; no rate");
}

TEST(ThreadRunnerTest, ThreadsThatShareAProcessorOrACoreTakeTurns) {
  FpuControlScope program(kFpuControlRun);
  // Two workers pinned to one processor, then two on one core: a thread that
  // spun on its processor while the other waited for it would hold up the
  // run for a time slice at every meeting, or for good.
  struct Case {
    const char* what;
    std::vector<int> cores;
  };
  const Case cases[] = {{"one processor", {}}, {"one core", {7, 7}}};
  for (const Case& c : cases) {
    ScriptedWorkerClocks clocks(2, {1000});
    ThreadRunnerSettings settings = Settings(RunMode::CpuMix, {1, 2}, 4);
    settings.cpus = {settings.cpus[0], settings.cpus[0]};
    settings.cores = c.cores;
    const ThreadMeasurement measurement = MeasureThreads(settings, clocks.Clocks());
    ASSERT_TRUE(measurement.error.empty()) << c.what << ": " << measurement.error;
    EXPECT_FALSE(measurement.stopped) << c.what;
    EXPECT_EQ(measurement.steps[1].repetitions, 4) << c.what;
    EXPECT_TRUE(OutcomeDifferences(measurement).empty()) << c.what;
  }
}

TEST(ThreadRunnerTest, CountsTakeTurnsInBlocksEachAfterItsWarmUp) {
  FpuControlScope program(kFpuControlRun);
  // Worker 0 times every loop as 1 us, worker 1 as 2 us.
  ScriptedWorkerClocks clocks(std::vector<std::vector<std::int64_t>>{{1000}, {2000}});
  std::vector<ProgressCall> calls;
  const ThreadMeasurement measurement = MeasureThreads(
      Settings(RunMode::CpuMix, {1, 2}, 6), clocks.Clocks(),
      [&calls](int threads, TestKind test, std::int32_t repetition, std::int32_t planned) {
        calls.emplace_back(threads, test, repetition, planned);
        return true;
      });
  ASSERT_TRUE(measurement.error.empty()) << measurement.error;
  const std::vector<TestKind> tests = TestsOfRun(RunMode::CpuMix);
  std::vector<ProgressCall> expected;
  auto block = [&](int threads, std::int32_t first, std::int32_t last) {
    for (std::int32_t r = first; r <= last; ++r) {
      for (const TestKind test : tests) expected.emplace_back(threads, test, r, 6);
    }
  };
  block(1, 0, 0);  // the warm-ups
  block(2, 0, 0);
  block(1, 1, 4);  // blocks of four, then what is left
  block(2, 1, 4);
  block(1, 5, 6);
  block(2, 5, 6);
  block(2, -1, -1);  // every worker's results, then one thread's alone
  block(1, -1, -1);
  EXPECT_EQ(calls, expected);

  ASSERT_EQ(measurement.steps.size(), 2u);
  for (const ThreadStep& step : measurement.steps) {
    EXPECT_EQ(step.repetitions, 6) << step.threads;
    ASSERT_EQ(step.workers.size(), static_cast<std::size_t>(step.threads));
    for (std::size_t w = 0; w < step.workers.size(); ++w) {
      for (const TestKind test : tests) {
        EXPECT_EQ(step.workers[w].elapsed_ns[Index(test)],
                  std::vector<std::int64_t>(6, 1000 * static_cast<std::int64_t>(w + 1)))
            << step.threads << " threads, worker " << w;
      }
    }
  }
  // A kernel call took as long as its slowest thread: worker 1's 2 us.
  EXPECT_EQ(measurement.steps[0].timed_ns, 6 * 3 * 1000);
  EXPECT_EQ(measurement.steps[1].warm_up_ns, 3 * 2000);
  EXPECT_EQ(measurement.steps[1].timed_ns, 6 * 3 * 2000);
}

TEST(ThreadRunnerTest, AQuitStopsEveryThreadBeforeTheSameNextKernel) {
  FpuControlScope program(kFpuControlRun);
  struct Case {
    const char* what;
    int stop_at_call;  // from 1
    std::size_t step;
    std::size_t int16_samples;
    std::size_t int32_samples;
  };
  // Calls 1-6 are the warm-ups, 7-18 the first block of one thread, 19-30
  // the first block of two.
  const Case cases[] = {
      {"in a warm-up", 5, 1, 0, 0},
      {"before the second kernel of a repetition", 23, 1, 2, 1},
      {"before a block", 19, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ScriptedWorkerClocks clocks(2, {1000});
    int call = 0;
    const ThreadMeasurement measurement = MeasureThreads(
        Settings(RunMode::CpuMix, {1, 2}, 8), clocks.Clocks(),
        [&](int, TestKind, std::int32_t, std::int32_t) { return ++call < c.stop_at_call; });
    EXPECT_TRUE(measurement.stopped) << c.what;
    EXPECT_EQ(call, c.stop_at_call) << c.what << ": no kernel was asked for after the stop";
    for (const WorkerSamples& worker : measurement.steps[c.step].workers) {
      EXPECT_EQ(worker.elapsed_ns[Index(TestKind::Int16Ops)].size(), c.int16_samples) << c.what;
      EXPECT_EQ(worker.elapsed_ns[Index(TestKind::Int32Ops)].size(), c.int32_samples) << c.what;
    }
    // Nothing of the stopped run was checked.
    EXPECT_EQ(measurement.single_outcomes[0].checksum, 0u) << c.what;
  }
}

// The stop is asked before each block and before each kernel but the
// block's first: a yes stops every thread before that kernel.
TEST(ThreadRunnerTest, AStopStopsEveryWorkerBeforeTheNextKernel) {
  FpuControlScope program(kFpuControlRun);
  struct Case {
    int yes_at_ask;
    int readings_of_worker_0;
    int readings_of_worker_1;
  };
  // A kernel is two readings. Asks 1-3 are before the three warm-up
  // kernels of one thread, 4-6 before those of two.
  const Case cases[] = {
      {1, 0, 0},  // asked for at once: nothing ran
      {3, 4, 0},  // before the third warm-up kernel of one thread
      {5, 8, 2},  // before the second warm-up kernel of two threads
  };
  for (const Case& c : cases) {
    ScriptedWorkerClocks clocks(2, {1000});
    std::atomic<int> asks{0};
    const StopSource stop([&asks, &c] { return ++asks >= c.yes_at_ask; }, -1);
    const ThreadMeasurement measurement =
        MeasureThreads(Settings(RunMode::CpuMix, {1, 2}, 8), clocks.Clocks(), {}, stop);
    EXPECT_TRUE(measurement.stopped) << c.yes_at_ask;
    EXPECT_EQ(asks.load(), c.yes_at_ask) << c.yes_at_ask;
    EXPECT_EQ(clocks.Worker(0).Readings(), c.readings_of_worker_0) << c.yes_at_ask;
    EXPECT_EQ(clocks.Worker(1).Readings(), c.readings_of_worker_1) << c.yes_at_ask;
  }
}

// The program hands in the quit requests' wake descriptor: the calling
// thread sleeps on it and asks as soon as it becomes readable, while the
// workers are still in their block.
TEST(ThreadRunnerTest, TheStopsWakeDescriptorHasTheCallingThreadAskAtOnce) {
  FpuControlScope program(kFpuControlRun);
  ScriptedWorkerClocks clocks(2, {1000});
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  std::atomic<int> asked{0};
  std::atomic<bool> stop_wanted{false};
  const StopSource stop(
      [&] {
        ++asked;
        return stop_wanted.load();
      },
      wake);
  bool asked_while_held = false;
  int call = 0;
  const ThreadMeasurement measurement = MeasureThreads(
      Settings(RunMode::CpuMix, {1, 2}, 8), clocks.Clocks(),
      [&](int, TestKind, std::int32_t, std::int32_t) {
        // Call 8 is in the first block of one thread: its worker holds the
        // block here until the calling thread has asked.
        if (++call != 8) return true;
        const int before = asked.load();
        stop_wanted.store(true);
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (asked.load() == before && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
        asked_while_held = asked.load() > before;
        return true;
      },
      stop);
  ::close(wake);
  EXPECT_TRUE(asked_while_held) << "the calling thread slept through the wake";
  EXPECT_TRUE(measurement.stopped);
  EXPECT_EQ(measurement.single_outcomes[0].checksum, 0u);
}

TEST(ThreadRunnerTest, AMinimumTimeHoldsForEveryCount) {
  FpuControlScope program(kFpuControlRun);
  struct Case {
    double min_time_s;
    std::int32_t cap;
    std::int32_t repetitions;
    bool beyond_cap;
  };
  // Every loop takes 0.1 s: a CPU-Mix repetition is timed for 0.3 s.
  const Case cases[] = {
      {1.0, kMaxRepetitions, 4, false},  // one round of blocks of four
      {1.3, kMaxRepetitions, 8, false},  // a second round
      {100, 10, 0, true},                // the warm-up's pace says the cap comes first
  };
  for (const Case& c : cases) {
    ScriptedWorkerClocks clocks(2, {100000000});
    ThreadRunnerSettings settings = Settings(RunMode::CpuMix, {1, 2}, c.cap);
    settings.runner.min_time_s = c.min_time_s;
    const ThreadMeasurement measurement = MeasureThreads(settings, clocks.Clocks());
    EXPECT_EQ(measurement.min_time_beyond_cap, c.beyond_cap) << c.min_time_s;
    for (const ThreadStep& step : measurement.steps) {
      EXPECT_EQ(step.repetitions, c.repetitions) << c.min_time_s << ", " << step.threads;
    }
  }
}

// Every loop 0.1 s, of which the thread ran only half: every call lost
// time to the machine.
class HalfRunClock final : public BenchClock {
 public:
  std::int64_t NowNanoseconds() override { return inner_.NowNanoseconds(); }
  ClockReading Read() override {
    const std::int64_t wall_ns = inner_.NowNanoseconds();
    return {wall_ns, wall_ns / 2};
  }

 private:
  ScriptedBenchClock inner_{{100000000}};
};

// A machine that disturbs every call gets 1.5 times the run's planned
// length, and no round more: a round of two counts of four repetitions is
// 2.4 s here, and a second one would take the 2 s planned to 4.8 s.
TEST(ThreadRunnerTest, ADisturbedRunStopsBeforeARoundBeyondItsLengthLimit) {
  FpuControlScope program(kFpuControlRun);
  std::vector<HalfRunClock> clocks(2);
  ThreadRunnerSettings settings = Settings(RunMode::CpuMix, {1, 2}, kMaxRepetitions);
  settings.runner.min_time_s = 1.0;
  const ThreadMeasurement measurement =
      MeasureThreads(settings, [&clocks](std::size_t w) -> BenchClock& { return clocks[w]; });
  EXPECT_TRUE(measurement.run_length_limit_reached);
  const double planned_ns = 1e9 * 2;
  EXPECT_LE(static_cast<double>(measurement.measured_span_ns), kRunLengthLimit * planned_ns);
  for (const ThreadStep& step : measurement.steps) EXPECT_EQ(step.repetitions, 4) << step.threads;
}

TEST(ThreadRunnerTest, AWorkerThatCannotBePinnedStopsTheRunBeforeAnyKernel) {
  ScriptedWorkerClocks clocks(2, {1000});
  ThreadRunnerSettings settings = Settings(RunMode::CpuMix, {1, 2}, 2);
  settings.cpus[1] = 1023;
  int calls = 0;
  const ThreadMeasurement measurement =
      MeasureThreads(settings, clocks.Clocks(), [&](int, TestKind, std::int32_t, std::int32_t) {
        ++calls;
        return true;
      });
  EXPECT_EQ(measurement.error, "cannot pin a thread to processor 1023 (Invalid argument)");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(clocks.Worker(0).Readings(), 0);
}

}  // namespace
}  // namespace quibex::batch
