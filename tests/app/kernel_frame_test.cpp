// Protects the kernel frame: the rate and its text (with "n/a" and the k, M
// and G forms for what does not fit 9 characters), the elapsed time across
// midnight, the seed each kernel leaves in every run order, and the Escape
// test after the loop of exactly the kernels that have a successor.
#include "app/kernel_frame.h"
#include "core/rate_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/bench_state.h"
#include "kernels/generator.h"
#include "platform/fpu.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "screen/screen_support.h"

namespace quibex {
namespace {

constexpr std::int64_t kSecond = 1000000;

TEST(RateTextTest, Texts) {
  FpuControlScope run(kFpuControlRun);
  struct Case {
    std::int32_t passes;
    Ext80 elapsed_s;
    const char* text;
  };
  const Case cases[] = {
      {571120, 2.5L, "  7310336"},
      {1, 80.0L, "        0"},   // 0.4
      {25, 64.0L, "       13"},  // 12.5 rounds away from zero
      {0, 1.0L, "        0"},
      {571120, 0.0L, "      n/a"},
      {571120, -0.0L, "      n/a"},
      {571120, -2.5L, "      n/a"},
      // 18275840 operations: 999,999,999 or less is written whole...
      {571120, 18275840.0L / 999999999.0L, "999999999"},
      // ...from 1,169,653,760 (2^-6 s) on in whole thousands...
      {571120, 1.0L / 64, " 1169654k"},
      {571120, 1.0L / 4096, "74857841k"},
      // ...and where thousands need 9 digits, in whole millions.
      {571120, 1.0L / 16384, "  299431M"},
      {571120, 1.0L / 16777216, "  306618G"},
  };
  for (const Case& c : cases) {
    const ResultText text = RateTextOf(c.passes, c.elapsed_s);
    EXPECT_EQ(text.view(), c.text) << c.passes << " passes in " << static_cast<double>(c.elapsed_s);
    EXPECT_EQ(text.size(), 9u);
  }
}

TEST(RateTextTest, ElapsedAcrossMidnight) {
  struct Case {
    Ext80 start_s, stop_s, elapsed_s;
  };
  const Case cases[] = {
      {10.0L, 12.5L, 2.5L},
      {49530.25L, 49530.25L, 0.0L},
      {86399.75L, 0.25L, 0.5L},  // the clock restarted at midnight
      {86399.0L, 0.0L, 1.0L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ElapsedBetween(c.start_s, c.stop_s), c.elapsed_s)
        << static_cast<double>(c.start_s) << " to " << static_cast<double>(c.stop_s);
  }
}

// A headless session whose clock moves 2.5 s at every reading, so every
// kernel measures exactly 2.5 s.
class KernelFrameTest : public ::testing::Test {
 protected:
  static HeadlessOptions Options(std::vector<KeyCode> keys) {
    HeadlessOptions options = screen_test::DefaultOptions();
    options.steady_advance_per_read_us = 5 * kSecond / 2;
    // The keys arrive one after another while the loop runs, between the
    // kernel's two clock readings.
    std::int64_t at = options.start_time_us + kSecond;
    for (KeyCode key : keys) options.keys.push_back({at++, key});
    options.quit_when_script_ends = false;
    return options;
  }
};

using Kernel = std::function<void(bool&)>;

TEST_F(KernelFrameTest, SeedsRatesAndElapsedInEveryRunOrder) {
  struct Step {
    TestKind test;
    Kernel kernel;
    std::uint32_t seed_after;
  };
  const Step int16{TestKind::Int16Ops, Int16Kernel, 2833021866u};
  const Step int32{TestKind::Int32Ops, Int32Kernel, 3290560298u};
  const Step string{TestKind::StringOps, StringKernel, 1621136294u};
  const Step real48{TestKind::Real48Ops, Real48Kernel, 2833021866u};
  const Step comp64{TestKind::Comp64Ops, Comp64Kernel, 3290560298u};
  const Step ext80{TestKind::Ext80Ops, [](bool&) { Ext80Kernel(); }, 3218109098u};
  struct Run {
    RunMode mode;
    std::vector<Step> steps;
  };
  const Run runs[] = {
      {RunMode::CpuMix, {int16, int32, string}},
      {RunMode::FpuMix, {real48, comp64, ext80}},
      {RunMode::FullRun, {int16, int32, string, real48, comp64, ext80}},
  };
  const std::array<const char*, kTestCount> rates = {"  7310336", "  2445658", "   163072",
                                                     "   537728", "  1263347", "  2366323"};
  for (const Run& run : runs) {
    screen_test::ScreenSession session(Options({}));
    FpuControlScope control(kFpuControlRun);
    BenchState.RunMode = run.mode;
    RandomSeed = 12345;  // whatever an earlier run left
    bool abort_requested = false;
    for (const Step& step : run.steps) {
      step.kernel(abort_requested);
      const std::size_t k = Index(step.test);
      EXPECT_EQ(RandomSeed, step.seed_after)
          << RunLabel(run.mode) << " " << Catalogue(step.test).name;
      EXPECT_EQ(BenchState.Elapsed[k], 2.5L);
      EXPECT_EQ(BenchState.StopTime - BenchState.StartTime, 2.5L);
      EXPECT_EQ(BenchState.RateText[k].view(), rates[k]) << Catalogue(step.test).name;
    }
    EXPECT_FALSE(abort_requested);
    // Two clock readings per kernel and none elsewhere.
    EXPECT_EQ(session.platform().SteadyReadCount(), static_cast<int>(2 * run.steps.size()));
  }
}

TEST_F(KernelFrameTest, EscapeTestAfterTheLoop) {
  const KeyCode escape = KeyCode::Ordinary(kKeyEscape);
  const KeyCode letter = KeyCode::Ordinary('a');
  const KeyCode f1 = KeyCode::Extended(kScanF1);
  struct Case {
    const char* what;
    RunMode mode;
    Kernel kernel;
    std::vector<KeyCode> keys;
    bool aborts;
    bool keys_left;  // the kernel did not touch the keyboard
  };
  const Kernel ext80 = [](bool&) { Ext80Kernel(); };
  const Case cases[] = {
      {"Int16 Escape", RunMode::CpuMix, Int16Kernel, {escape}, true, false},
      {"Int16 Escape, a", RunMode::CpuMix, Int16Kernel, {escape, letter}, false, false},
      {"Int16 a, Escape", RunMode::CpuMix, Int16Kernel, {letter, escape}, true, false},
      {"Int16 Escape, F1", RunMode::CpuMix, Int16Kernel, {escape, f1}, false, false},
      {"Int16 no key", RunMode::FullRun, Int16Kernel, {}, false, false},
      {"Int32 Escape", RunMode::FullRun, Int32Kernel, {escape}, true, false},
      {"String in CPU-Mix", RunMode::CpuMix, StringKernel, {escape}, false, true},
      {"String in the full run", RunMode::FullRun, StringKernel, {escape}, true, false},
      {"Real48 Escape", RunMode::FpuMix, Real48Kernel, {escape}, true, false},
      {"Comp64 Escape", RunMode::FullRun, Comp64Kernel, {escape}, true, false},
      {"Ext80 Escape", RunMode::FpuMix, ext80, {escape}, false, true},
  };
  for (const Case& c : cases) {
    screen_test::ScreenSession session(Options(c.keys));
    FpuControlScope control(kFpuControlRun);
    BenchState.RunMode = c.mode;
    RandomSeed = 42;
    bool abort_requested = false;
    c.kernel(abort_requested);
    EXPECT_EQ(abort_requested, c.aborts) << c.what;
    EXPECT_EQ(ConsoleKeyWaiting(), c.keys_left && !c.keys.empty()) << c.what;
    // The kernel completed and shows its rate either way.
    bool any_rate = false;
    for (const ResultText& rate : BenchState.RateText) any_rate |= !rate.empty();
    EXPECT_TRUE(any_rate) << c.what;
  }
}

TEST_F(KernelFrameTest, AKernelNeverClearsTheFlag) {
  screen_test::ScreenSession session(Options({}));
  FpuControlScope control(kFpuControlRun);
  BenchState.RunMode = RunMode::CpuMix;
  bool abort_requested = true;
  Int16Kernel(abort_requested);
  EXPECT_TRUE(abort_requested);
}

}  // namespace
}  // namespace quibex
