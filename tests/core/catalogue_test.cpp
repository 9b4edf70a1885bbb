// Protects the table of runs: a word finds its run only when it is the
// run's name exactly, the lists that messages print, and a mode that names
// no run, which must read FPU-Mix's row and never past the table.
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quibex {
namespace {

TEST(RunTableTest, AWordFindsItsRunOnlyWhenExact) {
  struct Case {
    std::string_view RunEntry::*column;
    std::string_view word;
    std::optional<RunMode> run;
  };
  const Case cases[] = {
      {&RunEntry::option_word, "full", RunMode::FullRun},
      {&RunEntry::option_word, "cpu", RunMode::CpuMix},
      {&RunEntry::json_name, "fpu", RunMode::FpuMix},
      {&RunEntry::label, "Quibex", RunMode::FullRun},
      {&RunEntry::chart_title, "full run", RunMode::FullRun},
      {&RunEntry::option_word, "Full", std::nullopt},
      {&RunEntry::option_word, "ful", std::nullopt},
      {&RunEntry::option_word, "full ", std::nullopt},
      {&RunEntry::option_word, "", std::nullopt},
      // A word of one column is not looked for in another.
      {&RunEntry::option_word, "CPU-Mix", std::nullopt},
      {&RunEntry::label, "cpu", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindRun(c.column, c.word), c.run) << "'" << c.word << "'";
  }
}

TEST(RunTableTest, ListsJoinTheLastTwoNamesApart) {
  EXPECT_EQ(ListRunNames(&RunEntry::option_word, ", ", " or "), "full, cpu or fpu");
  EXPECT_EQ(ListRunNames(&RunEntry::label, "|", "|"), "Quibex|CPU-Mix|FPU-Mix");
}

TEST(RunTableTest, AModeThatNamesNoRunCountsAsFpuMix) {
  for (const RunMode mode : {RunMode::None, static_cast<RunMode>(4), static_cast<RunMode>(255)}) {
    EXPECT_EQ(RunEntryOf(mode).mode, RunMode::FpuMix) << static_cast<int>(mode);
    EXPECT_EQ(RunLabel(mode), "FPU-Mix") << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace quibex
