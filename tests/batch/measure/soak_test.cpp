// Protects --soak: every call of every kernel is checked on its pinned
// thread, a call that a faulty unit changes is reported with its time,
// processor, kernel and item while the counting goes on, a clean soak
// agrees, a stop ends it after the call in progress and one asked for at
// once runs no call, and a quit signal ends it with what it counted, then
// ends the program by that signal.
#include "batch/measure/soak.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/child_process_support.h"
#include "tests/batch/bench_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class SoakTest : public testing::ProgramControlWordTest {};

// One second later at every reading, whoever reads: the soak's workers read
// it one at a time, after each call.
class SteppingClock final : public BenchClock {
 public:
  std::int64_t NowNanoseconds() override { return readings_++ * 1000000000LL; }

 private:
  std::int64_t readings_ = 0;
};

// Changes result 5 of pass 100 in the first 80-bit call of any thread, as
// a unit that failed once would.
CheckSeams OneFaultyCall(std::atomic<int>& faults) {
  CheckSeams seams;
  seams.corrupt_results = [&faults](TestKind kind, std::int32_t pass,
                                    std::span<std::uint8_t> bytes) {
    if (kind != TestKind::Ext80Ops || pass != 100) return;
    int none = 0;
    if (faults.compare_exchange_strong(none, 1)) bytes[4 * 10] ^= 0x04;
  };
  return seams;
}

std::string Text(const SoakSettings& settings, const SoakOutcome& outcome) {
  std::ostringstream out;
  WriteSoakOutcome(out, settings, outcome);
  return out.str();
}

TEST_F(SoakTest, AFaultyCallIsReportedAndTheCountingGoesOn) {
  std::atomic<int> faults{0};
  SoakSettings settings;
  settings.duration_s = 8;
  settings.cpus = TestProcessors(2);
  settings.tests = TestsOfRun(RunMode::FpuMix);
  settings.seams = OneFaultyCall(faults);
  SteppingClock clock;
  const SoakOutcome outcome = RunSoak(settings, clock);
  ASSERT_TRUE(outcome.error.empty()) << outcome.error;
  EXPECT_FALSE(outcome.stopped);
  // Each call reads the clock once: eight seconds are eight calls, and each
  // worker finishes the call it is in.
  EXPECT_GE(outcome.calls, 8);
  EXPECT_LE(outcome.calls, 8 + 1);
  std::int64_t counted = 0;
  for (const std::int64_t calls : outcome.calls_per_test) counted += calls;
  EXPECT_EQ(counted, outcome.calls);
  EXPECT_EQ(outcome.diverged, 1);
  ASSERT_TRUE(outcome.first_divergence);
  const SoakDivergence& first = *outcome.first_divergence;
  EXPECT_EQ(first.check.kind, TestKind::Ext80Ops);
  EXPECT_NE(std::find(settings.cpus.begin(), settings.cpus.end(), first.cpu), settings.cpus.end());
  EXPECT_GE(first.at_s, 1.0);
  EXPECT_LE(first.at_s, 9.0);
  const std::string text = Text(settings, outcome);
  EXPECT_NE(text.find("soak: the first divergence, after "), std::string::npos) << text;
  EXPECT_NE(text.find(" s on cpu " + std::to_string(first.cpu) +
                      ": Ext80Ops result 5 in pass 100 of 184869: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1 diverged\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" on 2 threads ("), std::string::npos) << text;
}

TEST_F(SoakTest, ACleanSoakAgreesAndEndsWhenItsTimeIsUp) {
  SoakSettings settings;
  settings.duration_s = 3;
  settings.cpus = TestProcessors(1);
  settings.tests = TestsOfRun(RunMode::CpuMix);
  SteppingClock clock;
  const SoakOutcome outcome = RunSoak(settings, clock);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(outcome.diverged, 0);
  // A second a call: the third call ends the three seconds.
  EXPECT_EQ(outcome.calls, 3);
  const std::string text = Text(settings, outcome);
  EXPECT_NE(text.find("soak: calls per kernel: Int16Ops 1, Int32Ops 1, StringOps 1\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("every one agrees with the reference\n")) << text;
}

// The stop is asked once before the first calls, then by each worker after
// each of its calls, and no more once it said yes. So when the Nth ask is
// the first to say yes, one worker has run N - 1 calls, and each further
// worker one call more (its first call follows the same first ask).
TEST_F(SoakTest, AStopEndsTheSoakAfterTheCallInProgress) {
  struct Case {
    std::size_t workers;
    int yes_at_ask;
    std::int64_t calls;
  };
  const Case cases[] = {
      {1, 1, 0}, {1, 2, 1}, {1, 5, 4}, {2, 1, 0}, {2, 2, 2}, {2, 5, 5},
  };
  for (const Case& c : cases) {
    SoakSettings settings;
    settings.duration_s = 3600;
    settings.cpus = TestProcessors(c.workers);
    settings.tests = TestsOfRun(RunMode::CpuMix);
    SteppingClock clock;
    std::atomic<int> asks{0};
    const StopSource stop([&asks, &c] { return ++asks >= c.yes_at_ask; }, -1);
    const SoakOutcome outcome = RunSoak(settings, clock, {}, stop);
    const std::string what =
        std::to_string(c.workers) + " workers, yes at ask " + std::to_string(c.yes_at_ask);
    EXPECT_TRUE(outcome.stopped) << what;
    EXPECT_EQ(outcome.calls, c.calls) << what;
    std::int64_t counted = 0;
    for (const std::int64_t calls : outcome.calls_per_test) counted += calls;
    EXPECT_EQ(counted, c.calls) << what;
    // Two workers may ask at the same moment; one alone never asks again.
    if (c.workers == 1) {
      EXPECT_EQ(asks.load(), c.yes_at_ask) << what;
    }
  }
}

TEST(SoakProgramTest, QuibexBenchReportsTheDivergenceAndExitsWithOne) {
  std::atomic<int> faults{0};
  SteppingClock clock;
  // Fourteen seconds are fourteen calls: each thread reaches its 80-bit one.
  const BenchRun run = RunBench({"--soak", "14", "--threads", "2"}, clock, "",
                                ErrorStream::Terminal, OneFaultyCall(faults));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.out.find("Ext80Ops result 5 in pass 100 of 184869: "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 diverged\n"), std::string::npos) << run.out;
  // The progress line, on a terminal, with the time that passed, the time
  // planned and the time left, and gone at the end.
  EXPECT_NE(run.err.find("\rquibex-bench: soak, "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" of 14 s, "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" s left, "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;

  // Without a floating-point unit the soak runs the kernels there are.
  SteppingClock cpu_only;
  const BenchRun without = RunBench({"--soak", "2"}, cpu_only, "N");
  EXPECT_EQ(without.exit_code, 0) << without.err;
  EXPECT_NE(without.out.find("calls per kernel: Int16Ops "), std::string::npos) << without.out;
  EXPECT_EQ(without.out.find("Real48Ops"), std::string::npos) << without.out;
}

TEST(SoakSignalsTest, AQuitSignalEndsTheSoakWithWhatItCounted) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    testing::ChildProcess child =
        testing::ChildProcess::StartProgram(QUIBEX_BENCH_BINARY, {"--soak", "1h"}, {"87"});
    ASSERT_TRUE(child.WaitUntilCatching(signal_number)) << strsignal(signal_number);
    // A few calls first.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    child.Signal(signal_number);
    const testing::ChildResult result = child.Finish();
    // What it counted is written first; then the signal ends the program.
    EXPECT_FALSE(result.exited) << strsignal(signal_number) << ": exited with " << result.exit_code;
    EXPECT_EQ(result.signal_number, signal_number) << strsignal(signal_number);
    EXPECT_NE(result.standard_output.find(" checked in "), std::string::npos)
        << strsignal(signal_number) << ": " << result.standard_output;
    EXPECT_NE(result.standard_output.find("every one agrees with the reference"), std::string::npos)
        << result.standard_output;
    EXPECT_NE(result.standard_error.find("quibex-bench: stopped by a request to quit after "),
              std::string::npos)
        << strsignal(signal_number) << ": " << result.standard_error;
  }
}

}  // namespace
}  // namespace quibex::batch
