// Protects the text forms every table and message shares: a count with its
// noun in the form the count takes, arguments shown as shell words that a
// hostile one cannot break, text cut to a column by what it shows, numbers
// fitted to their column as the results sheet fits a rate, and lines
// wrapped to 80 columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {
namespace {

TEST(TextFormsTest, ACountTakesTheFormOfItsNoun) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 repetitions"}, {1, "1 repetition"}, {2, "2 repetitions"}, {-1, "-1 repetitions"}};
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(CountText(count, "repetition", "repetitions"), text);
  }
}

TEST(TextFormsTest, ArgumentsAsShellWords) {
  struct Case {
    std::vector<std::string> arguments;
    std::string words;
  };
  const Case cases[] = {
      {{"quibex-bench", "--run", "cpu", "--output=a/b_c.json"},
       "quibex-bench --run cpu --output=a/b_c.json"},
      {{"--chart", "my chart.svg", ""}, "--chart 'my chart.svg' ''"},
      {{"it's"}, "'it'\\''s'"},
      {{"a\nb", "\x1b[2J", "\xff"}, "'a\\x0ab' '\\x1b[2J' '\\xff'"},
      {{"$HOME;rm *"}, "'$HOME;rm *'"},
      {{"caf\xc3\xa9"}, "'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellWordsText(c.arguments), c.words) << c.words;
}

TEST(TextFormsTest, TextCutToAColumnByWhatItShows) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string shown;
  };
  const Case cases[] = {
      {"fixture-host", 12, "fixture-host"},
      {"build-runner-17.example.org", 10, "build-r..."},
      {"\x1b[31mred", 8, "\\x1b[..."},
      {"caf\xc3\xa9-caf\xc3\xa9", 8, "caf\xc3\xa9-..."},
  };
  for (const Case& c : cases) {
    const std::string shown = EscapedTextWithin(c.text, c.columns);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(ShownCharacters(shown), c.columns) << shown;
  }
  EXPECT_EQ(ShownCharacters("caf\xc3\xa9"), 4u);
}

TEST(TextFormsTest, NumbersFittedToTheirColumn) {
  struct Case {
    std::optional<double> value;
    int decimals;
    std::size_t characters;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, 0, 10, "n/a"},
      {557190244, 0, 10, "557190244"},
      {1720959008, 0, 10, "1720959008"},
      {18275840000, 0, 10, "18275840k"},
      {1.8275840e11, 0, 10, "182758400k"},
      {1.8275840e12, 0, 10, "1827584M"},
      {1.8275840e13, 0, 10, "18275840M"},
      {1.8275840e15, 0, 10, "1827584G"},
      {1.8275840e19, 0, 10, "18275840T"},
      {411438.13, 2, 10, "411438.13"},
      {7727952.00, 2, 10, "7727952.00"},
      {77279520.75, 2, 10, "77279521"},
      {2.32389, 5, 10, "2.32389"},
      {9.5e9, 0, 10, "9500000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittedNumber(c.value, c.decimals, c.characters), c.text) << c.text;
  }
}

TEST(TextFormsTest, LinesWrapToEightyColumnsUnderTheirFirstCharacter) {
  struct Case {
    std::string head;
    std::string text;
    TableWidth width;
    std::string lines;
  };
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  const Case cases[] = {
      {"host:   ", "short", TableWidth::Fit80, "host:   short\n"},
      {"list: ", words + " " + words, TableWidth::Fit80,
       "list: one two three four five six seven eight nine ten eleven twelve one two\n"
       "      three four five six seven eight nine ten eleven twelve\n"},
      {"list: ", words + " " + words, TableWidth::Wide, "list: " + words + " " + words + "\n"},
      {"", std::string(100, 'x'), TableWidth::Fit80,
       std::string(80, 'x') + "\n" + std::string(20, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    WriteWrappedLine(out, c.head, c.text, c.width);
    EXPECT_EQ(out.str(), c.lines);
  }
}

}  // namespace
}  // namespace quibex::batch
