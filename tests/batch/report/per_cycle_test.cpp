// Protects the level per reference cycle: the run's clock taken from many
// reference loops around each call, so that short loops that ran slow do
// not move the level or widen its +/-; a score per cycle whose ratio lies
// among its tests' ratios; a gate that a 3 % slowdown fails and a rerun
// passes; and reports without usable reference loops compared per second,
// saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/report/compare.h"
#include "batch/report/gate.h"
#include "batch/report/report.h"
#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"

namespace quibex::batch {
namespace {

constexpr int kRepetitions = 64;
// The reference loop's time at the machine's clock.
constexpr double kLoopS = 1e-4;
// Each CPU-Mix test's call in reference loops.
constexpr std::array<double, 3> kCallLoops = {100, 20, 30};

// A small deterministic noise in [0, 1), the same on every platform.
double Noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<double>(state >> 8) / 16777216.0;
}

// A reference loop's time beside a call, given its test and repetition.
using ReferenceShape = std::function<double(std::size_t test, int repetition)>;

double SteadyReference(std::size_t, int) { return 1.0; }

// Short loops are what a timer interrupt or a neighbour's burst hits: in
// one block of four out of four test 0's loops ran 15 % slow, and every
// fifth loop of test 1 8 % slow, while the calls themselves did not move.
double NoisyReference(std::size_t test, int repetition) {
  if (test == 0 && repetition % 16 >= 4 && repetition % 16 < 8) return 1.15;
  if (test == 1 && repetition % 5 == 0) return 1.08;
  return 1.0;
}

// A loop in three hit at random and 5 to 15 % slow: over a long run some
// blocks' loops are bound to be hit more often than most, and a level must
// not be made of those.
double SpikyReference(std::size_t test, int repetition) {
  std::uint32_t state = static_cast<std::uint32_t>(test * 7919 + repetition * 104729);
  const double hit = Noise(state);
  return hit < 1.0 / 3 ? 1.05 + 0.3 * hit : 1.0;
}

// A CPU-Mix run: each call takes its test's loops times slowdown, with a
// jitter of 0.2 % of its own; each reference loop its shape with 0.1 %.
BenchReport TraceReport(std::uint32_t seed, const ReferenceShape& reference,
                        std::array<double, 3> slowdown = {1, 1, 1},
                        int repetitions = kRepetitions) {
  BenchReport report;
  report.run = RunMode::CpuMix;
  StepReport step;
  step.repetitions = repetitions;
  const std::array<TestKind, 3> kinds = {TestKind::Int16Ops, TestKind::Int32Ops,
                                         TestKind::StringOps};
  for (std::size_t t = 0; t < kinds.size(); ++t) {
    TestReport test;
    test.kind = kinds[t];
    test.passes = IterationCounts[Index(kinds[t])];
    step.tests.push_back(test);
  }
  std::uint32_t state = seed;
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t t = 0; t < kinds.size(); ++t) {
      TestReport& test = step.tests[t];
      test.reference_s.push_back(kLoopS * reference(t, r) * (1 + 0.001 * Noise(state)));
      test.samples_s.push_back(kLoopS * kCallLoops[t] * slowdown[t] * (1 + 0.002 * Noise(state)));
    }
  }
  report.steps.push_back(std::move(step));
  ComputeFigures(report);
  return report;
}

TEST(PerCycleTest, ShortReferenceLoopsThatRanSlowMoveNeitherTheLevelNorItsUncertainty) {
  struct Case {
    const char* what;
    ReferenceShape reference;
    int repetitions;
  };
  const Case cases[] = {
      {"spells of slow loops", NoisyReference, kRepetitions},
      {"spikes at random, a long run", SpikyReference, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BenchReport steady = TraceReport(7, SteadyReference, {1, 1, 1}, c.repetitions);
    const BenchReport noisy = TraceReport(7, c.reference, {1, 1, 1}, c.repetitions);
    for (std::size_t t = 0; t < kCallLoops.size(); ++t) {
      const TestReport& a = steady.Single().tests[t];
      const TestReport& b = noisy.Single().tests[t];
      ASSERT_TRUE(a.per_cycle && b.per_cycle && a.normalised.uncertainty &&
                  b.normalised.uncertainty)
          << t;
      // The call's cycles: its loops of 786432 cycles each.
      const double expected =
          static_cast<double>(a.operations) / (kCallLoops[t] * kReferenceCycles);
      EXPECT_NEAR(*a.per_cycle / expected, 1, 0.003) << t;
      EXPECT_NEAR(*b.per_cycle / *a.per_cycle, 1, 0.002) << t;
      // The calls' own jitter is 0.2 %: the +/- is of that size, not of the
      // 8 to 15 % by which single loops ran slow.
      EXPECT_LT(*a.normalised.uncertainty, 0.005) << t;
      EXPECT_LT(*b.normalised.uncertainty, 0.005) << t;
      EXPECT_FALSE(SpeedChanged(b.normalised)) << t;
    }
  }
}

TEST(PerCycleTest, TheScoresRatioLiesAmongItsTestsRatios) {
  struct Case {
    const char* what;
    std::array<double, 3> slowdown;
  };
  const Case cases[] = {
      {"all 3 % slower", {1.03, 1.03, 1.03}},
      {"apart", {0.95, 1.0, 1.04}},
      {"one slower", {1.0, 1.1, 1.0}},
  };
  for (const Case& c : cases) {
    const BenchReport a = TraceReport(11, SteadyReference);
    const BenchReport b = TraceReport(23, NoisyReference, c.slowdown);
    const CompareResult compared = CompareReports(a, b);
    ASSERT_TRUE(compared.comparison) << compared.error;
    const ReportComparison& comparison = *compared.comparison;
    ASSERT_EQ(comparison.basis, CompareBasis::PerCycle) << c.what;
    double lowest = 10;
    double highest = 0;
    for (const TestComparison& row : comparison.tests) {
      ASSERT_TRUE(row.ratio) << c.what;
      lowest = std::min(lowest, *row.ratio);
      highest = std::max(highest, *row.ratio);
    }
    ASSERT_TRUE(comparison.score_ratio) << c.what;
    EXPECT_GE(*comparison.score_ratio, lowest - 1e-12) << c.what;
    EXPECT_LE(*comparison.score_ratio, highest + 1e-12) << c.what;
    // Its +/- is of its calls' jitter, as the tests' are, with no
    // allowance for a clock that the cycles take out.
    ASSERT_TRUE(comparison.score && comparison.score->uncertainty_a) << c.what;
    EXPECT_LT(*comparison.score->uncertainty_a, 0.005) << c.what;
  }
}

TEST(PerCycleTest, TheGateFailsA3PercentSlowdownAndPassesARerun) {
  const BenchReport baseline = TraceReport(31, SteadyReference);
  const BenchReport rerun = TraceReport(47, NoisyReference);
  const BenchReport slower = TraceReport(47, NoisyReference, {1.03, 1.03, 1.03});
  struct Case {
    const char* what;
    const BenchReport* run;
    bool fails;
  };
  const Case cases[] = {{"rerun", &rerun, false}, {"3 % slower", &slower, true}};
  for (const Case& c : cases) {
    const ComparedRunsResult compared = CompareRuns(baseline, *c.run, CompareBasis::PerCycle);
    ASSERT_TRUE(compared.runs) << compared.error;
    const GateOutcome outcome = JudgeComparedRuns(*compared.runs, 2);
    EXPECT_EQ(outcome.failed, c.fails) << c.what;
    // Every test and the score: beyond the allowance and failing, or
    // within it and silent.
    EXPECT_EQ(outcome.figures.size(), c.fails ? 4u : 0u) << c.what;
    for (const GateFigure& figure : outcome.figures) EXPECT_TRUE(figure.fails) << figure.name;
  }
}

TEST(PerCycleTest, WithoutUsableReferenceLoopsAComparisonIsPerSecondAndSaysWhy) {
  struct Case {
    const char* what;
    // Changes A and B's first steps before their figures are computed.
    std::function<void(StepReport&, StepReport&)> change;
    CompareBasis asked;
    std::string reason;
  };
  const Case cases[] = {
      {"both measured", [](StepReport&, StepReport&) {}, CompareBasis::PerCycle, ""},
      {"A without",
       [](StepReport& a, StepReport&) {
         for (TestReport& test : a.tests) test.reference_s.clear();
       },
       CompareBasis::PerCycle, "A holds no reference loop times"},
      {"a zero in B", [](StepReport&, StepReport& b) { b.tests[2].reference_s[5] = 0; },
       CompareBasis::PerCycle, "B holds reference loop times of zero"},
      {"per second asked",
       [](StepReport& a, StepReport&) {
         for (TestReport& test : a.tests) test.reference_s.clear();
       },
       CompareBasis::Absolute, ""},
  };
  for (const Case& c : cases) {
    BenchReport a = TraceReport(3, SteadyReference);
    BenchReport b = TraceReport(5, SteadyReference);
    c.change(a.Single(), b.Single());
    ComputeFigures(a);
    ComputeFigures(b);
    const CompareResult compared = CompareReports(a, b, c.asked);
    ASSERT_TRUE(compared.comparison) << compared.error;
    const ReportComparison& comparison = *compared.comparison;
    const bool per_cycle = c.asked == CompareBasis::PerCycle && c.reason.empty();
    EXPECT_EQ(comparison.basis, per_cycle ? CompareBasis::PerCycle : CompareBasis::Absolute)
        << c.what;
    EXPECT_EQ(comparison.per_second_reason, c.reason) << c.what;
    std::ostringstream text;
    WriteComparison(text, comparison, a, b, TableWidth::Fit80);
    EXPECT_EQ(text.str().find("compared per second: " + c.reason + "\n") == 0, !c.reason.empty())
        << c.what << "\n"
        << text.str();
  }
}

TEST(PerCycleTest, AReportWithReferenceLoopsOfZeroReadsBack) {
  BenchReport report = TraceReport(9, SteadyReference);
  report.version = "3.1";
  for (TestReport& test : report.Single().tests) test.reference_s.assign(kRepetitions, 0.0);
  ComputeFigures(report);
  std::ostringstream json;
  WriteJsonReport(json, report);
  const ReadReportResult read = ReadJsonReport(json.str(), StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  EXPECT_EQ(read.report->Single().tests[0].reference_s, std::vector<double>(kRepetitions, 0.0));
  EXPECT_FALSE(read.report->Single().tests[0].per_cycle);
  EXPECT_EQ(WhyNoCycleFigures(read.report->Single().tests), "holds reference loop times of zero");
}

}  // namespace
}  // namespace quibex::batch
