// Protects the results sheet byte for byte (box bytes, column layout, "not
// run" rows, the score line that widens for a long score), the closed frame
// of the text form, the file's name and numbering, and that a failed write
// leaves the earlier file in place.
#include "util/results_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bench_state.h"
#include "platform/child_process_support.h"
#include "platform/headless/headless_platform.h"
#include "platform/scratch_directory_support.h"
#include "platform/services.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

// The sheet as a reader sees it, one UTF-8 line per entry.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The same text with every box character as its code page 437 byte.
std::string ToCp437(const std::string& utf8) {
  struct Glyph {
    const char* utf8;
    char cp437;
  };
  const Glyph glyphs[] = {{"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'},
                          {"─", '\xC4'}, {"│", '\xB3'}, {"├", '\xC3'}, {"┤", '\xB4'},
                          {"┬", '\xC2'}, {"┴", '\xC1'}, {"┼", '\xC5'}};
  std::string result;
  for (std::size_t i = 0; i < utf8.size();) {
    bool replaced = false;
    for (const Glyph& glyph : glyphs) {
      const std::string_view sequence(glyph.utf8);
      if (utf8.compare(i, sequence.size(), sequence) == 0) {
        result.push_back(glyph.cp437);
        i += sequence.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) result.push_back(utf8[i++]);
  }
  return result;
}

const std::string kTop = "┌─────────────────────────────────────────┐";
const std::string kHeader = "│ Quibex 3.1          Processor benchmark │";
const std::string kUnderHeader = "├─────────────────────────────┬───────────┤";
const std::string kBetween = "├─────────────────────────────┼───────────┤";
const std::string kBottom = "└─────────────────────────────┴───────────┘";

BenchStateRecord StateFor(RunMode mode) {
  BenchStateRecord state;
  state.RunMode = mode;
  state.DateText.Assign(" 5.03.96");
  state.TimeText.Assign(" 9:05");
  const char* const rates[] = {"  7310336", "  2445658", "   163072",
                               "   537728", "  1263347", "  2366323"};
  for (std::size_t k = 0; k < kTestCount; ++k) state.RateText[k].Assign(rates[k]);
  state.ScoreText.Assign("  3458");
  return state;
}

TEST(ResultsSheetTest, CpuMix) {
  const std::string expected = Lines({
      kTop,
      kHeader,
      kUnderHeader,
      "│ Date                        │   5.03.96 │",
      "│ Time                        │      9:05 │",
      kBetween,
      "│ 16 Bit Integer ops/s        │   7310336 │",
      "│ 32 Bit Integer ops/s        │   2445658 │",
      "│ String Handling ops/s       │    163072 │",
      "│ 48 Bit Floating Point ops/s │   not run │",
      "│ 64 Bit \"Integer\" (FP) ops/s │   not run │",
      "│ 80 Bit Floating Point ops/s │   not run │",
      kBetween,
      "│ CPU-Mix                     │      3458 │",
      kBottom,
  });
  const BenchStateRecord state = StateFor(RunMode::CpuMix);
  EXPECT_EQ(FormatResultsSheet(state, BoxCharset::Utf8), expected);
  const std::string cp437 = FormatResultsSheet(state, BoxCharset::Cp437);
  EXPECT_EQ(cp437, ToCp437(expected));
  EXPECT_EQ(cp437.size(), 675u);
}

TEST(ResultsSheetTest, FpuMixAndOtherModes) {
  const std::string expected = Lines({
      kTop,
      kHeader,
      kUnderHeader,
      "│ Date                        │   5.03.96 │",
      "│ Time                        │      9:05 │",
      kBetween,
      "│ 16 Bit Integer ops/s        │   not run │",
      "│ 32 Bit Integer ops/s        │   not run │",
      "│ String Handling ops/s       │   not run │",
      "│ 48 Bit Floating Point ops/s │    537728 │",
      "│ 64 Bit \"Integer\" (FP) ops/s │   1263347 │",
      "│ 80 Bit Floating Point ops/s │   2366323 │",
      kBetween,
      "│ FPU-Mix                     │      3458 │",
      kBottom,
  });
  EXPECT_EQ(FormatResultsSheet(StateFor(RunMode::FpuMix), BoxCharset::Utf8), expected);
  // Any value other than the full run and CPU-Mix is written as FPU-Mix.
  EXPECT_EQ(FormatResultsSheet(StateFor(RunMode::None), BoxCharset::Utf8), expected);
}

TEST(ResultsSheetTest, FullRunWithLongScoreAndOneDigitDay) {
  struct Case {
    const char* score;
    const char* score_line;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"  2825", "│ Quibex                      │      2825 │", 675},
      // 7 to 9 characters widen the line; nothing is cut to keep the frame.
      {"1234567", "│ Quibex                      │    1234567 │", 676},
      {"123456789", "│ Quibex                      │    123456789 │", 678},
      {"   n/a", "│ Quibex                      │       n/a │", 675},
  };
  for (const Case& c : cases) {
    BenchStateRecord state = StateFor(RunMode::FullRun);
    state.DateText.Assign(" 1.01.00");
    state.TimeText.Assign("23:59");
    state.ScoreText.Assign(c.score);
    const std::string expected = Lines({
        kTop,
        kHeader,
        kUnderHeader,
        "│ Date                        │   1.01.00 │",
        "│ Time                        │     23:59 │",
        kBetween,
        "│ 16 Bit Integer ops/s        │   7310336 │",
        "│ 32 Bit Integer ops/s        │   2445658 │",
        "│ String Handling ops/s       │    163072 │",
        "│ 48 Bit Floating Point ops/s │    537728 │",
        "│ 64 Bit \"Integer\" (FP) ops/s │   1263347 │",
        "│ 80 Bit Floating Point ops/s │   2366323 │",
        kBetween,
        c.score_line,
        kBottom,
    });
    const std::string cp437 = FormatResultsSheet(state, BoxCharset::Cp437);
    EXPECT_EQ(cp437, ToCp437(expected)) << c.score;
    EXPECT_EQ(cp437.size(), c.bytes) << c.score;
  }
}

// The closed frame of quibex-bench's text: every value right-aligned in the
// value column, so a long score keeps the frame that the file's layout
// pushes out, and a value that fits its lead gives the file's own line.
TEST(ResultsSheetTest, ClosedFrameKeepsEveryLineAsWideAsTheOthers) {
  struct Case {
    const char* score;
    const char* date;
    const char* score_line;
  };
  const Case cases[] = {
      {"  2825", " 5.03.96", "│ Quibex                      │      2825 │"},
      {"1234567", " 5.03.96", "│ Quibex                      │   1234567 │"},
      {"123456789", "5.3.96", "│ Quibex                      │ 123456789 │"},
      {"   n/a", " 5.03.96", "│ Quibex                      │       n/a │"},
  };
  for (const Case& c : cases) {
    BenchStateRecord state = StateFor(RunMode::FullRun);
    state.ScoreText.Assign(c.score);
    state.DateText.Assign(c.date);
    const std::string closed = FormatResultsSheet(state, BoxCharset::Utf8, SheetFrame::Closed);
    EXPECT_NE(closed.find(std::string(c.score_line) + "\r\n"), std::string::npos) << closed;
    std::istringstream lines(closed);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      std::size_t characters = 0;
      for (const char byte : line) characters += (byte & 0xC0) != 0x80 ? 1 : 0;
      EXPECT_EQ(characters, 44u) << c.score << ": " << line;  // 43 and the CR
    }
    EXPECT_EQ(count, 15u);
    const std::string file = FormatResultsSheet(state, BoxCharset::Utf8);
    if (std::string_view(c.score).size() <= 6) {
      EXPECT_EQ(closed, file) << c.score;
    } else {
      EXPECT_EQ(file.find(c.score_line), std::string::npos) << file;
    }
  }
}

TEST(ResultsSheetTest, ShortDateAndTimeTextsArePaddedInFront) {
  BenchStateRecord state = StateFor(RunMode::CpuMix);
  state.DateText.Assign("5.3.96");
  state.TimeText.Assign("9:5");
  const std::string sheet = FormatResultsSheet(state, BoxCharset::Utf8);
  EXPECT_NE(sheet.find("│ Date                        │    5.3.96 │\r\n"), std::string::npos);
  EXPECT_NE(sheet.find("│ Time                        │       9:5 │\r\n"), std::string::npos);
}

TEST(ResultsFileNameTest, TwoDigits) {
  struct Case {
    std::uint8_t counter;
    const char* name;
  };
  const Case cases[] = {{0, "quibex00.res"},
                        {1, "quibex01.res"},
                        {7, "quibex07.res"},
                        {42, "quibex42.res"},
                        {99, "quibex99.res"}};
  for (const Case& c : cases) EXPECT_EQ(ResultsFileName(c.counter).view(), c.name);
}

class ResultsFileTest : public ::testing::Test {
 protected:
  HeadlessOptions Options() const {
    HeadlessOptions options;
    options.file_directory = directory_.path().string();
    return options;
  }
  std::string Read(const std::string& name) const { return directory_.Read(name); }
  std::vector<std::string> Files() const { return directory_.Entries(); }

  testing::ScratchDirectory directory_{"results"};
};

TEST_F(ResultsFileTest, CounterAdvancesFirstAndWraps) {
  HeadlessPlatform platform(Options());
  ScopedPlatform scope(platform);
  const BenchStateRecord saved = BenchState;
  struct Case {
    std::uint8_t before;
    std::uint8_t after;
    const char* name;
  };
  const Case cases[] = {{0, 1, "quibex01.res"},
                        {1, 2, "quibex02.res"},
                        {98, 99, "quibex99.res"},
                        {99, 0, "quibex00.res"}};
  for (const Case& c : cases) {
    BenchState = StateFor(RunMode::CpuMix);
    BenchState.FileCounter = c.before;
    WriteResultsFile();
    EXPECT_EQ(BenchState.FileCounter, c.after);
    EXPECT_EQ(Read(c.name), FormatResultsSheet(BenchState, BoxCharset::Cp437)) << c.name;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"quibex00.res", "quibex01.res", "quibex02.res",
                                               "quibex99.res"}));
  EXPECT_EQ(FileFailureCount(), 0u);
  BenchState = saved;
}

// The last files of a program start that completes 101 runs: the counter
// goes on from file to file across the wrap, and number 01 comes again.
TEST_F(ResultsFileTest, SuccessiveFilesGoOnFrom99To00And01) {
  HeadlessPlatform platform(Options());
  ScopedPlatform scope(platform);
  const BenchStateRecord saved = BenchState;
  BenchState = StateFor(RunMode::CpuMix);
  BenchState.FileCounter = 98;
  for (const char* name : {"quibex99.res", "quibex00.res", "quibex01.res"}) {
    WriteResultsFile();
    EXPECT_EQ(ResultsFileName(BenchState.FileCounter).view(), name);
    EXPECT_EQ(Read(name), FormatResultsSheet(BenchState, BoxCharset::Cp437)) << name;
  }
  EXPECT_EQ(BenchState.FileCounter, 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"quibex00.res", "quibex01.res", "quibex99.res"}));
  BenchState = saved;
}

TEST_F(ResultsFileTest, ReplacesAnEarlierFileOfTheSameNumber) {
  HeadlessPlatform platform(Options());
  ScopedPlatform scope(platform);
  const BenchStateRecord saved = BenchState;
  {
    std::ofstream(directory_.path() / "quibex01.res")
        << "an earlier sheet, longer than the new one" << std::string(900, 'x');
  }
  BenchState = StateFor(RunMode::FpuMix);
  WriteResultsFile();
  EXPECT_EQ(Read("quibex01.res"), FormatResultsSheet(BenchState, BoxCharset::Cp437));
  EXPECT_EQ(Files(), (std::vector<std::string>{"quibex01.res"}));
  BenchState = saved;
}

TEST_F(ResultsFileTest, AFailedWriteKeepsTheEarlierFileAndIsRemembered) {
  const std::string earlier = "the sheet of an earlier start";
  { std::ofstream(directory_.path() / "quibex01.res") << earlier; }
  HeadlessOptions options = Options();
  options.write_fault = FileWriteFault{300, ENOSPC};
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  const BenchStateRecord saved = BenchState;
  BenchState = StateFor(RunMode::CpuMix);
  WriteResultsFile();
  EXPECT_EQ(BenchState.FileCounter, 1);
  EXPECT_EQ(Read("quibex01.res"), earlier);
  EXPECT_EQ(Files(), (std::vector<std::string>{"quibex01.res"})) << "no partial file is left";
  ASSERT_EQ(FileFailureCount(), 1u);
  EXPECT_EQ(FileFailureAt(0).name.view(), "quibex01.res");
  BenchState = saved;
}

TEST_F(ResultsFileTest, AMissingDirectoryGetsNoFile) {
  HeadlessOptions options = Options();
  options.file_directory = (directory_.path() / "missing").string();
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  const BenchStateRecord saved = BenchState;
  BenchState = StateFor(RunMode::FullRun);
  WriteResultsFile();
  EXPECT_EQ(BenchState.FileCounter, 1);
  EXPECT_TRUE(Files().empty());
  ASSERT_EQ(FileFailureCount(), 1u);
  EXPECT_EQ(FileFailureAt(0).name.view(), "quibex01.res");
  BenchState = saved;
}

TEST_F(ResultsFileTest, AReadOnlyDirectoryGetsNoFile) {
  // Writable for the child's user until made read-only here.
  fs::permissions(directory_.path(), fs::perms::all);
  fs::permissions(directory_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  // As an ordinary user: root would write into the read-only directory.
  const testing::ChildResult child = testing::RunInChild([this] {
    testing::DropRootPrivileges();
    HeadlessPlatform platform(Options());
    ScopedPlatform scope(platform);
    BenchState = StateFor(RunMode::CpuMix);
    BenchState.FileCounter = 4;
    WriteResultsFile();
    std::printf("%d %zu %s\n", BenchState.FileCounter, FileFailureCount(),
                FileFailureCount() == 1 ? std::string(FileFailureAt(0).name.view()).c_str() : "-");
  });
  fs::permissions(directory_.path(), fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0) << child.standard_error;
  EXPECT_EQ(child.standard_output, "5 1 quibex05.res\n") << "the counter moves all the same";
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace quibex
