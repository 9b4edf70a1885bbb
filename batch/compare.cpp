// Comparing two measurements.
#include "batch/compare.h"

#include <ostream>

namespace quibex::batch {

namespace {

enum class Align { Left, Right };

// The text padded with blanks to the width, on the side away from its
// alignment.
std::string Padded(std::string text, std::size_t width, Align align) {
  if (text.size() < width) {
    if (align == Align::Left)
      text.append(width - text.size(), ' ');
    else
      text.insert(0, width - text.size(), ' ');
  }
  return text;
}

std::string RateOrNone(const std::optional<double>& rate) {
  return rate ? FixedText(*rate, 0) : std::string("n/a");
}

}  // namespace

CompareResult CompareReports(const BenchReport& a, const BenchReport& b) {
  if (a.run != b.run) {
    return {std::nullopt, "the runs do not match: A is " + std::string(RunLabel(a.run)) +
                              ", B is " + std::string(RunLabel(b.run))};
  }
  if (a.tests.size() != b.tests.size()) return {std::nullopt, "the two hold different tests"};
  ReportComparison comparison;
  for (std::size_t i = 0; i < a.tests.size(); ++i) {
    const TestReport& test_a = a.tests[i];
    const TestReport& test_b = b.tests[i];
    if (test_a.kind != test_b.kind) return {std::nullopt, "the two hold different tests"};
    if (test_a.passes != test_b.passes) {
      return {std::nullopt, std::string(Catalogue(test_a.kind).name) +
                                ": the pass counts differ, so the work differs"};
    }
    TestComparison row;
    row.kind = test_a.kind;
    row.rate_a = test_a.rate_median;
    row.rate_b = test_b.rate_median;
    if (row.rate_a && row.rate_b) row.ratio = *row.rate_b / *row.rate_a;
    row.u_test = MannWhitneyU(test_a.samples_s, test_b.samples_s);
    comparison.tests.push_back(row);
  }
  if (a.score && b.score) comparison.score_ratio = *b.score / *a.score;
  comparison.few_samples_a = a.repetitions < kFewSamples;
  comparison.few_samples_b = b.repetitions < kFewSamples;
  return {comparison, {}};
}

void WriteComparison(std::ostream& out, const ReportComparison& comparison, const BenchReport& a,
                     const BenchReport& b) {
  out << Padded("test", 12, Align::Left) << Padded("A ops/s", 14, Align::Right)
      << Padded("B ops/s", 14, Align::Right) << Padded("B/A", 9, Align::Right)
      << "  difference (U test, 5% level)\n";
  for (const TestComparison& row : comparison.tests) {
    const std::string verdict = (Significant(row.u_test) ? "significant" : "not significant") +
                                std::string(" (p = ") + FixedText(row.u_test.p_value, 4) + ")";
    out << Padded(std::string(Catalogue(row.kind).name), 12, Align::Left)
        << Padded(RateOrNone(row.rate_a), 14, Align::Right)
        << Padded(RateOrNone(row.rate_b), 14, Align::Right)
        << Padded(row.ratio ? FixedText(*row.ratio, 4) : "n/a", 9, Align::Right) << "  " << verdict
        << "\n";
  }
  out << Padded(std::string(RunLabel(a.run)), 12, Align::Left)
      << Padded(a.score ? FixedText(*a.score, 2) : "n/a", 14, Align::Right)
      << Padded(b.score ? FixedText(*b.score, 2) : "n/a", 14, Align::Right)
      << Padded(comparison.score_ratio ? FixedText(*comparison.score_ratio, 4) : "n/a", 9,
                Align::Right)
      << "  score ratio\n";
  if (comparison.few_samples_a || comparison.few_samples_b) {
    const char* sides = comparison.few_samples_a && comparison.few_samples_b ? "A and B have"
                        : comparison.few_samples_a                           ? "A has"
                                                                             : "B has";
    out << "note: " << sides << " fewer than " << std::to_string(kFewSamples)
        << " samples per test; the U test then rarely finds a difference\n";
  }
}

}  // namespace quibex::batch
