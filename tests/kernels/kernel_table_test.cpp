// Protects TimeKernel, the one place where a kernel is filled and timed: the
// seed chain of a run, whatever the generator held before, the fill done
// before the first clock reading, exactly two readings per kernel, and the
// passes every timed loop counts as the evidence of its work.
#include "kernels/kernel_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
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

TEST_F(KernelTableTest, EveryLoopCountsThePassesItRan) {
  // None below one pass; the string loop's data changes from pass to pass,
  // so its counts come from a pass count that is not a fixed point.
  const std::int32_t counts[] = {-7, 0, 1, 2, 3, 1000};
  ForEachKernel([&](const auto& row) {
    for (const std::int32_t passes : counts) {
      typename std::remove_cvref_t<decltype(row)>::Data data;
      FillAsInARun(row, data);
      EXPECT_EQ(row.loop(data, passes), PassesExpected(passes))
          << Catalogue(row.kind).name << ", " << passes << " passes";
    }
    int readings = 0;
    const KernelInterval<int> interval = TimeKernel(row.kind, 5, [&] { return readings++; });
    EXPECT_EQ(interval.passes_run, 5) << Catalogue(row.kind).name;
    EXPECT_TRUE(LoopDidItsPasses(5, interval.passes_run));
  });
  // A count is the passes asked for, exactly: one short, one over, or a
  // loop that stopped after its first pass is not.
  struct Case {
    std::int32_t asked;
    std::int32_t counted;
    bool did_its_passes;
  };
  const Case cases[] = {{12, 12, true}, {12, 11, false}, {12, 13, false}, {12, 1, false},
                        {0, 0, true},   {-3, 0, true},   {-3, -3, false}, {1, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(LoopDidItsPasses(c.asked, c.counted), c.did_its_passes)
        << c.asked << " asked, " << c.counted << " counted";
  }
}

}  // namespace
}  // namespace quibex
