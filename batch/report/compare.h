// --compare: two measurements side by side, test by test. A difference is
// significant only when it lies beyond both runs' uncertainties (how far a
// rerun of each may lie; for a machine that changed speed during its run,
// at least the median of its tests' changes) and the Mann-Whitney U
// test over their samples agrees; where it does not, and one side's machine
// changed speed, the verdict is that one cannot tell.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report/report.h"
#include "batch/measure/statistics.h"

namespace quibex::batch {

enum class Verdict { Significant, NotSignificant, CannotTell };

// What is compared: the levels per reference cycle (the processor's clock
// taken out) where both runs measured them, else, or when asked, the levels
// in operations per second.
enum class CompareBasis { PerCycle, Absolute };

// Why one cannot tell.
enum class Doubt { None, TooFewBlocks, SpeedChangedA, SpeedChangedB, SpeedChangedBoth };

// One figure of the two runs side by side, as the table judges it.
struct FigureComparison {
  // The level rates and their uncertainties as compared (fractions): for a
  // run whose machine changed speed, at least the median of its tests'
  // changes.
  std::optional<double> rate_a;
  std::optional<double> rate_b;
  std::optional<double> uncertainty_a;
  std::optional<double> uncertainty_b;
  // rate_b / rate_a, when both are there.
  std::optional<double> ratio;
  UTestResult u_test;
  Verdict verdict = Verdict::CannotTell;
  Doubt doubt = Doubt::None;
  // The larger machine-wide speed change of an unstable side, for the
  // verdict's text.
  double speed_change = 0;
};

struct TestComparison : FigureComparison {
  TestKind kind = TestKind::Int16Ops;
};

struct ReportComparison {
  CompareBasis basis = CompareBasis::Absolute;
  // Why a comparison asked per cycle is per second: which side lacks the
  // reference loop's times and how ("A holds no reference loop times");
  // empty otherwise.
  std::string per_second_reason;
  std::vector<TestComparison> tests;
  // The name on the score's line: the run's label, or its multi-core name.
  std::string score_label;
  std::optional<double> score_ratio;
  // The composite score judged as a test is: its samples are the score of
  // each repetition's times, its ratio the level scores' (score_ratio).
  // None when a side has a repetition without every test's time.
  std::optional<FigureComparison> score;
  bool few_samples_a = false;
  bool few_samples_b = false;
};

struct CompareResult {
  std::optional<ReportComparison> comparison;
  // One line, when the two reports cannot be compared.
  std::string error;
};

// The two must be of the same run. asked is the basis wanted: PerCycle
// compares per cycle where both runs can, else per second.
CompareResult CompareReports(const BenchReport& a, const BenchReport& b,
                             CompareBasis asked = CompareBasis::PerCycle);

// Whether B/A lies beyond both uncertainties (fractions): the first half of
// a significant difference; the U test over the samples is the second.
bool BeyondBothUncertainties(double ratio, double uncertainty_a, double uncertainty_b);

// The composite score of each repetition of the step, as the time 1 /
// score, with its figures (level, uncertainty, speed change) computed as a
// test's are, so that the score can be judged and shown with an
// uncertainty; none when a repetition lacks a test's time or has one not
// above zero.
std::optional<TestReport> CompositeScoreFigures(RunMode run, const StepReport& step);

// The verdict as the table writes it: "significant (p = 0.0002)", "cannot
// tell: A's machine changed speed by 3.8%".
std::string VerdictText(const FigureComparison& row);
// The verdict alone: "significant", "not significant" or "cannot tell".
std::string_view VerdictWord(Verdict verdict);

// The table: test, level rate and uncertainty in A and B, B/A and the
// verdict with the U test's p; the ratio of the level scores; the note on
// few samples. In 80 columns the verdict is its word beside its p, and why
// one cannot tell follows the table; wide, each row holds its whole verdict.
void WriteComparison(std::ostream& out, const ReportComparison& comparison, const BenchReport& a,
                     const BenchReport& b, TableWidth width);

}  // namespace quibex::batch
