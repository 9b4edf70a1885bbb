// Order statistics and the Mann-Whitney U test.
#include "batch/measure/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quibex::batch {

namespace {

double MedianOfSorted(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

// The largest product of set sizes for which the exact distribution is
// tabled: the counting table then has at most 21 x 21 x 401 entries.
constexpr std::size_t kMaxExactProduct = 400;

// P(U <= u) for sets of sizes m and n without ties, by counting the
// arrangements of m + n ranks that give each U.
double ExactLowerTail(std::size_t m, std::size_t n, double u) {
  const std::size_t u_max = m * n;
  // ways[i][j][k]: arrangements of i first-set and j second-set values with
  // U of the first set equal to k. The largest of all i + j values is either
  // from the first set (it beats all j) or from the second (it beats none).
  std::vector<double> ways((m + 1) * (n + 1) * (u_max + 1), 0.0);
  auto at = [&](std::size_t i, std::size_t j, std::size_t k) -> double& {
    return ways[(i * (n + 1) + j) * (u_max + 1) + k];
  };
  for (std::size_t i = 0; i <= m; ++i) {
    for (std::size_t j = 0; j <= n; ++j) {
      if (i == 0 || j == 0) {
        at(i, j, 0) = 1;
        continue;
      }
      for (std::size_t k = 0; k <= i * j; ++k) {
        const double with_first_on_top = k >= j ? at(i - 1, j, k - j) : 0.0;
        at(i, j, k) = with_first_on_top + at(i, j - 1, k);
      }
    }
  }
  double total = 0;
  double below = 0;
  for (std::size_t k = 0; k <= u_max; ++k) {
    total += at(m, n, k);
    if (static_cast<double>(k) <= u + 1e-9) below += at(m, n, k);
  }
  return below / total;
}

// How far the slowest of the parts' levels lies above the fastest, as a
// fraction of it: the block medians in time order cut into
// kUncertaintyParts consecutive parts of nearly equal size, each part's
// level its fastest block. None with fewer than two blocks or a level not
// above zero.
std::optional<double> PartsRange(const std::vector<double>& medians_in_order) {
  const std::size_t count = medians_in_order.size();
  if (count < 2) return std::nullopt;
  const std::size_t parts = std::min(kUncertaintyParts, count);
  double fastest = 0;
  double slowest = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    const auto first = medians_in_order.begin() + static_cast<std::ptrdiff_t>(part * count / parts);
    const auto end = medians_in_order.begin() + static_cast<std::ptrdiff_t>((part + 1) * count / parts);
    const double level = *std::min_element(first, end);
    fastest = part == 0 ? level : std::min(fastest, level);
    slowest = part == 0 ? level : std::max(slowest, level);
  }
  if (!(fastest > 0)) return std::nullopt;
  return slowest / fastest - 1;
}

}  // namespace

SampleSummary SummariseSamples(std::span<const double> samples) {
  SampleSummary summary;
  if (samples.empty()) return summary;
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  summary.median = MedianOfSorted(sorted);
  summary.min = sorted.front();
  summary.max = sorted.back();
  std::vector<double> deviations;
  deviations.reserve(sorted.size());
  for (const double value : sorted) deviations.push_back(std::fabs(value - summary.median));
  std::sort(deviations.begin(), deviations.end());
  summary.mad = MedianOfSorted(deviations);
  if (summary.median > 0) summary.spread = summary.mad / summary.median;
  return summary;
}

std::size_t BlockRepetitions(std::size_t sample_count) {
  return sample_count >= kMinRepetitionsForBlocks ? kBlockRepetitions : 1;
}

std::vector<double> BlockMedians(std::span<const double> samples, std::span<const std::uint8_t> left_out) {
  const std::size_t per_block = BlockRepetitions(samples.size());
  const std::size_t block_count = samples.size() / per_block;
  std::vector<double> medians;
  medians.reserve(block_count);
  for (std::size_t block = 0; block < block_count; ++block) {
    const std::size_t first = block * per_block;
    const std::size_t end = block + 1 == block_count ? samples.size() : first + per_block;
    if (!left_out.empty() && std::any_of(left_out.begin() + static_cast<std::ptrdiff_t>(first),
                                         left_out.begin() + static_cast<std::ptrdiff_t>(end),
                                         [](std::uint8_t out) { return out != 0; })) {
      continue;
    }
    std::vector<double> sorted(samples.begin() + static_cast<std::ptrdiff_t>(first),
                               samples.begin() + static_cast<std::ptrdiff_t>(end));
    std::sort(sorted.begin(), sorted.end());
    medians.push_back(MedianOfSorted(sorted));
  }
  return medians;
}

LevelSummary SummariseLevels(std::span<const double> samples, std::span<const std::uint8_t> left_out) {
  LevelSummary summary;
  std::vector<double> medians = BlockMedians(samples, left_out);
  const std::size_t all_blocks = samples.size() / BlockRepetitions(samples.size());
  // With every block left out there is nothing better than all of them.
  if (medians.empty() && !left_out.empty()) medians = BlockMedians(samples);
  if (medians.empty()) return summary;
  summary.left_out_blocks = all_blocks > medians.size() ? all_blocks - medians.size() : 0;
  const std::optional<double> parts_range = PartsRange(medians);
  std::sort(medians.begin(), medians.end());
  summary.block_count = medians.size();
  summary.level = medians.front();
  if (!(summary.level > 0)) return summary;
  if (medians.size() < 2) return summary;
  // The slowest tenth of the blocks, and at least the slowest one, left out.
  const std::size_t slowest_left_out = std::max<std::size_t>(1, medians.size() / 10);
  summary.speed_change = medians[medians.size() - 1 - slowest_left_out] / summary.level - 1;
  if (parts_range) summary.uncertainty = kPartsToUncertainty * *parts_range;
  return summary;
}

RatioLevel SummariseRatioLevels(std::span<const double> measure, std::span<const double> clock,
                                std::span<const std::uint8_t> left_out) {
  RatioLevel result;
  const std::size_t n = std::min(measure.size(), clock.size());
  const std::size_t per_block = BlockRepetitions(n);
  const std::size_t blocks = n / per_block;
  if (blocks == 0) return result;
  struct Block {
    double measure = 0;
    double clock = 0;
    bool kept = true;
  };
  std::vector<Block> medians(blocks);
  std::vector<double> part;
  bool any_kept = false;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * per_block;
    const std::size_t end = b + 1 == blocks ? n : first + per_block;
    part.assign(measure.begin() + static_cast<std::ptrdiff_t>(first),
                measure.begin() + static_cast<std::ptrdiff_t>(end));
    medians[b].measure = SummariseSamples(part).median;
    part.assign(clock.begin() + static_cast<std::ptrdiff_t>(first),
                clock.begin() + static_cast<std::ptrdiff_t>(end));
    medians[b].clock = SummariseSamples(part).median;
    for (std::size_t i = first; i < end && i < left_out.size(); ++i) {
      if (left_out[i] != 0) medians[b].kept = false;
    }
    any_kept = any_kept || medians[b].kept;
  }
  // With every block left out there is nothing better than all of them.
  if (!any_kept) {
    for (Block& block : medians) block.kept = true;
  }
  // The quotient of the two levels over blocks [first, end): none where no
  // block of the measure is kept or a level is not above zero.
  const auto quotient = [&medians](std::size_t first, std::size_t end) -> std::optional<double> {
    double fastest_measure = 0;
    double fastest_clock = 0;
    bool measured = false;
    for (std::size_t b = first; b < end; ++b) {
      if (medians[b].kept) {
        fastest_measure = measured ? std::min(fastest_measure, medians[b].measure) : medians[b].measure;
        measured = true;
      }
      fastest_clock = b == first ? medians[b].clock : std::min(fastest_clock, medians[b].clock);
    }
    if (!measured || !(fastest_measure > 0) || !(fastest_clock > 0)) return std::nullopt;
    return fastest_measure / fastest_clock;
  };
  const std::optional<double> whole = quotient(0, blocks);
  if (!whole) return result;
  result.level = *whole;
  const std::size_t parts = std::min(kUncertaintyParts, blocks);
  std::vector<double> levels;
  for (std::size_t p = 0; p < parts; ++p) {
    if (const std::optional<double> level = quotient(p * blocks / parts, (p + 1) * blocks / parts)) {
      levels.push_back(*level);
    }
  }
  if (levels.size() >= 2) {
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    result.uncertainty = kPartsToUncertainty * (*high / *low - 1);
  }
  return result;
}

UTestResult MannWhitneyU(std::span<const double> first, std::span<const double> second) {
  const std::size_t m = first.size();
  const std::size_t n = second.size();
  UTestResult result;
  if (m == 0 || n == 0) return result;

  // Mid-ranks over the pooled values; tie groups give the variance correction.
  struct Entry {
    double value;
    bool from_first;
  };
  std::vector<Entry> pooled;
  pooled.reserve(m + n);
  for (const double v : first) pooled.push_back({v, true});
  for (const double v : second) pooled.push_back({v, false});
  std::sort(pooled.begin(), pooled.end(),
            [](const Entry& a, const Entry& b) { return a.value < b.value; });
  double rank_sum_first = 0;
  double tie_term = 0;  // sum of t^3 - t over tie groups
  bool ties = false;
  for (std::size_t start = 0; start < pooled.size();) {
    std::size_t end = start + 1;
    while (end < pooled.size() && pooled[end].value == pooled[start].value) ++end;
    const double mid_rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2.0;
    const double t = static_cast<double>(end - start);
    if (t > 1) {
      ties = true;
      tie_term += t * t * t - t;
    }
    for (std::size_t k = start; k < end; ++k) {
      if (pooled[k].from_first) rank_sum_first += mid_rank;
    }
    start = end;
  }
  const double md = static_cast<double>(m);
  const double nd = static_cast<double>(n);
  result.u_first = rank_sum_first - md * (md + 1) / 2.0;
  result.u_second = md * nd - result.u_first;
  const double u_small = std::min(result.u_first, result.u_second);

  if (!ties && m * n <= kMaxExactProduct) {
    result.exact = true;
    result.p_value = std::min(1.0, 2.0 * ExactLowerTail(m, n, u_small));
    return result;
  }
  const double total = md + nd;
  const double variance = md * nd / 12.0 * ((total + 1) - tie_term / (total * (total - 1)));
  if (!(variance > 0)) {
    result.p_value = 1;  // every value equal: no evidence of a difference
    return result;
  }
  const double mean = md * nd / 2.0;
  const double distance = std::max(0.0, std::fabs(u_small - mean) - 0.5);
  const double z = distance / std::sqrt(variance);
  result.p_value = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return result;
}

}  // namespace quibex::batch
