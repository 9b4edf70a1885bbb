// Protects the composite scores: the weights and the order of the Ext80
// steps (checked to the last bit), the text form, and the "n/a" that stands
// in for a run with an elapsed time not above zero, which must never divide.
#include "core/scores.h"

#include <gtest/gtest.h>

#include <array>

#include "core/bench_state.h"
#include "platform/fpu.h"

namespace quibex {
namespace {

using Elapsed = std::array<Ext80, kTestCount>;

// The examples' elapsed times: 2.5, 2.0 and 1.0 s for the CPU tests, 2.0,
// 4.0 and 5.0 s for the floating-point tests.
constexpr Elapsed kExampleElapsed = {2.5L, 2.0L, 1.0L, 2.0L, 4.0L, 5.0L};

TEST(ScoresTest, ExamplesToTheLastBit) {
  FpuControlScope run(kFpuControlRun);
  struct Case {
    RunMode mode;
    Ext80Bytes score;  // worked out step by step with exact rationals
    double approximately;
    const char* text;
  };
  const Case cases[] = {
      {RunMode::CpuMix,
       {0xA4, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x20, 0xD8, 0x0A, 0x40},
       3458.04,
       "  3458"},
      {RunMode::FpuMix,
       {0xF7, 0x9A, 0x0B, 0x49, 0x53, 0x2A, 0x0E, 0xE7, 0x08, 0x40},
       924.2213333,
       "   924"},
      {RunMode::FullRun,
       {0x2A, 0xCE, 0x3E, 0x7C, 0x86, 0x5D, 0x89, 0xB0, 0x0A, 0x40},
       2824.5853333,
       "  2825"},
  };
  for (const Case& c : cases) {
    const Ext80 score = ScoreOf(c.mode, kExampleElapsed);
    EXPECT_EQ(Ext80ToBytes(score), c.score) << RunLabel(c.mode);
    EXPECT_NEAR(static_cast<double>(score), c.approximately, 1e-6);
    EXPECT_EQ(ScoreTextOf(c.mode, kExampleElapsed).view(), c.text) << RunLabel(c.mode);
  }
}

TEST(ScoresTest, BenchStateFormsMatchThePureForms) {
  FpuControlScope run(kFpuControlRun);
  const BenchStateRecord saved = BenchState;
  BenchState.Elapsed = kExampleElapsed;
  EXPECT_EQ(CpuMixScore(), ScoreOf(RunMode::CpuMix, kExampleElapsed));
  EXPECT_EQ(FpuMixScore(), ScoreOf(RunMode::FpuMix, kExampleElapsed));
  EXPECT_EQ(FullRunScore(), ScoreOf(RunMode::FullRun, kExampleElapsed));
  // Each group reads only its own tests.
  BenchState.Elapsed[Index(TestKind::Real48Ops)] = 0;
  EXPECT_EQ(Ext80ToBytes(CpuMixScore()),
            (Ext80Bytes{0xA4, 0x70, 0x3D, 0x0A, 0xD7, 0xA3, 0x20, 0xD8, 0x0A, 0x40}));
  BenchState = saved;
}

TEST(ScoresTest, TextWidths) {
  FpuControlScope run(kFpuControlRun);
  struct Case {
    RunMode mode;
    Ext80 elapsed_s;  // every test's
    const char* text;
  };
  const Case cases[] = {
      // About 0.0074: rounds to 0, five blanks in front.
      {RunMode::CpuMix, 1048576.0L, "     0"},
      // 7913422.848: seven digits, written whole.
      {RunMode::CpuMix, 1.0L / 1024, "7913423"},
      // 55373097.6426...: eight digits.
      {RunMode::FullRun, 1.0L / 8192, "55373098"},
  };
  for (const Case& c : cases) {
    Elapsed elapsed;
    elapsed.fill(c.elapsed_s);
    EXPECT_EQ(ScoreTextOf(c.mode, elapsed).view(), c.text) << RunLabel(c.mode) << " " << c.text;
  }
}

TEST(ScoresTest, NoScoreForAnElapsedTimeNotAboveZero) {
  // Under the trapping control word a division by zero would end the program.
  FpuControlScope run(kFpuControlRun);
  struct Case {
    RunMode mode;
    TestKind test;
    Ext80 elapsed_s;
    const char* text;
  };
  const Case cases[] = {
      {RunMode::CpuMix, TestKind::Int16Ops, 0.0L, "   n/a"},
      {RunMode::CpuMix, TestKind::StringOps, 0.0L, "   n/a"},
      {RunMode::CpuMix, TestKind::Int32Ops, -0.5L, "   n/a"},
      {RunMode::FpuMix, TestKind::Ext80Ops, 0.0L, "   n/a"},
      {RunMode::FullRun, TestKind::Comp64Ops, 0.0L, "   n/a"},
      {RunMode::FullRun, TestKind::Int16Ops, -0.0L, "   n/a"},
      // A test outside the run does not count.
      {RunMode::CpuMix, TestKind::Real48Ops, 0.0L, "  3458"},
      {RunMode::FpuMix, TestKind::Int16Ops, 0.0L, "   924"},
  };
  for (const Case& c : cases) {
    Elapsed elapsed = kExampleElapsed;
    elapsed[Index(c.test)] = c.elapsed_s;
    EXPECT_EQ(ScoreTextOf(c.mode, elapsed).view(), c.text)
        << RunLabel(c.mode) << " with " << Catalogue(c.test).name << " at "
        << static_cast<double>(c.elapsed_s);
  }
}

TEST(ScoresTest, OtherModesScoreAsFpuMix) {
  FpuControlScope run(kFpuControlRun);
  EXPECT_EQ(ScoreOf(RunMode::None, kExampleElapsed), ScoreOf(RunMode::FpuMix, kExampleElapsed));
  EXPECT_EQ(ScoreTextOf(RunMode::None, kExampleElapsed).view(), "   924");
}

}  // namespace
}  // namespace quibex
