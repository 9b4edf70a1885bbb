// Protects the three runs end to end through the headless platform: rates,
// score, the results file byte for byte against the goldens, the numbering
// of the files across runs and program starts (the wrap from 99 to 00 is the
// results file's, tested with it), Escape during a run (found only by a
// kernel with a successor, and only as the last key), a results file that
// cannot be written, and a loop that does not do its passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/kernel_frame.h"
#include "app/program.h"
#include "app/program_support.h"
#include "core/bench_state.h"
#include "platform/child_process_support.h"
#include "platform/graphics/graph.h"
#include "platform/headless/headless_platform.h"
#include "platform/keys.h"
#include "screen/graphics_mode.h"
#include "screen/screen_support.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

using testing::kMenuReady;
using testing::kSecond;
// Every clock reading moves the scripted clock 2.5 s on, so each kernel
// measures exactly 2.5 s and the n-th kernel of a run (from 0) has its
// loop between 5n and 5n + 2.5 s after the run key.
constexpr std::int64_t kKernelStep = 5 * kSecond;
constexpr std::int64_t kDuringLoop = kSecond;

class RunsTest : public testing::ScriptedProgramTest {
 protected:
  RunsTest() { options_.steady_advance_per_read_us = 5 * kSecond / 2; }
};

TEST_F(RunsTest, EachRunCompletesWithScoreAndResultsFile) {
  struct Case {
    std::uint8_t key;
    RunMode mode;
    const char* golden;
    std::vector<TestKind> tests;
    const char* score;
  };
  const Case cases[] = {
      {kScanF2,
       RunMode::CpuMix,
       "cpu-mix.res",
       {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps},
       "  3091"},
      {kScanF3,
       RunMode::FpuMix,
       "fpu-mix.res",
       {TestKind::Real48Ops, TestKind::Comp64Ops, TestKind::Ext80Ops},
       "  1542"},
      {kScanF1,
       RunMode::FullRun,
       "full-run.res",
       {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps, TestKind::Real48Ops,
        TestKind::Comp64Ops, TestKind::Ext80Ops},
       "  2704"},
  };
  const std::array<const char*, kTestCount> rates = {"  7310336", "  2445658", "   163072",
                                                     "   537728", "  1263347", "  2366323"};
  for (const Case& c : cases) {
    directory_.Clear();
    options_.keys.clear();
    TypeRunKey(kMenuReady, c.key);
    TypeEscape(kMenuReady + 60 * kSecond);
    ASSERT_EQ(Run(), 0) << c.golden;
    EXPECT_EQ(BenchState.RunMode, c.mode);
    for (TestKind test : c.tests) {
      EXPECT_EQ(BenchState.Elapsed[Index(test)], 2.5L) << Catalogue(test).name;
      EXPECT_EQ(BenchState.RateText[Index(test)].view(), rates[Index(test)])
          << Catalogue(test).name;
    }
    for (const TestEntry& test : kTestCatalogue) {
      if (!TestInRun(test.kind, c.mode)) {
        EXPECT_TRUE(BenchState.RateText[Index(test.kind)].empty()) << test.name;
      }
    }
    EXPECT_EQ(BenchState.ScoreText.view(), c.score) << c.golden;
    EXPECT_EQ(BenchState.FileCounter, 1);
    ASSERT_EQ(ResultsFiles(), std::vector<std::string>{"quibex01.res"}) << c.golden;
    screen_test::ExpectMatchesGoldenText(ReadResultsFile("quibex01.res"), c.golden);
    EXPECT_EQ(platform_->ConsoleOutput(), Banner());
    if (c.mode == RunMode::FullRun) {
      // The results panel as it stays on screen, the menu bar lit again.
      screen_test::ExpectMatchesGolden(platform_->LastPresented(), "results-after-full-run");
      screen_test::ExpectTextCellsMatchGolden(platform_->LastPresented(), "results-after-full-run");
    }
  }
}

TEST_F(RunsTest, FilesAreNumberedFromOneAtEveryStart) {
  TypeRunKey(kMenuReady, kScanF2);
  TypeRunKey(kMenuReady + 60 * kSecond, kScanF3);
  TypeEscape(kMenuReady + 120 * kSecond);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ResultsFiles(), (std::vector<std::string>{"quibex01.res", "quibex02.res"}));
  EXPECT_NE(ReadResultsFile("quibex01.res").find("CPU-Mix"), std::string::npos);
  EXPECT_NE(ReadResultsFile("quibex02.res").find("FPU-Mix"), std::string::npos);

  // A new start writes number 01 again and replaces the earlier sheet.
  options_.keys.clear();
  options_.start_time_us = (22 * 3600LL + 7 * 60) * kSecond;
  TypeRunKey(kMenuReady, kScanF3);
  TypeEscape(kMenuReady + 60 * kSecond);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ResultsFiles(), (std::vector<std::string>{"quibex01.res", "quibex02.res"}));
  const std::string replaced = ReadResultsFile("quibex01.res");
  EXPECT_NE(replaced.find("FPU-Mix"), std::string::npos);
  EXPECT_NE(replaced.find("22:07"), std::string::npos);
}

TEST_F(RunsTest, EscapeDuringARun) {
  struct Case {
    const char* what;
    std::uint8_t key;
    int kernel;  // the run's kernel, from 0, during whose loop the keys come
    std::vector<KeyCode> keys;
    bool aborts;
    std::vector<TestKind> ran;
  };
  const KeyCode escape = KeyCode::Ordinary(kKeyEscape);
  const KeyCode letter = KeyCode::Ordinary('a');
  const std::vector<TestKind> cpu = {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps};
  const std::vector<TestKind> fpu = {TestKind::Real48Ops, TestKind::Comp64Ops, TestKind::Ext80Ops};
  const std::vector<TestKind> all = {TestKind::Int16Ops,  TestKind::Int32Ops,  TestKind::StringOps,
                                     TestKind::Real48Ops, TestKind::Comp64Ops, TestKind::Ext80Ops};
  const Case cases[] = {
      {"Int16Kernel of CPU-Mix", kScanF2, 0, {escape}, true, {TestKind::Int16Ops}},
      {"StringKernel of the full run",
       kScanF1,
       2,
       {escape},
       true,
       {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps}},
      {"Comp64Kernel of FPU-Mix",
       kScanF3,
       1,
       {escape},
       true,
       {TestKind::Real48Ops, TestKind::Comp64Ops}},
      {"StringKernel of CPU-Mix", kScanF2, 2, {escape}, false, cpu},
      {"Ext80Kernel of FPU-Mix", kScanF3, 2, {escape}, false, fpu},
      {"Ext80Kernel of the full run", kScanF1, 5, {escape}, false, all},
      {"Escape and a letter in Int16Kernel", kScanF2, 0, {escape, letter}, false, cpu},
      {"Escape and F1 in Real48Kernel",
       kScanF3,
       0,
       {escape, KeyCode::Extended(kScanF1)},
       false,
       fpu},
  };
  for (const Case& c : cases) {
    options_.keys.clear();
    directory_.Clear();
    TypeRunKey(kMenuReady, c.key);
    std::int64_t at = kMenuReady + c.kernel * kKernelStep + kDuringLoop;
    for (KeyCode key : c.keys) Type(at += 1000, key);
    // A letter after the run's end sounds the tone only if the menu is
    // waiting again; the Escape after it ends the program when the run did not.
    Type(kMenuReady + 40 * kSecond, letter);
    TypeEscape(kMenuReady + 60 * kSecond);
    ASSERT_EQ(Run(), 0) << c.what;
    for (const TestEntry& test : kTestCatalogue) {
      const bool ran = std::find(c.ran.begin(), c.ran.end(), test.kind) != c.ran.end();
      EXPECT_EQ(BenchState.RateText[Index(test.kind)].empty(), !ran) << c.what << ": " << test.name;
    }
    EXPECT_EQ(ResultsFiles().size(), c.aborts ? 0u : 1u) << c.what;
    EXPECT_EQ(BenchState.FileCounter, c.aborts ? 0 : 1) << c.what;
    EXPECT_EQ(BenchState.ScoreText.empty(), c.aborts) << c.what;
    EXPECT_EQ(platform_->ConsoleOutput(), Banner()) << c.what;
    // The menu bar's keys are lit again: the normal palette is back.
    const Framebuffer& frame = final_frame_;
    EXPECT_EQ(frame.palette[2], RgbAccent) << c.what;
    EXPECT_EQ(frame.palette[3], RgbBlack) << c.what;
    if (c.aborts) {
      EXPECT_EQ(platform_->KeysNotYetDelivered(), 2u) << c.what << ": the program ended at once";
      EXPECT_EQ(ToneCount(), 0) << c.what;
    } else {
      EXPECT_EQ(platform_->KeysNotYetDelivered(), 0u) << c.what;
      EXPECT_EQ(ToneCount(), 1) << c.what << ": the menu waited for the next key";
    }
  }
}

// A request to quit from outside ends a run after its current kernel however
// many keys were typed before it, even when they filled the key buffer; a
// run whose last kernel was running completes. Either way the program then
// ends through its normal path, without another key.
TEST_F(RunsTest, AQuitRequestDuringARunWinsOverAFullKeyBuffer) {
  struct Case {
    const char* what;
    std::uint8_t key;
    int kernel;  // the run's kernel, from 0, during whose loop the quit comes
    int keys_before;
    bool aborts;
    int kernels_run;
  };
  const Case cases[] = {
      {"Int16Kernel of CPU-Mix, no keys", kScanF2, 0, 0, true, 1},
      {"Int16Kernel of CPU-Mix after 40 keys", kScanF2, 0, 40, true, 1},
      {"Comp64Kernel of the full run after 40 keys", kScanF1, 4, 40, true, 5},
      {"StringKernel, the last of CPU-Mix, after 40 keys", kScanF2, 2, 40, false, 3},
  };
  for (const Case& c : cases) {
    options_.keys.clear();
    directory_.Clear();
    TypeRunKey(kMenuReady, c.key);
    const std::int64_t at = kMenuReady + c.kernel * kKernelStep + kDuringLoop;
    for (int i = 0; i < c.keys_before; ++i) Type(at + i, KeyCode::Ordinary('x'));
    RequestQuitAt(at + 1000);
    options_.quit_when_script_ends = false;  // only the quit request may end it
    ASSERT_EQ(Run(), 0) << c.what;
    int kernels_run = 0;
    for (const TestEntry& test : kTestCatalogue) {
      kernels_run += BenchState.RateText[Index(test.kind)].empty() ? 0 : 1;
    }
    EXPECT_EQ(kernels_run, c.kernels_run) << c.what;
    EXPECT_EQ(ResultsFiles().size(), c.aborts ? 0u : 1u) << c.what;
    EXPECT_EQ(BenchState.ScoreText.empty(), c.aborts) << c.what;
    EXPECT_EQ(platform_->ConsoleOutput(), Banner()) << c.what;
    EXPECT_EQ(final_frame_.palette[2], RgbAccent) << c.what << ": the menu bar is lit again";
  }
}

TEST_F(RunsTest, AResultsFileThatCannotBeWrittenIsNamedInTheBanner) {
  const std::string earlier = "the sheet of an earlier start\r\n";
  { std::ofstream(directory_.path() / "quibex01.res", std::ios::binary) << earlier; }
  options_.write_fault = FileWriteFault{300, ENOSPC};
  TypeRunKey(kMenuReady, kScanF2);
  TypeRunKey(kMenuReady + 60 * kSecond, kScanF3);
  TypeEscape(kMenuReady + 120 * kSecond);
  ASSERT_EQ(Run(), 0);
  // The program went on to the second run; neither left a partial file.
  EXPECT_EQ(BenchState.RunMode, RunMode::FpuMix);
  EXPECT_EQ(BenchState.FileCounter, 2);
  EXPECT_EQ(ResultsFiles(), std::vector<std::string>{"quibex01.res"});
  EXPECT_EQ(ReadResultsFile("quibex01.res"), earlier);
  const std::string console = platform_->ConsoleOutput();
  EXPECT_EQ(console.substr(0, Banner().size()), Banner());
  const std::string after_banner = console.substr(Banner().size());
  EXPECT_NE(after_banner.find("quibex01.res"), std::string::npos) << after_banner;
  EXPECT_NE(after_banner.find("quibex02.res"), std::string::npos) << after_banner;
  EXPECT_EQ(std::count(after_banner.begin(), after_banner.end(), '\n'), 2) << after_banner;
}

TEST_F(RunsTest, AKernelWhoseLoopDidNotDoItsPassesShowsNotRunAndTheBannerSaysWhy) {
  // The 32-bit loop stops after its first pass, as a faulty build's would.
  SetPassesCountedSeamForTest(
      [](TestKind kind, std::int32_t counted) { return kind == TestKind::Int32Ops ? 1 : counted; });
  TypeRunKey(kMenuReady, kScanF2);
  TypeEscape(kMenuReady + 60 * kSecond);
  const int code = Run();
  SetPassesCountedSeamForTest(nullptr);
  ASSERT_EQ(code, 0);
  // No rate and no score stand on it; the other kernels keep theirs.
  EXPECT_EQ(BenchState.RateText[Index(TestKind::Int32Ops)].view(), "  not run");
  EXPECT_EQ(BenchState.RateText[Index(TestKind::Int16Ops)].view(), "  7310336");
  EXPECT_EQ(BenchState.ScoreText.view(), "   n/a");
  const std::string sheet = ReadResultsFile("quibex01.res");
  EXPECT_NE(sheet.find("  not run"), std::string::npos) << sheet;
  const std::string console = platform_->ConsoleOutput();
  EXPECT_EQ(console.substr(0, Banner().size()), Banner());
  EXPECT_EQ(console.substr(Banner().size()),
            "Int32Ops was not run: the timed loop counted 1 pass of the 191067 asked\r\n");
}

TEST_F(RunsTest, AReadOnlyDirectoryDoesNotStopTheProgram) {
  // Writable for the child's user until made read-only here.
  fs::permissions(directory_.path(), fs::perms::all);
  fs::permissions(directory_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  TypeRunKey(kMenuReady, kScanF2);
  TypeRunKey(kMenuReady + 60 * kSecond, kScanF2);
  TypeEscape(kMenuReady + 120 * kSecond);
  // As an ordinary user: root would write into the read-only directory.
  const testing::ChildResult child = testing::RunInChild([this] {
    testing::DropRootPrivileges();
    const int code = Run();
    std::printf("%d %d\n", code, BenchState.FileCounter);
    std::fputs(platform_->ConsoleOutput().c_str(), stdout);
  });
  fs::permissions(directory_.path(), fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(child.exited);
  ASSERT_EQ(child.exit_code, 0) << child.standard_error;
  EXPECT_EQ(child.standard_output.substr(0, 4), "0 2\n") << "exit code 0, both runs counted";
  const std::string console = child.standard_output.substr(4);
  EXPECT_EQ(console.substr(0, Banner().size()), Banner());
  EXPECT_NE(console.find("quibex01.res", Banner().size()), std::string::npos) << console;
  EXPECT_NE(console.find("quibex02.res", Banner().size()), std::string::npos) << console;
  EXPECT_TRUE(ResultsFiles().empty());
}

// The bitmap text in colour 1 at column 35 of a results panel row, as on
// screen: the panel's viewport starts at pixel (128, 80), and the embossed
// text's main copy stands 8 pixels left of and 12 above the cell's corner.
std::string PanelValueText(const Framebuffer& frame, int row) {
  return screen_test::ReadBitmapText(frame, 128 + 8 * 35 - 8, 80 + 16 * row - 12, 1, 9);
}

// "running.." is on screen when a kernel reads its start time, and nothing
// is presented between its two readings: the interval holds only the loop.
// By the next kernel's start the label has given way to the rate.
TEST_F(RunsTest, NothingIsPresentedBetweenAKernelsTwoClockReadings) {
  options_.keep_frames_at_steady_reads = true;
  TypeRunKey(kMenuReady, kScanF1);
  TypeEscape(kMenuReady + 60 * kSecond);
  ASSERT_EQ(Run(), 0);
  const std::vector<int>& presents = platform_->PresentCountsAtSteadyReads();
  const std::vector<Framebuffer>& frames = platform_->FramesAtSteadyReads();
  ASSERT_EQ(presents.size(), 12u) << "two readings for each of the six kernels";
  ASSERT_EQ(frames.size(), presents.size());
  const std::array<const char*, kTestCount> rates = {"  7310336", "  2445658", "   163072",
                                                     "   537728", "  1263347", "  2366323"};
  for (std::size_t kernel = 0; kernel < 6; ++kernel) {
    SCOPED_TRACE(Catalogue(static_cast<TestKind>(kernel)).name);
    const int row = Catalogue(static_cast<TestKind>(kernel)).panel_row;
    EXPECT_EQ(presents[2 * kernel + 1], presents[2 * kernel]);
    EXPECT_EQ(PanelValueText(frames[2 * kernel], row), "running..");
    if (kernel > 0) {
      EXPECT_GT(presents[2 * kernel], presents[2 * kernel - 1])
          << "the previous rate and this label were presented before this kernel";
      const int previous_row = Catalogue(static_cast<TestKind>(kernel - 1)).panel_row;
      EXPECT_EQ(PanelValueText(frames[2 * kernel], previous_row), rates[kernel - 1]);
    }
    EXPECT_EQ(PanelValueText(final_frame_, row), rates[kernel]);
  }
}

}  // namespace
}  // namespace quibex
