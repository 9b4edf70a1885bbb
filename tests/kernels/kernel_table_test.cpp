// Protects TimeKernel, the one place where a kernel is filled and timed: the
// seed chain of a run, whatever the generator held before, the fill done
// before the first clock reading, and exactly two readings per kernel.
#include "kernels/kernel_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/kernels/control_word_support.h"

namespace quibex {
namespace {

class KernelTableTest : public testing::ProgramControlWordTest {};

TEST_F(KernelTableTest, TimeKernelFillsAsARunDoesAndReadsTheClockAroundTheLoop) {
  struct Step {
    TestKind kind;
    std::uint32_t seed_after_fill;
  };
  const Step int16{TestKind::Int16Ops, 2833021866u};
  const Step int32{TestKind::Int32Ops, 3290560298u};
  const Step string{TestKind::StringOps, 1621136294u};
  const Step real48{TestKind::Real48Ops, 2833021866u};
  const Step comp64{TestKind::Comp64Ops, 3290560298u};
  const Step ext80{TestKind::Ext80Ops, 3218109098u};
  const std::vector<std::vector<Step>> runs = {{int16, int32, string},
                                               {real48, comp64, ext80},
                                               {int16, int32, string, real48, comp64, ext80}};
  for (const std::vector<Step>& run : runs) {
    RandomSeed = 12345;  // whatever an earlier run left
    int readings = 0;
    std::vector<std::uint32_t> seeds_at_readings;
    const auto clock = [&] {
      seeds_at_readings.push_back(RandomSeed);
      return readings++;
    };
    for (const Step& step : run) {
      seeds_at_readings.clear();
      const int before = readings;
      const KernelInterval<int> interval = TimeKernel(step.kind, 1, clock);
      EXPECT_EQ(interval.seed_after_fill, step.seed_after_fill) << Catalogue(step.kind).name;
      EXPECT_EQ(interval.start, before);
      EXPECT_EQ(interval.stop, before + 1);
      // The fill is done when the first reading is taken.
      EXPECT_EQ(seeds_at_readings,
                (std::vector<std::uint32_t>{step.seed_after_fill, step.seed_after_fill}));
    }
  }
}

}  // namespace
}  // namespace quibex
