// Protects the generator's sequence: every kernel's data, and so every rate
// on every machine, depends on these exact values.
#include "kernels/generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quibex {
namespace {

TEST(GeneratorTest, NextSeedSteps) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint32_t> next;
  };
  const Case cases[] = {
      {0, {1, 134775814, 3698175007}},
      {42, {1365616851}},
      {0xFFFFFFFF, {0xFFFFFFFFu * 134775813u + 1u}},  // wraps mod 2^32
  };
  for (const Case& c : cases) {
    RandomSeed = c.seed;
    for (std::uint32_t expected : c.next) {
      NextSeed();
      EXPECT_EQ(RandomSeed, expected) << "from " << c.seed;
    }
  }
}

TEST(GeneratorTest, RandomBelowTakesTheUpperBitsOfTheProduct) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint16_t> bounds;
    std::vector<std::uint16_t> results;
  };
  const Case cases[] = {
      {42, {32768, 32768, 32768, 32768}, {10418, 28752, 6730, 5140}},
      // The second step gives 3768653856, whose top bit is set.
      {42, {32768, 2}, {10418, 1}},
      {42, {1, 1, 1}, {0, 0, 0}},
      {42, {0, 0}, {0, 0}},
      {42, {65535}, {static_cast<std::uint16_t>((1365616851ull * 65535) >> 32)}},
  };
  for (const Case& c : cases) {
    RandomSeed = c.seed;
    std::uint32_t seed = c.seed;
    for (std::size_t i = 0; i < c.bounds.size(); ++i) {
      EXPECT_EQ(RandomBelow(c.bounds[i]), c.results[i]) << "draw " << i << " below " << c.bounds[i];
      seed = seed * 134775813u + 1u;
      EXPECT_EQ(RandomSeed, seed) << "every call steps the seed exactly once";
    }
  }
}

TEST(GeneratorTest, RandomFractionInvertsTheTopBit) {
  RandomSeed = 42;
  // 1365616851 read as signed is itself; plus 2^31 gives 3513100499.
  EXPECT_EQ(RandomFraction(), 3513100499.0L / 4294967296.0L);
  EXPECT_EQ(RandomSeed, 1365616851u);
  // 3768653856 read as signed is -526313440; plus 2^31 gives 1621170208.
  const Ext80 second = RandomFraction();
  EXPECT_EQ(second, 1621170208.0L / 4294967296.0L);
  EXPECT_NEAR(static_cast<double>(second), 0.3774581030, 1e-10);
  EXPECT_EQ(RandomSeed, 3768653856u);
}

TEST(GeneratorTest, RandomFractionCoversZeroToBelowOne) {
  // The seed whose step gives 0x80000000 yields exactly 0; 0x7FFFFFFF yields
  // the largest value, (2^32 - 1) / 2^32.
  struct Case {
    std::uint32_t next_seed;
    Ext80 fraction;
  };
  const Case cases[] = {
      {0x80000000u, 0.0L},
      {0x7FFFFFFFu, 4294967295.0L / 4294967296.0L},
      {0u, 0.5L},
  };
  // The generator's multiplier is odd, so it has an inverse mod 2^32.
  std::uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2 - 134775813u * inverse;
  ASSERT_EQ(inverse * 134775813u, 1u);
  for (const Case& c : cases) {
    RandomSeed = (c.next_seed - 1u) * inverse;
    EXPECT_EQ(RandomFraction(), c.fraction);
    EXPECT_EQ(RandomSeed, c.next_seed);
  }
}

}  // namespace
}  // namespace quibex
