// Protects the menu loop and the program's start and end: which keys start
// runs, which sound the tone, Escape, the bounded key buffer, the quit
// request, the exit banner and the exit code; and the command line, which
// holds nothing, --help or --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/program_support.h"
#include "core/bench_state.h"
#include "platform/child_process_support.h"
#include "platform/headless/headless_platform.h"
#include "platform/services.h"

namespace quibex {
namespace {

using testing::kMenuReady;
using testing::kSecond;

class MenuTest : public testing::ScriptedProgramTest {};

TEST_F(MenuTest, EscapeAsFirstKeyEndsWithTheBannerAndCodeZero) {
  TypeEscape(kMenuReady);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform_->ConsoleOutput(), Banner());
  EXPECT_EQ(platform_->ErrorOutput(), "");
  EXPECT_EQ(ToneCount(), 0);
  EXPECT_EQ(BenchState.RunMode, RunMode::None);
  EXPECT_TRUE(ResultsFiles().empty());
  EXPECT_TRUE(platform_->DisplayClosed()) << "the display is restored before the banner";
}

TEST_F(MenuTest, KeysTheMenuDoesNotActOnSoundTheToneAndChangeNothing) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"ordinary keys",
       {KeyCode::Ordinary('a'), KeyCode::Ordinary('7'), KeyCode::Ordinary(kKeyEnter),
        KeyCode::Ordinary(' '), KeyCode::Ordinary(255)}},
      {"extended keys",
       {KeyCode::Extended(kScanUp), KeyCode::Extended(kScanLeft), KeyCode::Extended(kScanShiftF1),
        KeyCode::Extended(kScanCtrlF1), KeyCode::Extended(kScanAltF1), KeyCode::Extended(kScanF4),
        KeyCode::Extended(kScanF12), KeyCode::Extended(AltLetterScanCode('q'))}},
      {"Ctrl+Break", {KeyCode::Ordinary(kKeyCtrlBreak), KeyCode::Ordinary(kKeyCtrlBreak)}},
  };
  for (const Case& c : cases) {
    options_.keys.clear();
    std::int64_t at = kMenuReady;
    for (KeyCode key : c.keys) Type(at += kSecond / 10, key);
    TypeEscape(at + kSecond);
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(ToneCount(), static_cast<int>(c.keys.size())) << c.what;
    EXPECT_EQ(BenchState.RunMode, RunMode::None) << c.what;
    EXPECT_TRUE(ResultsFiles().empty()) << c.what;
    EXPECT_EQ(platform_->ConsoleOutput(), Banner()) << c.what << ": Ctrl+Break ends nothing";
  }
}

TEST_F(MenuTest, WithoutTheUnitF1AndF3AreRefusedAndF2Runs) {
  options_.fpu_variable = "N";
  Type(kMenuReady, KeyCode::Extended(kScanF1));
  Type(kMenuReady + kSecond, KeyCode::Extended(kScanF3));
  TypeEscape(kMenuReady + 2 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ToneCount(), 2);
  EXPECT_EQ(BenchState.RunMode, RunMode::None) << "a refused run records no run mode";
  EXPECT_TRUE(ResultsFiles().empty());

  options_.keys.clear();
  Type(kMenuReady, KeyCode::Extended(kScanF2));
  TypeEscape(kMenuReady + 60 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ToneCount(), 0);
  EXPECT_EQ(BenchState.RunMode, RunMode::CpuMix);
  EXPECT_EQ(ResultsFiles(), std::vector<std::string>{"quibex01.res"});
}

TEST_F(MenuTest, TheUnitAcceptsF1AndF3) {
  for (std::uint8_t key : {kScanF1, kScanF3}) {
    options_.keys.clear();
    Type(kMenuReady, KeyCode::Extended(key));
    TypeEscape(kMenuReady + 60 * kSecond);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ToneCount(), 0);
    EXPECT_EQ(BenchState.RunMode, key == kScanF1 ? RunMode::FullRun : RunMode::FpuMix);
    EXPECT_EQ(ResultsFiles(), std::vector<std::string>{"quibex01.res"});
  }
}

TEST_F(MenuTest, AltVShowsTheTagForASecondAndDiscardsKeysTypedMeanwhile) {
  Type(kMenuReady, KeyCode::Extended(kScanAltV));
  Type(kMenuReady + kSecond / 2, KeyCode::Ordinary('a'));  // during the tag's second
  TypeEscape(kMenuReady + 2 * kSecond);
  EXPECT_EQ(Run(), 0);
  const std::vector<std::uint16_t>& waits = platform_->Waits();
  EXPECT_NE(std::find(waits.begin(), waits.end(), 1000), waits.end());
  EXPECT_EQ(ToneCount(), 0);
}

TEST_F(MenuTest, KeysTypedDuringTheAboutBoxAreDiscarded) {
  Type(kSecond, KeyCode::Ordinary('a'));
  Type(2 * kSecond, KeyCode::Extended(kScanF2));
  TypeEscape(kMenuReady);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ToneCount(), 0);
  EXPECT_EQ(BenchState.RunMode, RunMode::None);
}

TEST_F(MenuTest, AFloodOfKeysIsHeldByTheBoundedBuffer) {
  for (int i = 0; i < 1000; ++i) Type(kMenuReady, KeyCode::Ordinary('x'));
  TypeEscape(kMenuReady + 10 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ToneCount(), static_cast<int>(KeyBuffer::kCapacity));
}

TEST_F(MenuTest, AQuitRequestEndsThroughTheNormalPath) {
  // The script ends without Escape: the headless platform requests a quit.
  Type(kMenuReady, KeyCode::Ordinary('a'));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ToneCount(), 1);
  EXPECT_EQ(platform_->ConsoleOutput(), Banner());
}

TEST(ProgramTest, NoDisplayAndNoTerminalIsOneLineOnStandardErrorAndCodeOne) {
  const testing::ChildResult result =
      testing::RunProgram(QUIBEX_BINARY, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QUIBEX_DISPLAY"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_output, "");
  ASSERT_FALSE(result.standard_error.empty());
  EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1)
      << "exactly one line: " << result.standard_error;
}

// --help and --version answer on standard output without starting graphics;
// anything else on the command line is one line on standard error and 2.
TEST(CommandLineTest, HelpVersionAndAnythingElse) {
  struct Case {
    std::vector<const char*> arguments;
    int exit_code;
    std::string output_begins;  // "" for no output
    std::string error;
  };
  const std::string refusal = "; quibex takes --help or --version alone\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: quibex [--help | --version]\n", ""},
      {{"--version"}, 0, "quibex 3.1 (build V3.11-0001)\n", ""},
      {{"-h"}, 2, "", "quibex: unexpected argument \"-h\"" + refusal},
      {{"help"}, 2, "", "quibex: unexpected argument \"help\"" + refusal},
      {{"--help", "--version"}, 2, "", "quibex: unexpected argument \"--version\"" + refusal},
      {{"--version", "x"}, 2, "", "quibex: unexpected argument \"x\"" + refusal},
      {{"--verbose", "--help"}, 2, "", "quibex: unexpected argument \"--verbose\"" + refusal},
      {{""}, 2, "", "quibex: unexpected argument \"\"" + refusal},
      {{"a\nb"}, 2, "", "quibex: unexpected argument \"a?b\"" + refusal},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.front();
    HeadlessPlatform platform;
    ScopedPlatform scope(platform);
    EXPECT_EQ(RunQuibexCommand(c.arguments), c.exit_code) << what;
    EXPECT_EQ(platform.ConsoleOutput().substr(0, c.output_begins.size()), c.output_begins) << what;
    if (c.output_begins.empty()) {
      EXPECT_EQ(platform.ConsoleOutput(), "") << what;
    }
    EXPECT_EQ(platform.ErrorOutput(), c.error) << what;
    EXPECT_FALSE(platform.DisplayOpen()) << what << ": graphics started";
    EXPECT_EQ(platform.PresentCount(), 0) << what;
  }
}

TEST(CommandLineTest, HelpSaysWhichDisplayWouldOpenHere) {
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  ASSERT_EQ(RunQuibexCommand(std::vector<const char*>{"--help"}), 0);
  const std::string help = platform.ConsoleOutput();
  EXPECT_NE(help.find("\nHere quibex would use the headless display of a test.\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("QUIBEX_DISPLAY=window"), std::string::npos);
  EXPECT_NE(help.find("87=N"), std::string::npos);
  // Every line fits a terminal of 80 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 76u) << line;
}

// The real program: --help decides from the environment alone and talks to
// no display (DISPLAY names one that does not exist), and answers at once.
TEST(CommandLineTest, TheProgramsHelpOpensNoDisplay) {
  const testing::ChildResult result = testing::RunProgram(
      QUIBEX_BINARY, {"--help"}, {"DISPLAY=127.0.0.1:99", "WAYLAND_DISPLAY", "QUIBEX_DISPLAY"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_NE(result.standard_output.find(
                "Here quibex would open a window, because DISPLAY is \"127.0.0.1:99\"; should\n"
                "it not open, nothing, as standard input and output are not both terminals.\n"),
            std::string::npos)
      << result.standard_output;
  const testing::ChildResult refused = testing::RunProgram(QUIBEX_BINARY, {"--helpp"}, {});
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.standard_error,
            "quibex: unexpected argument \"--helpp\"; quibex takes --help or --version alone\n");
}

}  // namespace
}  // namespace quibex
