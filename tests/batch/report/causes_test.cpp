// Protects the naming of a slowdown by its cause: a run's calls as the
// probe records them (the time that passed, the thread's CPU time, the
// reference loop, the counters) give one warning record per cause and none
// on a quiet run, a line only where the cause moved a figure; a block the machine disturbed leaves the level; the level per
// reference cycle stays where a moving clock moves the rates, and so does a
// comparison of two runs per cycle; and schema 3 keeps all of it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/measure/worker_pool.h"
#include "batch/report/compare.h"
#include "batch/report/report.h"
#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "batch/report/run_warnings.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class CausesTest : public testing::ProgramControlWordTest {};

constexpr int kRepetitions = 40;  // ten blocks of four
constexpr std::int64_t kReferenceNs = 100000;

// One call of one test at repetition r, as a case shapes it.
struct Call {
  std::int64_t wall_ns = 0;
  std::int64_t cpu_ns = 0;
  CallConditions conditions;
};
using Shape = std::function<void(TestKind kind, int repetition, Call& call)>;

// A CPU-Mix run of one thread, every call 10 ms of CPU time with nothing
// lost and its reference loop 0.1 ms, then shaped.
ThreadMeasurement Shaped(const Shape& shape) {
  ThreadMeasurement measurement;
  measurement.run = RunMode::CpuMix;
  measurement.passes = IterationCounts;
  ThreadStep step;
  step.threads = 1;
  step.repetitions = kRepetitions;
  WorkerSamples worker;
  for (const TestKind kind : TestsOfRun(RunMode::CpuMix)) {
    for (int r = 0; r < kRepetitions; ++r) {
      Call call;
      call.wall_ns = 10000000;
      call.cpu_ns = 10000000;
      call.conditions.reference_ns = kReferenceNs;
      call.conditions.involuntary_switches = 0;
      call.conditions.runqueue_wait_ns = 0;
      call.conditions.steal_ns = 0;
      call.conditions.throttled_periods = 0;
      call.conditions.quota_periods = 0;
      call.conditions.allowed_cpus = 4;
      call.conditions.cpu = 2;
      if (shape) shape(kind, r, call);
      worker.elapsed_ns[Index(kind)].push_back(call.wall_ns);
      worker.cpu_ns[Index(kind)].push_back(call.cpu_ns);
      worker.conditions[Index(kind)].push_back(call.conditions);
    }
  }
  step.workers.push_back(std::move(worker));
  measurement.steps.push_back(std::move(step));
  measurement.workers.push_back(WorkerFacts{2, 0, {}});
  return measurement;
}

BenchReport ReportOf(const Shape& shape) {
  return MakeBenchReport(Shaped(shape), TestMachine("CPU", 4, "Linux", "GCC"));
}

std::vector<RunWarning> WarningsOf(const Shape& shape) {
  return ReportWarnings(ReportOf(shape), FrequencySettings{}, 2);
}

bool Late(int repetition) { return repetition >= 20; }

// Each cause is a record with its size and the tests it touched; it is a
// line only where it moved a figure beyond its +/-. Every cause below
// touches every test alike or only calls the level leaves out, so none
// moves a figure: the lines stay quiet and the records still tell.
TEST_F(CausesTest, EachSlowdownIsARecordOfItsCause) {
  const std::vector<TestKind> all = {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps};
  struct Expected {
    WarningKind kind;
    WarningCause cause;
    double size;
    std::vector<TestKind> tests;
    std::string text;
  };
  struct Case {
    const char* what;
    Shape shape;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"a quiet run", {}, {}},
      {"a processor shared with another task",
       [](TestKind, int, Call& call) {
         call.wall_ns = 2 * call.cpu_ns;
         call.conditions.runqueue_wait_ns = call.cpu_ns;
         call.conditions.involuntary_switches = 3;
       },
       {{WarningKind::Cause, WarningCause::SharedProcessor, 0.5, all,
         "warning: the processor was shared with other work: this run had 50 % of it"}}},
      {"the hypervisor's steal",
       [](TestKind, int, Call& call) {
         call.wall_ns = call.cpu_ns * 100 / 88;
         call.conditions.steal_ns = call.wall_ns - call.cpu_ns;
       },
       {{WarningKind::Cause, WarningCause::HypervisorSteal, 0.12, all,
         "warning: the hypervisor took 12 % of the time"}}},
      {"a CPU quota",
       [](TestKind kind, int r, Call& call) {
         // 205 periods over the run's 120 calls, 175 of them throttled.
         const int call_number = static_cast<int>(Index(kind)) * kRepetitions + r;
         call.conditions.quota_periods = call_number < 85 ? 2 : 1;
         call.conditions.throttled_periods = call_number < 55 ? 2 : 1;
         call.wall_ns = 2 * call.cpu_ns;
         call.conditions.runqueue_wait_ns = call.cpu_ns;
       },
       {{WarningKind::Cause, WarningCause::QuotaThrottled, 175, all,
         "warning: a CPU quota throttled 175 of 205 periods"}}},
      {"a stop of five seconds",
       [](TestKind kind, int r, Call& call) {
         if (kind == TestKind::Int32Ops && r == 7) call.wall_ns += 5000000000;
       },
       {{WarningKind::Cause, WarningCause::Stopped, 5.0, {TestKind::Int32Ops},
         "warning: the program was stopped for 5.0 s"}}},
      {"a clock that moves, and the kernels with it",
       [](TestKind, int r, Call& call) {
         if (!Late(r)) return;
         call.cpu_ns = call.cpu_ns * 109 / 100;
         call.wall_ns = call.cpu_ns;
         call.conditions.reference_ns = kReferenceNs * 109 / 100;
       },
       {{WarningKind::Fact, WarningCause::ClockMoved, 0.09, {},
         "the processor's clock moved 9 % (the normalised figures allow for it)"}}},
      {"a spell slower than the clock explains",
       [](TestKind kind, int r, Call& call) {
         // Calls of 0.1 s, the last five blocks 1.6 x as long: 3.2 s.
         if (kind != TestKind::StringOps) return;
         call.cpu_ns = Late(r) ? 160000000 : 100000000;
         call.wall_ns = call.cpu_ns;
       },
       {{WarningKind::Cause, WarningCause::BeyondClock, 0.6, {TestKind::StringOps},
         "warning: StringOps ran 1.60 x slower than the clock explains for 3.2 s (memory-bound "
         "code; a rerun may differ as much)"}}},
      {"a machine that hides its schedstat and stat",
       [](TestKind, int, Call& call) {
         call.conditions.runqueue_wait_ns.reset();
         call.conditions.steal_ns.reset();
       },
       {{WarningKind::Setting, WarningCause::CausesHidden, 2, {},
         "warning: this machine does not say the time waiting to run "
         "(/proc/thread-self/schedstat) or the hypervisor's steal (/proc/stat), so those causes "
         "are left out"}}},
      {"processors taken away",
       [](TestKind, int r, Call& call) {
         if (Late(r)) call.conditions.allowed_cpus = 2;
       },
       {{WarningKind::Cause, WarningCause::ProcessorsChanged, 2, all,
         "warning: the processors changed during the run: 4 allowed at its start, 2 at its "
         "end"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<RunWarning> warnings = WarningsOf(c.shape);
    ASSERT_EQ(warnings.size(), c.expected.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      const RunWarning& got = warnings[i];
      const Expected& want = c.expected[i];
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.cause, want.cause);
      EXPECT_NEAR(got.size, want.size, 0.005);
      EXPECT_EQ(got.tests, want.tests);
      EXPECT_EQ(got.text, want.text);
      // A setting is told; no cause here moved a figure, and a fact is none.
      EXPECT_EQ(got.Shown(), want.kind == WarningKind::Setting) << got.text;
      if (want.kind == WarningKind::Cause) {
        ASSERT_TRUE(got.moved) << got.text;
        EXPECT_LT(*got.moved, 0.001) << got.text;
      }
    }
  }
}

// A cause that moved a figure is a line, and says by how much: a processor
// shared in every block, where the calls that waited most ran 10 % slower
// per cycle than those that waited least, moved the figure that stands on
// them; shared alike, it moved nothing.
TEST_F(CausesTest, ACauseThatMovedAFigureIsALine) {
  const auto shared = [](bool slower_when_waiting) {
    return [slower_when_waiting](TestKind, int r, Call& call) {
      const bool long_wait = r % 2 == 1;
      if (long_wait && slower_when_waiting) call.cpu_ns = call.cpu_ns * 110 / 100;
      call.conditions.runqueue_wait_ns = long_wait ? 3 * call.cpu_ns : call.cpu_ns / 5;
      call.wall_ns = call.cpu_ns + *call.conditions.runqueue_wait_ns;
    };
  };
  const std::vector<RunWarning> moved = WarningsOf(shared(true));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].cause, WarningCause::SharedProcessor);
  ASSERT_TRUE(moved[0].moved && moved[0].allowance);
  EXPECT_NEAR(*moved[0].moved, 0.10, 0.001);
  EXPECT_TRUE(moved[0].Shown());
  EXPECT_NE(moved[0].text.find("; it moved a figure by 10.0 %, beyond its +/- of"),
            std::string::npos)
      << moved[0].text;
  EXPECT_EQ(ShownWarningLines(moved), std::vector<std::string>{moved[0].text});
  const std::vector<RunWarning> alike = WarningsOf(shared(false));
  ASSERT_EQ(alike.size(), 1u);
  EXPECT_FALSE(alike[0].Shown());
  EXPECT_TRUE(ShownWarningLines(alike).empty());
}

TEST_F(CausesTest, ABlockTheMachineDisturbedLeavesTheLevel) {
  // The first block's calls ran fastest on CPU time but lost time to
  // another task: they say nothing about this machine's own speed.
  const BenchReport report = ReportOf([](TestKind, int r, Call& call) {
    if (r < 4) {
      call.cpu_ns = 9000000;
      call.wall_ns = 12000000;
      call.conditions.runqueue_wait_ns = 3000000;
    }
  });
  const TestReport& test = report.Single().tests.front();
  EXPECT_DOUBLE_EQ(test.level.level, 0.01);
  EXPECT_EQ(test.level.left_out_blocks, 1u);
}

// The JSON says which blocks the machine disturbed, also where none could
// be left out because every one was.
TEST_F(CausesTest, TheJsonSaysWhatWasDisturbedAndWhatLeftOut) {
  struct Case {
    const char* what;
    int disturbed_until;  // the calls before this repetition lost time
    int disturbed_blocks;
    int left_out_blocks;
  };
  const Case cases[] = {
      {"none", 0, 0, 0}, {"the first block", 4, 1, 1}, {"every block", kRepetitions, 10, 0}};
  for (const Case& c : cases) {
    const BenchReport report = ReportOf([&c](TestKind, int r, Call& call) {
      if (r >= c.disturbed_until) return;
      call.wall_ns = call.cpu_ns + 3000000;
      call.conditions.runqueue_wait_ns = 3000000;
    });
    std::ostringstream out;
    WriteJsonReport(out, report);
    const nlohmann::json level = nlohmann::json::parse(out.str())["tests"][0]["level"];
    EXPECT_EQ(level["disturbed_blocks"], c.disturbed_blocks) << c.what;
    EXPECT_EQ(level["left_out_blocks"], c.left_out_blocks) << c.what;
  }
}

TEST_F(CausesTest, TheLevelPerCycleStaysWhereTheClockMovesTheRates) {
  // The same machine at two clocks: every kernel and reference time 20 %
  // longer in the second run.
  const BenchReport fast = ReportOf({});
  const BenchReport slow = ReportOf([](TestKind, int, Call& call) {
    call.cpu_ns = call.cpu_ns * 12 / 10;
    call.wall_ns = call.cpu_ns;
    call.conditions.reference_ns = kReferenceNs * 12 / 10;
  });
  for (std::size_t i = 0; i < fast.Single().tests.size(); ++i) {
    const TestReport& a = fast.Single().tests[i];
    const TestReport& b = slow.Single().tests[i];
    ASSERT_TRUE(a.per_cycle && b.per_cycle && a.clock_hz && b.clock_hz);
    EXPECT_NEAR(*a.rate_level / *b.rate_level, 1.2, 1e-9);
    EXPECT_NEAR(*a.clock_hz / *b.clock_hz, 1.2, 1e-9);
    EXPECT_NEAR(*a.per_cycle / *b.per_cycle, 1.0, 1e-9);
    // 2^18 multiplications of 3 cycles in 0.1 ms.
    EXPECT_NEAR(*a.clock_hz, 786432 / 100e-6, 1);
  }
}

// A little noise of its own in every call, as a real run has, so that the
// rank test has something to rank.
void Jitter(int r, Call& call) {
  call.cpu_ns += (r * 7919 % 13) * 2000;
  call.wall_ns = call.cpu_ns;
}

TEST_F(CausesTest, AComparisonPerCycleTakesTheClockOut) {
  const BenchReport fast = ReportOf([](TestKind, int r, Call& call) { Jitter(r, call); });
  const BenchReport slow_clock = ReportOf([](TestKind, int r, Call& call) {
    Jitter(r, call);
    call.cpu_ns = call.cpu_ns * 12 / 10;
    call.wall_ns = call.cpu_ns;
    call.conditions.reference_ns = kReferenceNs * 12 / 10;
  });
  // The second run's first block ran fast per cycle only because it lost
  // time to another task: it must not lift the score.
  const BenchReport disturbed_fast = ReportOf([](TestKind, int r, Call& call) {
    Jitter(r, call);
    if (r < 4) {
      call.cpu_ns = 8000000;
      call.wall_ns = 12000000;
      call.conditions.runqueue_wait_ns = 4000000;
    }
  });
  const BenchReport without_reference = ReportOf([](TestKind, int r, Call& call) {
    Jitter(r, call);
    call.conditions.reference_ns.reset();
  });
  struct Case {
    const char* what;
    const BenchReport& b;
    CompareBasis asked;
    CompareBasis basis;
    double ratio;
    Verdict verdict;
  };
  const Case cases[] = {
      {"a slower clock, per cycle", slow_clock, CompareBasis::PerCycle, CompareBasis::PerCycle, 1.0,
       Verdict::NotSignificant},
      {"a slower clock, absolute", slow_clock, CompareBasis::Absolute, CompareBasis::Absolute,
       1 / 1.2, Verdict::Significant},
      {"a fast block that lost time", disturbed_fast, CompareBasis::PerCycle,
       CompareBasis::PerCycle, 1.0, Verdict::NotSignificant},
      {"a side without the reference loop", without_reference, CompareBasis::PerCycle,
       CompareBasis::Absolute, 1.0, Verdict::NotSignificant},
  };
  for (const Case& c : cases) {
    const CompareResult result = CompareReports(fast, c.b, c.asked);
    ASSERT_TRUE(result.comparison) << c.what << ": " << result.error;
    const ReportComparison& comparison = *result.comparison;
    EXPECT_EQ(comparison.basis, c.basis) << c.what;
    for (const TestComparison& row : comparison.tests) {
      ASSERT_TRUE(row.ratio) << c.what;
      EXPECT_NEAR(*row.ratio, c.ratio, 0.002) << c.what << ", " << Catalogue(row.kind).name;
      EXPECT_EQ(row.verdict, c.verdict) << c.what << ", " << Catalogue(row.kind).name;
    }
    ASSERT_TRUE(comparison.score_ratio) << c.what;
    EXPECT_NEAR(*comparison.score_ratio, c.ratio, 0.002) << c.what;
  }
}

TEST_F(CausesTest, SchemaThreeKeepsWhatTheMachineDid) {
  const BenchReport written = ReportOf([](TestKind, int r, Call& call) {
    call.wall_ns = call.cpu_ns + 1000 * r;
    call.conditions.runqueue_wait_ns = 1000 * r;
    call.conditions.involuntary_switches = r % 3;
    if (r == 5) call.conditions.steal_ns.reset();
  });
  std::ostringstream json;
  WriteJsonReport(json, written);
  CheckAgainstSchemaAtExit({"a report of the machine's conditions", json.str()}, JsonDocument::Run);
  const ReadReportResult read = ReadJsonReport(json.str(), StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  for (std::size_t i = 0; i < written.Single().tests.size(); ++i) {
    const TestReport& a = written.Single().tests[i];
    const TestReport& b = read.report->Single().tests[i];
    EXPECT_EQ(b.samples_s, a.samples_s);
    EXPECT_EQ(b.wall_samples_s, a.wall_samples_s);
    EXPECT_EQ(b.reference_s, a.reference_s);
    ASSERT_EQ(b.conditions.size(), a.conditions.size());
    for (std::size_t s = 0; s < a.conditions.size(); ++s) {
      EXPECT_EQ(b.conditions[s].runqueue_wait_ns, a.conditions[s].runqueue_wait_ns);
      EXPECT_EQ(b.conditions[s].involuntary_switches, a.conditions[s].involuntary_switches);
      EXPECT_EQ(b.conditions[s].steal_ns, a.conditions[s].steal_ns);
      EXPECT_EQ(b.conditions[s].allowed_cpus, a.conditions[s].allowed_cpus);
    }
    EXPECT_EQ(b.per_cycle, a.per_cycle);
  }
}

}  // namespace
}  // namespace quibex::batch
