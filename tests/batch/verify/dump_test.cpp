// Protects the --dump listing: its documented line forms, every kernel's
// data and seeds in run order, and the same text whatever state the
// generator was left in.
#include "batch/verify/dump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kernels/generator.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class DumpTest : public testing::ProgramControlWordTest {};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, std::size_t from, std::size_t to,
             const std::string& line) {
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    if (lines[i] == line) return true;
  }
  return false;
}

std::string DumpText() {
  std::ostringstream out;
  WriteKernelDump(out);
  return out.str();
}

TEST_F(DumpTest, EveryKernelInRunOrderWithItsDataSeedsAndResults) {
  RandomSeed = 12345;  // the dump sets the seed itself, as a full run does
  const std::string text = DumpText();
  EXPECT_EQ(text, DumpText());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 641u);
  EXPECT_EQ(lines[0], "quibex-bench dump 1");

  struct Section {
    std::size_t first_line;  // "kernel NAME"
    std::size_t line_count;
    std::string name;
    std::string seed_before;
    std::string seed_after;
    std::vector<std::string> samples;  // lines that must be in the section
  };
  const Section sections[] = {
      {1,
       100,
       "Int16Ops",
       "42",
       "2833021866",
       {"operand 1 -10418", "operand 64 -10734", "result 1 -3688", "result 25 12", "result 32 0"}},
      {101,
       100,
       "Int32Ops",
       "2833021866",
       "3290560298",
       {"operand 2 56375", "operand 63 29034", "result 17 -456429192", "result 32 -1"}},
      {201,
       140,
       "StringOps",
       "3290560298",
       "1621136294",
       {"text 1 16 D0EF9CBB21B665E776E5A4943343F2B8", "param 1 8", "param 40 16",
        "after-passes 12740 text 25 0 -"}},
      {341,
       100,
       "Real48Ops",
       "42",
       "2833021866",
       {"operand 1 917B5DDFC19F", "operand 2 915540ABC609", "operand 63 910933491580",
        "operand 64 913A957EA3A1", "result 25 8058584B4021", "result 32 80B7B700DB4A"}},
      {441,
       100,
       "Comp64Ops",
       "2833021866",
       "3290560298",
       {"operand 1 -2147473055", "operand 3 -54144", "operand 64 24588", "result 25 50360",
        "result 32 -1"}},
      {541,
       100,
       "Ext80Ops",
       "3290560298",
       "3218109098",
       {"operand 1 C01CD1F04843B689F800", "operand 64 C01BFDEA138482F89000",
        "result 25 BFFCED09DB68DB4D5576", "result 32 3FFFEECCD134B6D5D24A"}},
  };
  for (const Section& s : sections) {
    const std::size_t end = s.first_line + s.line_count;
    EXPECT_EQ(lines[s.first_line], "kernel " + s.name);
    EXPECT_EQ(lines[s.first_line + 1], "seed-before-fill " + s.seed_before);
    EXPECT_EQ(lines[end - 1], "end " + s.name);
    EXPECT_TRUE(HasLine(lines, s.first_line, end, "seed-after-fill " + s.seed_after)) << s.name;
    for (const std::string& sample : s.samples) {
      EXPECT_TRUE(HasLine(lines, s.first_line, end, sample)) << s.name << ": " << sample;
    }
  }
  // The string kernel lists its changed texts after one pass and after all.
  std::size_t after_one = 0;
  std::size_t after_all = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("after-passes 1 text ")) ++after_one;
    if (line.starts_with("after-passes 12740 text ")) ++after_all;
  }
  EXPECT_EQ(after_one, 24u);
  EXPECT_EQ(after_all, 24u);
  // Lengths come with their characters: two hexadecimal digits each.
  for (const std::string& line : lines) {
    if (!line.starts_with("text ") && !line.starts_with("after-passes ")) continue;
    std::istringstream fields(line);
    std::string word, number, length, hex;
    fields >> word;
    if (word == "after-passes") fields >> number >> word;
    fields >> number >> length >> hex;
    const std::size_t expected_digits = std::stoul(length) * 2;
    EXPECT_EQ(hex == "-" ? 0 : hex.size(), expected_digits) << line;
  }
  // Text 48 follows "kernel" and "seed-before-fill" and texts 1 to 47.
  EXPECT_TRUE(lines[201 + 2 + 47].starts_with("text 48 31 ")) << lines[201 + 2 + 47];
}

}  // namespace
}  // namespace quibex::batch
