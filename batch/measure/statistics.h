// Order statistics of repeated measurements and the Mann-Whitney U test that
// tells whether two sets of them differ. Everything is double arithmetic (the
// SSE unit), so none of it can raise an x87 trap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// A run's samples in time order fall into blocks of consecutive
// repetitions, each a fraction of a second long. A shared or virtual machine
// changes speed from one second to the next, so the blocks show its levels:
// the fastest block is the machine's own speed, the others what it lost to
// its neighbours. Runs shorter than kMinRepetitionsForBlocks use blocks of
// one repetition.
inline constexpr std::size_t kBlockRepetitions = 4;
inline constexpr std::size_t kMinRepetitionsForBlocks = 16;
// The blocks' medians differing by more than this is a change of speed.
inline constexpr double kSpeedChangeLevel = 0.03;
// The parts of a run whose levels give its uncertainty, and the factor on
// their range that made it cover nine reruns in ten on this machine beside
// other work (scripts/calibration measures both).
inline constexpr std::size_t kUncertaintyParts = 4;
inline constexpr double kPartsToUncertainty = 2.0;

// Repetitions per block for a run of that many samples.
std::size_t BlockRepetitions(std::size_t sample_count);
// The median of each block in time order; the last block takes the samples
// that do not fill a block of their own. A block holding a sample that
// left_out marks (non-zero, one per sample, or none) is left out.
std::vector<double> BlockMedians(std::span<const double> samples,
                                 std::span<const std::uint8_t> left_out = {});

struct LevelSummary {
  // The fastest block's median time: the headline figure.
  double level = 0;
  std::size_t block_count = 0;
  // How far the blocks' medians lie above the fastest, as a fraction of it,
  // with the slowest tenth of the blocks (at least the slowest one) left
  // out, so that one slow block alone is no change.
  double speed_change = 0;
  // How far a rerun's level may lie from this one, as a fraction: the
  // blocks in time order cut into four parts (as many as there are blocks
  // where fewer), each part's own level, and kPartsToUncertainty times how
  // far the slowest of those lies above the fastest. A rerun is another
  // stretch of time, and the parts are such stretches; one part's level
  // stands on fewer blocks than the whole run's, so this errs wide. None
  // with fewer than two blocks.
  std::optional<double> uncertainty;
  // Blocks left out because the machine disturbed one of their samples.
  std::size_t left_out_blocks = 0;
};

// All zeros and no uncertainty for no samples. The blocks that hold a
// sample left_out marks count for nothing, unless every block does.
LevelSummary SummariseLevels(std::span<const double> samples,
                             std::span<const std::uint8_t> left_out = {});

// The level of a measure over a clock read beside it, call by call: the
// measure's fastest block over the clock's fastest block, each a level of
// its own, since the fastest block of their quotient would pick out the
// blocks where the clock's readings ran slow, more of them the longer the
// run. The uncertainty is kPartsToUncertainty times the range of the same
// quotient in each of the run's parts. Blocks that left_out marks count
// for nothing in the measure (unless every block is marked); the clock
// keeps every block.
struct RatioLevel {
  double level = 0;
  std::optional<double> uncertainty;
};
RatioLevel SummariseRatioLevels(std::span<const double> measure, std::span<const double> clock,
                                std::span<const std::uint8_t> left_out = {});

inline bool SpeedChanged(const LevelSummary& summary) {
  return summary.speed_change > kSpeedChangeLevel;
}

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
