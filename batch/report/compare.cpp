// Comparing two measurements.
#include "batch/report/compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

#include "batch/text/text_table.h"
#include "core/scores.h"

namespace quibex::batch {

namespace {

void Judge(double largest_a, double largest_b, FigureComparison& row) {
  if (largest_a > 0 || largest_b > 0) {
    row.doubt = largest_a > 0 && largest_b > 0 ? Doubt::SpeedChangedBoth
                : largest_a > 0                ? Doubt::SpeedChangedA
                                               : Doubt::SpeedChangedB;
    row.speed_change = std::max(largest_a, largest_b);
  }
  if (!row.ratio || !row.uncertainty_a || !row.uncertainty_b) {
    row.verdict = Verdict::CannotTell;
    if (row.doubt == Doubt::None) row.doubt = Doubt::TooFewBlocks;
    return;
  }
  const bool beyond = BeyondBothUncertainties(*row.ratio, *row.uncertainty_a, *row.uncertainty_b);
  if (beyond && Significant(row.u_test)) {
    row.verdict = Verdict::Significant;
  } else {
    row.verdict = row.doubt == Doubt::None ? Verdict::NotSignificant : Verdict::CannotTell;
  }
}

std::optional<FigureComparison> CompareScores(RunMode run, const StepReport& step_a,
                                              const StepReport& step_b,
                                              const std::optional<double>& score_ratio,
                                              double largest_a, double largest_b) {
  const std::optional<TestReport> a = CompositeScoreFigures(run, step_a);
  const std::optional<TestReport> b = CompositeScoreFigures(run, step_b);
  if (!a || !b) return std::nullopt;
  FigureComparison row;
  row.rate_a = step_a.score_level;
  row.rate_b = step_b.score_level;
  row.uncertainty_a = ComparedUncertainty(*a, step_a);
  row.uncertainty_b = ComparedUncertainty(*b, step_b);
  row.ratio = score_ratio;
  row.u_test = MannWhitneyU(a->samples_s, b->samples_s);
  Judge(largest_a, largest_b, row);
  return row;
}

}  // namespace

bool BeyondBothUncertainties(double ratio, double uncertainty_a, double uncertainty_b) {
  // Two runs of the same program on the same machine lie within their
  // uncertainties of each other: only a difference beyond both counts.
  const double reach = std::sqrt(uncertainty_a * uncertainty_a + uncertainty_b * uncertainty_b);
  return std::fabs(std::log(ratio)) > std::log1p(reach);
}

std::optional<TestReport> CompositeScoreFigures(RunMode run, const StepReport& step) {
  if (step.tests.size() != TestsOfRun(run).size() || step.tests.empty()) return std::nullopt;
  const std::size_t repetitions = step.tests.front().samples_s.size();
  TestReport composite;
  // A score per cycle is in reference loops, as its tests are, beside the
  // same clock.
  composite.unit = step.tests.front().unit;
  if (composite.unit == SampleUnit::ReferenceLoops) composite.clock_s = step.tests.front().clock_s;
  for (std::size_t r = 0; r < repetitions; ++r) {
    std::array<Ext80, kTestCount> elapsed{};
    for (const TestReport& test : step.tests) {
      if (test.samples_s.size() != repetitions || !(test.samples_s[r] > 0)) return std::nullopt;
      elapsed[Index(test.kind)] = static_cast<Ext80>(test.samples_s[r]);
    }
    composite.samples_s.push_back(1.0 / static_cast<double>(ScoreOf(run, elapsed)));
  }
  if (composite.samples_s.empty()) return std::nullopt;
  ComputeTestFigures(composite);
  return composite;
}

std::string VerdictText(const FigureComparison& row) {
  const std::string p = "(p = " + FixedText(row.u_test.p_value, 4) + ")";
  switch (row.verdict) {
    case Verdict::Significant:
      return "significant " + p;
    case Verdict::NotSignificant:
      return "not significant " + p;
    case Verdict::CannotTell:
      break;
  }
  const std::string change = FixedText(row.speed_change * 100, 1) + "%";
  switch (row.doubt) {
    case Doubt::SpeedChangedA:
      return "cannot tell: A's machine changed speed by " + change;
    case Doubt::SpeedChangedB:
      return "cannot tell: B's machine changed speed by " + change;
    case Doubt::SpeedChangedBoth:
      return "cannot tell: both machines changed speed, by up to " + change;
    case Doubt::TooFewBlocks:
    case Doubt::None:
      break;
  }
  return "cannot tell: too few repetitions for an uncertainty";
}

namespace {

// The step with each call's time over the run's clock for its time: its
// tests' levels are then their levels per cycle, and its level score, from
// those levels, a weighted sum of the same figures the tests compare, so
// that the score's ratio lies among its tests' ratios.
StepReport PerCycleStep(RunMode run, const StepReport& step) {
  StepReport cycles;
  cycles.threads = step.threads;
  cycles.repetitions = step.repetitions;
  for (const TestReport& test : step.tests) {
    TestReport ratios;
    ratios.kind = test.kind;
    ratios.unit = SampleUnit::ReferenceLoops;
    ratios.passes = test.passes;
    ratios.samples_s = test.cycle_samples;
    ratios.clock_s = test.clock_s;
    ratios.known_disturbed = DisturbedSamples(test);
    cycles.tests.push_back(std::move(ratios));
  }
  ComputeStepFigures(run, nullptr, cycles);
  return cycles;
}

bool MeasuredPerCycle(const StepReport& step) {
  return !step.tests.empty() &&
         std::all_of(step.tests.begin(), step.tests.end(),
                     [](const TestReport& test) { return test.per_cycle.has_value(); });
}

}  // namespace

std::string_view VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Significant:
      return "significant";
    case Verdict::NotSignificant:
      return "not significant";
    case Verdict::CannotTell:
      break;
  }
  return "cannot tell";
}

CompareResult CompareReports(const BenchReport& a, const BenchReport& b, CompareBasis asked) {
  if (a.run != b.run) {
    return {std::nullopt, "the runs do not match: A is " + std::string(RunLabel(a.run)) +
                              ", B is " + std::string(RunLabel(b.run))};
  }
  const StepReport& step_a = a.Single();
  const StepReport& step_b = b.Single();
  if (step_a.tests.size() != step_b.tests.size()) {
    return {std::nullopt, "the two hold different tests"};
  }
  ReportComparison comparison;
  comparison.score_label = RunLabel(a.run);
  comparison.basis = asked == CompareBasis::PerCycle && MeasuredPerCycle(step_a) &&
                             MeasuredPerCycle(step_b)
                         ? CompareBasis::PerCycle
                         : CompareBasis::Absolute;
  if (asked == CompareBasis::PerCycle && comparison.basis == CompareBasis::Absolute) {
    const std::string why_a = WhyNoCycleFigures(step_a.tests);
    const std::string why_b = WhyNoCycleFigures(step_b.tests);
    comparison.per_second_reason = !why_a.empty()   ? "A " + why_a
                                   : !why_b.empty() ? "B " + why_b
                                                    : "a side has no level per cycle";
  }
  const bool per_cycle = comparison.basis == CompareBasis::PerCycle;
  // Per cycle, a machine's doubt is only what its clock does not explain.
  const double largest_a = per_cycle ? LargestBeyondClockChange(step_a) : LargestSpeedChange(step_a);
  const double largest_b = per_cycle ? LargestBeyondClockChange(step_b) : LargestSpeedChange(step_b);
  for (std::size_t i = 0; i < step_a.tests.size(); ++i) {
    const TestReport& test_a = step_a.tests[i];
    const TestReport& test_b = step_b.tests[i];
    if (test_a.kind != test_b.kind) return {std::nullopt, "the two hold different tests"};
    if (test_a.passes != test_b.passes) {
      return {std::nullopt, std::string(Catalogue(test_a.kind).name) +
                                ": the pass counts differ, so the work differs"};
    }
    TestComparison row;
    row.kind = test_a.kind;
    if (per_cycle) {
      row.rate_a = test_a.per_cycle;
      row.rate_b = test_b.per_cycle;
      row.uncertainty_a = ComparedPerCycleUncertainty(test_a, step_a);
      row.uncertainty_b = ComparedPerCycleUncertainty(test_b, step_b);
      row.u_test = MannWhitneyU(test_a.cycle_samples, test_b.cycle_samples);
    } else {
      row.rate_a = test_a.rate_level;
      row.rate_b = test_b.rate_level;
      row.uncertainty_a = ComparedUncertainty(test_a, step_a);
      row.uncertainty_b = ComparedUncertainty(test_b, step_b);
      row.u_test = MannWhitneyU(test_a.samples_s, test_b.samples_s);
    }
    if (row.rate_a && row.rate_b) row.ratio = *row.rate_b / *row.rate_a;
    Judge(largest_a, largest_b, row);
    comparison.tests.push_back(row);
  }
  if (per_cycle) {
    // The scores too from the tests' levels per cycle, over the run's clock.
    const StepReport cycles_a = PerCycleStep(a.run, step_a);
    const StepReport cycles_b = PerCycleStep(a.run, step_b);
    if (cycles_a.score_level && cycles_b.score_level) {
      comparison.score_ratio = *cycles_b.score_level / *cycles_a.score_level;
    }
    comparison.score =
        CompareScores(a.run, cycles_a, cycles_b, comparison.score_ratio, largest_a, largest_b);
  } else {
    if (step_a.score_level && step_b.score_level) {
      comparison.score_ratio = *step_b.score_level / *step_a.score_level;
    }
    comparison.score =
        CompareScores(a.run, step_a, step_b, comparison.score_ratio, largest_a, largest_b);
  }
  comparison.few_samples_a = step_a.repetitions < kFewSamples;
  comparison.few_samples_b = step_b.repetitions < kFewSamples;
  return {comparison, {}};
}

void WriteComparison(std::ostream& out, const ReportComparison& comparison, const BenchReport& a,
                     const BenchReport& b, TableWidth width) {
  const bool per_cycle = comparison.basis == CompareBasis::PerCycle;
  const bool wide = width == TableWidth::Wide;
  if (per_cycle) {
    out << (wide ? "compared per reference cycle, the processor's clock taken out (--absolute "
                   "compares operations per second)\n"
                 : "compared per reference cycle, the clock taken out (--absolute: per second)\n");
  } else if (!comparison.per_second_reason.empty()) {
    out << "compared per second: " << comparison.per_second_reason << "\n";
  }
  const std::string unit = per_cycle ? " ops/cycle" : " ops/s";
  const int decimals = per_cycle ? 5 : 0;
  // Per cycle the scores' levels are in the reference loop's time, not in
  // seconds: only their ratio is shown.
  const std::optional<double> score_a =
      per_cycle ? std::optional<double>() : a.Single().score_level;
  const std::optional<double> score_b =
      per_cycle ? std::optional<double>() : b.Single().score_level;
  if (wide) {
    out << PaddedRight("test", 12) << PaddedLeft("A" + unit, 14) << PaddedLeft("+/-", 7)
        << PaddedLeft("B" + unit, 14) << PaddedLeft("+/-", 7) << PaddedLeft("B/A", 9)
        << "  difference (beyond both +/- and U test at 5%)\n";
    for (const TestComparison& row : comparison.tests) {
      out << PaddedRight(std::string(Catalogue(row.kind).name), 12)
          << PaddedLeft(OptionalFixed(row.rate_a, decimals), 14)
          << PaddedLeft(Percent(row.uncertainty_a, 1), 7)
          << PaddedLeft(OptionalFixed(row.rate_b, decimals), 14)
          << PaddedLeft(Percent(row.uncertainty_b, 1), 7)
          << PaddedLeft(OptionalFixed(row.ratio, 4), 9) << "  " << VerdictText(row) << "\n";
    }
    out << PaddedRight(comparison.score_label, 12)
        << PaddedLeft(per_cycle ? "" : OptionalFixed(score_a, 2), 14) << PaddedLeft("", 7)
        << PaddedLeft(per_cycle ? "" : OptionalFixed(score_b, 2), 14) << PaddedLeft("", 7)
        << PaddedLeft(OptionalFixed(comparison.score_ratio, 4), 9) << "  score ratio\n";
  } else {
    // In 80 columns: the verdict in a word with the U test's p beside it,
    // and why one cannot tell in a line of its own below, since it is the
    // same for every figure of the two runs.
    constexpr std::size_t kName = 11;
    constexpr std::size_t kRate = 11;
    constexpr std::size_t kUncertainty = 7;
    constexpr std::size_t kRatio = 8;
    constexpr std::size_t kP = 8;
    const auto rate = [&](const std::optional<double>& value, int places) {
      return FittedNumber(value, places, kRate - 1);
    };
    // The tests' levels of A and B in one unit, so that the two columns
    // read side by side.
    std::vector<std::optional<double>> levels;
    for (const TestComparison& row : comparison.tests) {
      levels.push_back(row.rate_a);
      levels.push_back(row.rate_b);
    }
    const ColumnScale level_scale = FittedColumnScale(levels, decimals, kRate - 1);
    out << "difference: beyond both +/- and a U test at 5%\n"
        << PaddedRight("test", kName) << PaddedLeft("A" + unit, kRate)
        << PaddedLeft("+/-", kUncertainty) << PaddedLeft("B" + unit, kRate)
        << PaddedLeft("+/-", kUncertainty) << PaddedLeft("B/A", kRatio) << PaddedLeft("p", kP)
        << "  difference\n";
    for (const TestComparison& row : comparison.tests) {
      out << PaddedRight(std::string(Catalogue(row.kind).name), kName)
          << PaddedLeft(ScaledNumber(row.rate_a, level_scale), kRate)
          << PaddedLeft(Percent(row.uncertainty_a, 1), kUncertainty)
          << PaddedLeft(ScaledNumber(row.rate_b, level_scale), kRate)
          << PaddedLeft(Percent(row.uncertainty_b, 1), kUncertainty)
          << PaddedLeft(OptionalFixed(row.ratio, 4), kRatio)
          << PaddedLeft(FixedText(row.u_test.p_value, 4), kP) << "  " << VerdictWord(row.verdict)
          << "\n";
    }
    out << PaddedRight(comparison.score_label, kName)
        << PaddedLeft(per_cycle ? "" : rate(score_a, 2), kRate) << PaddedLeft("", kUncertainty)
        << PaddedLeft(per_cycle ? "" : rate(score_b, 2), kRate) << PaddedLeft("", kUncertainty)
        << PaddedLeft(OptionalFixed(comparison.score_ratio, 4), kRatio);
    if (comparison.score) {
      out << PaddedLeft(FixedText(comparison.score->u_test.p_value, 4), kP) << "  "
          << VerdictWord(comparison.score->verdict);
    } else {
      out << PaddedLeft("", kP) << "  score ratio";
    }
    out << "\n";
    std::vector<std::string> reasons;
    const auto add_reason = [&reasons](const FigureComparison& row) {
      if (row.verdict != Verdict::CannotTell) return;
      const std::string reason = VerdictText(row);
      if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
        reasons.push_back(reason);
      }
    };
    for (const TestComparison& row : comparison.tests) add_reason(row);
    if (comparison.score) add_reason(*comparison.score);
    for (const std::string& reason : reasons) out << reason << "\n";
  }
  if (comparison.few_samples_a || comparison.few_samples_b) {
    const char* sides = comparison.few_samples_a && comparison.few_samples_b ? "A and B have"
                        : comparison.few_samples_a                           ? "A has"
                                                                             : "B has";
    out << "note: " << sides << " fewer than " << std::to_string(kFewSamples)
        << " samples per test; the U test then rarely finds a difference\n";
  }
}

}  // namespace quibex::batch
