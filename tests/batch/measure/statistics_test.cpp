// Protects the medians, spread and the Mann-Whitney U test on samples whose
// figures are known, worked out by hand or by exact enumeration.
#include "batch/measure/statistics.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quibex::batch {
namespace {

TEST(SampleSummaryTest, MedianMinMaxAndSpread) {
  struct Case {
    std::vector<double> samples;
    double median, min, max, mad;
  };
  const Case cases[] = {
      {{5}, 5, 5, 5, 0},
      {{3, 1, 2}, 2, 1, 3, 1},
      {{4, 1, 3, 2}, 2.5, 1, 4, 1},           // even count: mean of the middle two
      {{10, 10, 10, 10, 50}, 10, 10, 50, 0},  // one outlier moves neither
      {{1, 2, 3, 4, 100}, 3, 1, 100, 1},
      {{2, 2, 4, 6, 8, 9}, 5, 2, 9, 3},  // deviations 3 3 1 1 3 4: median 3
  };
  for (const Case& c : cases) {
    const SampleSummary summary = SummariseSamples(c.samples);
    EXPECT_DOUBLE_EQ(summary.median, c.median);
    EXPECT_DOUBLE_EQ(summary.min, c.min);
    EXPECT_DOUBLE_EQ(summary.max, c.max);
    EXPECT_DOUBLE_EQ(summary.mad, c.mad);
    ASSERT_TRUE(summary.spread);
    EXPECT_DOUBLE_EQ(*summary.spread, c.mad / c.median);
  }
}

TEST(SampleSummaryTest, NoSpreadWithoutAPositiveMedian) {
  EXPECT_FALSE(SummariseSamples(std::vector<double>{}).spread);
  EXPECT_FALSE(SummariseSamples(std::vector<double>{0, 0, 1}).spread);
}

TEST(LevelSummaryTest, BlocksTheirFastestLevelTheChangeAndTheUncertainty) {
  struct Case {
    const char* what;
    std::vector<double> samples;
    std::size_t blocks;
    double level;
    double speed_change;
    std::optional<double> uncertainty;
  };
  // Sixteen samples and more make blocks of four; fewer, blocks of one.
  const std::vector<double> steady(16, 2.0);
  std::vector<double> two_levels;  // blocks at 1.0, 1.3, 1.0, 1.3, 1.3
  for (const double level : {1.0, 1.3, 1.0, 1.3, 1.3}) {
    for (const double noise : {1.0, 1.01, 0.99, 1.0}) two_levels.push_back(level * noise);
  }
  std::vector<double> one_slow_block(16, 1.0);  // the last block 1.5: left out
  for (std::size_t i = 12; i < 16; ++i) one_slow_block[i] = 1.5;
  // Sixteen blocks, one of them slow: each quarter still has a block at
  // the level, so a rerun is expected there too.
  std::vector<double> slow_block_of_sixteen(64, 1.0);
  for (std::size_t i = 20; i < 24; ++i) slow_block_of_sixteen[i] = 1.5;
  // Sixteen blocks drifting 0.1 percent a block: the quarters' levels lie
  // 1.2 percent apart, and a rerun may lie as far.
  std::vector<double> drifting;
  for (int block = 0; block < 16; ++block) {
    for (int i = 0; i < 4; ++i) drifting.push_back(1.0 + 0.001 * block);
  }
  const Case cases[] = {
      {"no samples", {}, 0, 0, 0, std::nullopt},
      {"one sample", {3.0}, 1, 3.0, 0, std::nullopt},
      {"steady", steady, 4, 2.0, 0, 0.0},
      // Four quarters of blocks 1.0 | 1.3 | 1.0 | 1.3 1.3: 2 x 0.3.
      {"two levels", two_levels, 5, 1.0, 0.3, 0.6},
      // Four blocks are four quarters of one block each.
      {"one slow block", one_slow_block, 4, 1.0, 0, 1.0},
      {"one slow block of sixteen", slow_block_of_sixteen, 16, 1.0, 0, 0.0},
      {"drifting", drifting, 16, 1.0, 0.014, 2 * 0.012},
      // Blocks of one, each its own part: 2 x (1.2 / 1.0 - 1).
      {"short and noisy", {1.2, 1.0, 1.1}, 3, 1.0, 0.1, 0.4},
  };
  for (const Case& c : cases) {
    const LevelSummary summary = SummariseLevels(c.samples);
    EXPECT_EQ(summary.block_count, c.blocks) << c.what;
    EXPECT_DOUBLE_EQ(summary.level, c.level) << c.what;
    EXPECT_NEAR(summary.speed_change, c.speed_change, 1e-12) << c.what;
    ASSERT_EQ(summary.uncertainty.has_value(), c.uncertainty.has_value()) << c.what;
    if (c.uncertainty) {
      EXPECT_NEAR(*summary.uncertainty, *c.uncertainty, 1e-12) << c.what;
    }
    EXPECT_EQ(SpeedChanged(summary), c.speed_change > kSpeedChangeLevel) << c.what;
  }
  // The last block takes the samples that do not fill one: 17 samples, four
  // blocks, the last of five.
  std::vector<double> seventeen(17, 1.0);
  seventeen[16] = 9.0;
  EXPECT_EQ(BlockMedians(seventeen), (std::vector<double>{1, 1, 1, 1}));
}

TEST(RatioLevelTest, TheMeasuresLevelOverTheClocksLevelAndTheRangeOfItsQuarters) {
  struct Case {
    const char* what;
    std::vector<double> measure;
    std::vector<double> clock;
    std::vector<std::uint8_t> left_out;
    double level;
    std::optional<double> uncertainty;
  };
  // Sixteen samples in four blocks of four; each block given by one value.
  const auto blocks = [](std::vector<double> values) {
    std::vector<double> samples;
    for (const double value : values) samples.insert(samples.end(), 4, value);
    return samples;
  };
  std::vector<std::uint8_t> first_block_out(16, 0);
  first_block_out[1] = 1;
  const Case cases[] = {
      {"steady", blocks({2, 2, 2, 2}), blocks({1, 1, 1, 1}), {}, 2.0, 0.0},
      // A block whose clock read slow is no faster per cycle: each level is
      // its own fastest block.
      {"a slow clock block", blocks({2, 2, 2, 2}), blocks({1, 1.2, 1, 1}), {}, 2.0, 2 * 0.2},
      // A clock that moved with the measure leaves the quotient alone.
      {"clock and measure move together", blocks({2, 2.2, 2, 2.4}), blocks({1, 1.1, 1, 1.2}), {},
       2.0, 0.0},
      {"the measure's fastest block left out", blocks({1.5, 2, 2, 2}), blocks({1, 1, 1, 1}),
       first_block_out, 2.0, 0.0},
      {"one block", {2}, {1}, {}, 2.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const RatioLevel result = SummariseRatioLevels(c.measure, c.clock, c.left_out);
    EXPECT_NEAR(result.level, c.level, 1e-12) << c.what;
    ASSERT_EQ(result.uncertainty.has_value(), c.uncertainty.has_value()) << c.what;
    if (c.uncertainty) {
      EXPECT_NEAR(*result.uncertainty, *c.uncertainty, 1e-12) << c.what;
    }
  }
}

TEST(MannWhitneyTest, ExactDistributionForSmallSetsWithoutTies) {
  struct Case {
    std::vector<double> a, b;
    double u_first;
    double p_value;  // two-sided
    bool significant;
  };
  const Case cases[] = {
      // Complete separation of 3 and 3: p = 2 / C(6,3) = 0.1, never significant.
      {{1, 2, 3}, {4, 5, 6}, 0, 0.1, false},
      // Complete separation of 5 and 5: p = 2 / C(10,5) = 2/252.
      {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, 2.0 / 252, true},
      {{6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}, 25, 2.0 / 252, true},
      // U = 1 of 4 and 4: P(U <= 1) = 2/70, p = 4/70.
      {{1, 2, 3, 5}, {4, 6, 7, 8}, 1, 4.0 / 70, false},
      // U = 0 of 4 and 5: p = 2 / C(9,4) = 2/126.
      {{1, 2, 3, 4}, {5, 6, 7, 8, 9}, 0, 2.0 / 126, true},
      // Interleaved: U = 8 of 4 and 4 is the centre, p = 1.
      {{1, 4, 5, 8}, {2, 3, 6, 7}, 8, 1.0, false},
  };
  for (const Case& c : cases) {
    const UTestResult result = MannWhitneyU(c.a, c.b);
    EXPECT_TRUE(result.exact);
    EXPECT_DOUBLE_EQ(result.u_first, c.u_first);
    EXPECT_DOUBLE_EQ(result.u_first + result.u_second,
                     static_cast<double>(c.a.size() * c.b.size()));
    EXPECT_NEAR(result.p_value, c.p_value, 1e-12);
    EXPECT_EQ(Significant(result), c.significant);
  }
}

TEST(MannWhitneyTest, NormalApproximationWithTiesAndLargeSets) {
  // Ties: a = {1,2,2,3}, b = {2,3,4,5}. Mid-ranks give U_a = 2.5; the tie
  // groups (three 2s, two 3s) give variance 16/12 x (9 - 30/56) = 11.2857...;
  // z = (8 - 2.5 - 0.5) / sqrt(11.2857) = 1.48835, p = 0.136658.
  const UTestResult tied =
      MannWhitneyU(std::vector<double>{1, 2, 2, 3}, std::vector<double>{2, 3, 4, 5});
  EXPECT_FALSE(tied.exact);
  EXPECT_DOUBLE_EQ(tied.u_first, 2.5);
  EXPECT_NEAR(tied.p_value, 0.136658, 1e-5);

  // 31 against 31 samples, fully separated: U = 0, z = (480.5 - 0.5) /
  // sqrt(31 x 31 x 63 / 12) = 6.7413, far below 5 percent.
  std::vector<double> low;
  std::vector<double> high;
  for (int i = 0; i < 31; ++i) {
    low.push_back(1.0 + i * 0.001);
    high.push_back(2.0 + i * 0.001);
  }
  const UTestResult separated = MannWhitneyU(low, high);
  EXPECT_FALSE(separated.exact);
  EXPECT_DOUBLE_EQ(separated.u_first, 0);
  EXPECT_LT(separated.p_value, 1e-9);
  EXPECT_TRUE(Significant(separated));

  // Every value the same: no evidence of a difference at all.
  const UTestResult equal =
      MannWhitneyU(std::vector<double>(10, 1.5), std::vector<double>(12, 1.5));
  EXPECT_DOUBLE_EQ(equal.p_value, 1.0);
  EXPECT_FALSE(Significant(equal));
}

TEST(MannWhitneyTest, ExactAndApproximateAgreeNearTheirBoundary) {
  // 20 x 20 is the largest exact case; the approximation for the same data
  // (after breaking the exact path with one tie far from the middle) must be
  // close, which catches a wrong tail or a one-sided p.
  std::vector<double> a;
  std::vector<double> b;
  for (int i = 0; i < 20; ++i) {
    a.push_back(i * 2.0 + (i < 6 ? 1.0 : 0.0));
    b.push_back(i * 2.0 + 1.0 + (i < 6 ? 0.5 : 0.0));
  }
  const UTestResult exact = MannWhitneyU(a, b);
  ASSERT_TRUE(exact.exact);
  b[19] = a[19];  // one tie, at the top
  const UTestResult approximate = MannWhitneyU(a, b);
  ASSERT_FALSE(approximate.exact);
  EXPECT_NEAR(exact.p_value, approximate.p_value, 0.03);
}

}  // namespace
}  // namespace quibex::batch
