// Protects the console, clock and runtime services: decimal formatting, the
// bounded key buffer and quit request, the floating-point-unit indicator,
// the console attribute, and text files that are replaced only when complete.
#include "platform/services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/graphics/graph.h"
#include "platform/headless/headless_platform.h"
#include "platform/scratch_directory_support.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

TEST(FormatIntegerTest, DigitsSignWidthAndCapacity) {
  struct Case {
    std::int32_t value;
    int width;
    int capacity;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 9, "0"},
      {7, 0, 2, "7"},
      {42, 5, 9, "   42"},
      {-42, 5, 9, "  -42"},
      {1996, 0, 4, "1996"},
      {1996, 0, 2, "19"},
      {-2147483647 - 1, 0, 255, "-2147483648"},
      {2147483647, 12, 255, "  2147483647"},
      {123, 2, 9, "123"},
      {5, 9, 3, "   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatInteger(c.value, c.width, c.capacity).view(), c.expected)
        << c.value << " width " << c.width << " capacity " << c.capacity;
  }
}

TEST(FormatRealTest, RoundsHalfAwayAndAligns) {
  struct Case {
    long double value;
    int width;
    int decimals;
    int capacity;
    const char* expected;
  };
  const Case cases[] = {
      {2.5L, 6, 0, 9, "     3"},
      {0.4L, 6, 0, 9, "     0"},
      {-0.5L, 6, 0, 9, "    -1"},
      {-0.4L, 6, 0, 9, "     0"},  // rounds to zero: no sign
      {-0.0L, 3, 0, 9, "  0"},
      {1234567.4L, 6, 0, 9, "1234567"},
      {3458.04L, 6, 0, 9, "  3458"},
      {7310336.0L, 9, 0, 9, "  7310336"},
      {12.5L, 9, 0, 9, "       13"},
      {-12.5L, 9, 0, 9, "      -13"},
      {1.0e12L, 6, 0, 9, "100000000"},  // cut to the capacity
      {999999999.5L, 0, 0, 255, "1000000000"},
      {std::ldexp(1.0L, 70), 0, 0, 255, "1180591620717411303424"},  // beyond 64-bit integers
      {3.14159L, 0, 2, 9, "3.14"},
      {-2.675L, 7, 1, 9, "   -2.7"},
      {0.05L, 0, 3, 9, "0.050"},
      {0.25L, 0, 1, 9, "0.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.width, c.decimals, c.capacity).view(), c.expected)
        << static_cast<double>(c.value);
  }
}

TEST(FormatRealTest, LeavesTheControlWordAndNoFlags) {
  const std::uint16_t before = []() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
  }();
  FormatReal(1.0e30L, 6, 0, 9);
  FormatReal(std::numeric_limits<long double>::infinity(), 6, 0, 9);
  std::uint16_t after = 0, status = 0;
  asm volatile("fnstcw %0" : "=m"(after));
  asm volatile("fnstsw %0" : "=m"(status));
  EXPECT_EQ(after, before);
  EXPECT_EQ(status & 0x3F, 0);
}

class HeadlessServicesTest : public ::testing::Test {
 protected:
  explicit HeadlessServicesTest(HeadlessOptions options = {}) : platform_(std::move(options)) {}
  HeadlessPlatform platform_;
  ScopedPlatform scope_{platform_};
};

TEST(KeyBufferTest, ExtendedKeysComeAsZeroThenScanCode) {
  KeyBuffer buffer;
  buffer.Push(KeyCode::Ordinary('a'));
  buffer.Push(KeyCode::Extended(kScanF1));
  buffer.Push(KeyCode::Ordinary(kKeyEscape));
  std::vector<int> read;
  while (buffer.CharacterWaiting()) read.push_back(buffer.ReadCharacter());
  EXPECT_EQ(read, (std::vector<int>{'a', 0, 0x3B, 27}));
}

TEST(KeyBufferTest, AFloodIsHeldByTheBoundAndTheExcessDropped) {
  KeyBuffer buffer;
  int accepted = 0;
  for (int i = 0; i < 1000; ++i) accepted += buffer.Push(KeyCode::Ordinary('x')) ? 1 : 0;
  EXPECT_EQ(accepted, static_cast<int>(KeyBuffer::kCapacity));
  EXPECT_EQ(buffer.KeysHeld(), KeyBuffer::kCapacity);
  buffer.ReadCharacter();
  EXPECT_TRUE(buffer.Push(KeyCode::Ordinary('y')));  // room again after a read
}

TEST(KeyCodesTest, AltLetterScanCodes) {
  EXPECT_EQ(AltLetterScanCode('v'), kScanAltV);
  EXPECT_EQ(AltLetterScanCode('V'), kScanAltV);
  EXPECT_EQ(AltLetterScanCode('q'), 0x10);
  EXPECT_EQ(AltLetterScanCode('m'), 0x32);
  EXPECT_EQ(AltLetterScanCode('1'), 0);
}

TEST_F(HeadlessServicesTest, QuitRequestQueuesEscapeAndStaysSet) {
  std::string reason;
  ASSERT_TRUE(OpenDisplayBackend(&reason));
  platform_.AddKey(platform_.NowMicroseconds(), KeyCode::Ordinary('a'));
  RequestQuit();
  EXPECT_EQ(ReadConsoleKey(), 'a');
  EXPECT_EQ(ReadConsoleKey(), kKeyEscape);  // the queued Escape
  EXPECT_FALSE(ConsoleKeyWaiting());
  EXPECT_EQ(ReadConsoleKey(), kKeyEscape);  // and at once from the empty buffer
  EXPECT_EQ(ReadConsoleKey(), kKeyEscape);
}

TEST_F(HeadlessServicesTest, KeysArriveWithTheScriptedClock) {
  std::string reason;
  ASSERT_TRUE(OpenDisplayBackend(&reason));
  const std::int64_t start = platform_.NowMicroseconds();
  platform_.AddKey(start + 500000, KeyCode::Extended(kScanF2));
  EXPECT_FALSE(ConsoleKeyWaiting());
  WaitMilliseconds(400);
  EXPECT_FALSE(ConsoleKeyWaiting());
  WaitMilliseconds(100);
  EXPECT_TRUE(ConsoleKeyWaiting());
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_TRUE(ConsoleKeyWaiting());  // the scan code still waits
  EXPECT_EQ(ReadConsoleKey(), kScanF2);
  // A read with nothing waiting moves the clock to the next key.
  platform_.AddKey(start + 2000000, KeyCode::Ordinary('z'));
  EXPECT_EQ(ReadConsoleKey(), 'z');
  EXPECT_EQ(platform_.NowMicroseconds(), start + 2000000);
}

TEST(FpuIndicatorTest, TheVariable87DecidesWhenSet) {
  struct Case {
    std::optional<std::string> value;
    bool present;
  };
  const Case cases[] = {{std::nullopt, true}, {"Y", true},  {"y", true}, {"yes", true},
                        {"N", false},         {"n", false}, {"", false}, {"1", false}};
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.fpu_variable = c.value;
    HeadlessPlatform platform(options);
    ScopedPlatform scope(platform);
    EXPECT_EQ(FpuIndicator() != 0, c.present) << c.value.value_or("(unset)");
  }
}

TEST(ConsoleAttributeTest, BoldOnlyOnATerminal) {
  for (bool terminal : {true, false}) {
    HeadlessOptions options;
    options.console_is_terminal = terminal;
    HeadlessPlatform platform(options);
    ScopedPlatform scope(platform);
    BrightText();
    WriteConsoleText("Quibex");
    WriteConsoleLine();
    NormalText();
    EXPECT_EQ(platform.ConsoleOutput(), terminal ? "\x1b[1mQuibex\r\n\x1b[0m" : "Quibex\r\n");
  }
}

// Text files in a scratch directory of their own.
class TextFileTest : public ::testing::Test {
 protected:
  void Write(HeadlessPlatform& platform, const std::string& name, const std::string& text) {
    ScopedPlatform scope(platform);
    WriteInstalled(name, text);
  }

  // Writes on the platform already installed, so that failures accumulate.
  void WriteInstalled(const std::string& name, const std::string& text) {
    TextFile* file = CreateTextFile(name);
    WriteText(file, text);
    WriteLine(file);
    CloseTextFile(file);
    failures_.clear();
    for (std::size_t i = 0; i < FileFailureCount(); ++i) {
      failures_.push_back(std::string(FileFailureAt(i).name.view()) + ": " +
                          std::string(FileFailureAt(i).reason.view()));
    }
  }

  HeadlessOptions Options() const {
    HeadlessOptions options;
    options.file_directory = directory_.path().string();
    return options;
  }

  std::string Read(const fs::path& path) const { return directory_.Read(path.filename().string()); }
  // Every entry of the directory, to see that no temporary file is left.
  std::vector<std::string> Entries() const { return directory_.Entries(); }

  testing::ScratchDirectory directory_{"files"};
  std::vector<std::string> failures_;
};

TEST_F(TextFileTest, WritesTheBytesUnchangedWithCrLf) {
  HeadlessPlatform platform(Options());
  Write(platform, "quibex01.res", "\xDA\xC4\xBF ok");
  EXPECT_EQ(Read(directory_.path() / "quibex01.res"), "\xDA\xC4\xBF ok\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"quibex01.res"});
  EXPECT_TRUE(failures_.empty());
  struct stat info {};
  ASSERT_EQ(::stat((directory_.path() / "quibex01.res").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "as readable as a file the user creates";
}

TEST_F(TextFileTest, ReplacesAnEarlierFileOfTheSameName) {
  HeadlessPlatform platform(Options());
  Write(platform, "quibex01.res", "first, and longer than the second");
  Write(platform, "quibex01.res", "second");
  EXPECT_EQ(Read(directory_.path() / "quibex01.res"), "second\r\n");
}

TEST_F(TextFileTest, ASymbolicLinkIsReplacedNotFollowed) {
  const fs::path target = directory_.path() / "precious.txt";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, directory_.path() / "quibex02.res");
  HeadlessPlatform platform(Options());
  Write(platform, "quibex02.res", "sheet");
  EXPECT_EQ(Read(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(directory_.path() / "quibex02.res"));
  EXPECT_EQ(Read(directory_.path() / "quibex02.res"), "sheet\r\n");
}

TEST_F(TextFileTest, ADirectoryOfThatNameIsLeftAloneAndTheFailureRecorded) {
  fs::create_directories(directory_.path() / "quibex03.res" / "inside");
  HeadlessPlatform platform(Options());
  Write(platform, "quibex03.res", "sheet");
  EXPECT_TRUE(fs::is_directory(directory_.path() / "quibex03.res" / "inside"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"quibex03.res"});
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].rfind("quibex03.res: cannot replace: ", 0), 0u) << failures_[0];
}

TEST_F(TextFileTest, AWriteThatFailsPartWayLeavesTheEarlierFileIntact) {
  {
    HeadlessPlatform platform(Options());
    Write(platform, "quibex04.res", "the earlier sheet");
  }
  HeadlessOptions options = Options();
  options.write_fault = FileWriteFault{10, ENOSPC};
  HeadlessPlatform platform(options);
  Write(platform, "quibex04.res", std::string(675, 'x'));
  EXPECT_EQ(Read(directory_.path() / "quibex04.res"), "the earlier sheet\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"quibex04.res"}) << "no temporary file left";
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "quibex04.res: cannot write: " + std::string(std::strerror(ENOSPC)));
}

// The exit banner names the files that are missing at the end, so a file
// written after it had failed is no longer named; another one still is.
TEST_F(TextFileTest, ALaterSuccessClearsTheFailureOfThatName) {
  HeadlessOptions options = Options();
  options.write_fault = FileWriteFault{10, ENOSPC};
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  WriteInstalled("quibex01.res", std::string(100, 'x'));
  WriteInstalled("quibex02.res", std::string(100, 'x'));
  ASSERT_EQ(failures_.size(), 2u);
  platform.SetWriteFault(std::nullopt);
  WriteInstalled("quibex01.res", "sheet");
  EXPECT_EQ(Read(directory_.path() / "quibex01.res"), "sheet\r\n");
  EXPECT_EQ(failures_, std::vector<std::string>{"quibex02.res: cannot write: " +
                                                std::string(std::strerror(ENOSPC))});
}

TEST_F(TextFileTest, ADirectoryWhereNothingCanBeCreatedIsRecorded) {
  // Neither a missing directory nor /proc takes a new file, even for root.
  for (const char* directory : {"/nonexistent-quibex-directory", "/proc"}) {
    HeadlessOptions options;
    options.file_directory = directory;
    HeadlessPlatform platform(options);
    Write(platform, "quibex05.res", "sheet");
    ASSERT_EQ(failures_.size(), 1u) << directory;
    EXPECT_EQ(failures_[0].rfind("quibex05.res: cannot create: ", 0), 0u) << failures_[0];
  }
}

}  // namespace
}  // namespace quibex

namespace quibex {
namespace {

// Drawing only marks the frame changed; the services that read a key, wait
// or read the clock present it first, once, and nothing else does.
TEST(PresentingTest, PendingDrawingIsPresentedBeforeKeysWaitsAndClockReadings) {
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  std::int16_t driver = kDriverVga, mode = kModeVgaHigh;
  initgraph(driver, mode, "");
  ASSERT_EQ(graphresult(), kGraphOk);
  const int at_start = platform.PresentCount();

  struct Step {
    const char* service;
    void (*call)();
  };
  const Step steps[] = {
      {"ReadSteadyClockTime", [] { ReadSteadyClockTime(); }},
      {"ReadClockTime", [] { ReadClockTime(); }},
      {"ReadClockDate", [] { ReadClockDate(); }},
      {"WaitMilliseconds", [] { WaitMilliseconds(5); }},
      {"ConsoleKeyWaiting", [] { ConsoleKeyWaiting(); }},
  };
  int expected = at_start;
  int colour = 1;
  for (const Step& step : steps) {
    setfillstyle(1, colour);
    bar(10, 10, 20, 20);
    EXPECT_EQ(platform.PresentCount(), expected) << "drawing alone presents nothing";
    step.call();
    EXPECT_EQ(platform.PresentCount(), ++expected) << step.service;
    EXPECT_EQ(platform.LastPresented().At(15, 15), colour) << step.service;
    step.call();
    EXPECT_EQ(platform.PresentCount(), expected)
        << step.service << ": nothing new, nothing presented";
    ++colour;
  }
  // A key read presents too, before it waits.
  platform.AddKey(platform.NowMicroseconds() + 1000, KeyCode::Ordinary('k'));
  bar(30, 30, 40, 40);
  EXPECT_EQ(ReadConsoleKey(), 'k');
  EXPECT_EQ(platform.PresentCount(), expected + 1);
  closegraph();
}

}  // namespace
}  // namespace quibex

namespace quibex {
namespace {

TEST(PollTimeoutTest, RoundsUpSoNoWaitSpinsShortOfItsDeadline) {
  struct Case {
    std::int64_t deadline_ns;
    std::int64_t now_ns;
    int expected;
  };
  const Case cases[] = {
      {kNoDeadline, 5, -1},          {1000, 1000, 0},       {1000, 2000, 0},
      {1000001, 1000000, 1},         {3000000, 1000000, 2}, {2500000, 1000000, 2},
      {INT64_MAX - 1, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PollTimeoutMilliseconds(c.deadline_ns, c.now_ns), c.expected)
        << c.deadline_ns << " at " << c.now_ns;
  }
}

// A wait goes through the display (or the platform with none open) to its
// deadline; keys that come meanwhile stay in the buffer, and a quit request
// ends it at once. In scripted time "at once" is the moment of the request.
TEST(WaitTest, AQuitRequestEndsAThreeSecondWaitAtOnce) {
  for (bool display_open : {true, false}) {
    HeadlessOptions options;
    options.quit_request_at_us = options.start_time_us + 20000;
    HeadlessPlatform platform(options);
    ScopedPlatform scope(platform);
    if (display_open) {
      ASSERT_TRUE(OpenDisplayBackend(nullptr));
    }
    const std::int64_t start = platform.NowMicroseconds();
    WaitMilliseconds(3000);
    EXPECT_TRUE(QuitRequested()) << display_open;
    EXPECT_LE(platform.NowMicroseconds() - start, 50000) << display_open;
    EXPECT_EQ(platform.Waits(), std::vector<std::uint16_t>{3000}) << display_open;
    EXPECT_EQ(ReadConsoleKey(), kKeyEscape) << display_open;
    const std::int64_t after = platform.NowMicroseconds();
    WaitMilliseconds(1000);
    EXPECT_EQ(platform.NowMicroseconds(), after) << display_open << ": no wait after a quit";
  }
}

TEST(WaitTest, KeysDuringAWaitStayInTheBufferAndTheWaitGoesOn) {
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  ASSERT_TRUE(OpenDisplayBackend(nullptr));
  const std::int64_t start = platform.NowMicroseconds();
  platform.AddKey(start + 1000000, KeyCode::Ordinary('a'));
  platform.AddKey(start + 2000000, KeyCode::Extended(kScanF2));
  WaitMilliseconds(3000);
  EXPECT_EQ(platform.NowMicroseconds(), start + 3000000);
  EXPECT_EQ(platform.Waits(), std::vector<std::uint16_t>{3000}) << "one wait, however many calls";
  EXPECT_EQ(ReadConsoleKey(), 'a');
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(ReadConsoleKey(), kScanF2);
  EXPECT_FALSE(QuitRequested());
}

}  // namespace
}  // namespace quibex
