// Order statistics of repeated measurements and the Mann-Whitney U test that
// tells whether two sets of them differ. Everything is double arithmetic (the
// SSE unit), so none of it can raise an x87 trap.
#pragma once

#include <optional>
#include <span>

namespace quibex::batch {

struct SampleSummary {
  double median = 0;
  double min = 0;
  double max = 0;
  // The median absolute deviation from the median.
  double mad = 0;
  // mad / median; none when the median is not above zero.
  std::optional<double> spread;
};

// The median of an even count is the mean of the two middle values. An empty
// set gives all zeros and no spread.
SampleSummary SummariseSamples(std::span<const double> samples);

struct UTestResult {
  // U of the first set: the number of pairs (a, b) with a > b, ties counted
  // one half.
  double u_first = 0;
  double u_second = 0;
  // Two-sided probability of a difference at least this large by chance.
  double p_value = 1;
  // True when p_value comes from the exact distribution of U (small sets
  // without ties), false for the normal approximation.
  bool exact = false;
};

inline constexpr double kSignificanceLevel = 0.05;
// Below this many samples in either set the test can hardly find a
// difference, so a comparison notes it.
inline constexpr int kFewSamples = 9;

// Both sets must be non-empty. Exact for sets without ties whose sizes
// multiply to at most 400; otherwise the normal approximation with the tie
// correction and a continuity correction of one half.
UTestResult MannWhitneyU(std::span<const double> first, std::span<const double> second);

inline bool Significant(const UTestResult& result) { return result.p_value < kSignificanceLevel; }

}  // namespace quibex::batch
