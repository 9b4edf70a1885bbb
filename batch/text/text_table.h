// The pieces of quibex-bench's text tables and CSV lines: columns padded to
// a width, percentages and fixed decimals with "n/a" for a value that does
// not exist, CSV fields quoted where they must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <string_view>

namespace quibex::batch {

// Text tables that fit 80 columns, their numbers fitted to their columns,
// or in full (--wide): every column and every digit.
enum class TableWidth { Fit80, Wide };
// Words: left, of sentences that a page may wrap; a text table does not.
enum class ColumnAlignment { Left, Right, Words };

// A column of a table as Markdown and HTML write it: its title and how its
// cells align.
struct TableColumn {
  std::string_view title;
  ColumnAlignment alignment = ColumnAlignment::Left;
};

// A number of seconds or a rate with the given decimals, for text output.
std::string FixedText(double value, int decimals);

// A rate or a score in at most `characters` characters: with its decimals
// where they fit, else whole, else as the results sheet shows a rate too
// long for its column, in whole thousands with "k", millions with "M",
// thousands of millions with "G" (and on with T, P and E); "n/a" for none.
std::string FittedNumber(const std::optional<double>& value, int decimals,
                         std::size_t characters);

// One way of showing every number of a column, so that a column never
// mixes units: with its decimals where every value fits in `characters`,
// else whole, else all in the smallest of k, M, G, ... in which every one
// fits whole.
struct ColumnScale {
  int decimals = 0;
  double divisor = 1;
  std::string_view suffix;
};
ColumnScale FittedColumnScale(std::span<const std::optional<double>> values, int decimals,
                              std::size_t characters);
// The value as the column shows it; "n/a" for none.
std::string ScaledNumber(const std::optional<double>& value, const ColumnScale& scale);

// A cell of a right-aligned column, padded on the left to its width, and
// never without a blank before it: a text as long as its column or longer
// (a rate of 1e13 and more in full) cannot run into the column before.
inline std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  } else if (!text.empty()) {
    text.insert(0, 1, ' ');
  }
  return text;
}

inline std::string PaddedRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

inline std::string Percent(const std::optional<double>& fraction, int decimals) {
  return fraction ? FixedText(*fraction * 100, decimals) + "%" : std::string("n/a");
}

inline std::string OptionalFixed(const std::optional<double>& value, int decimals) {
  return value ? FixedText(*value, decimals) : std::string("n/a");
}

// A ratio as a multiple: "0.498 ×", "12.4 ×"; three decimals below 10,
// so that a few percent stay visible.
std::string RatioText(double ratio);
// B's rate over A's in words, as a rate and as a time: "0.498 × the
// baseline's rate (takes 2.008 × its time)".
std::string RatesText(double rate_ratio);

// The columns a text table or a line of text takes at most unless --wide.
inline constexpr std::size_t kTextColumns = 80;

// Writes head, then text, and a line end. In 80 columns the text goes on
// over as many lines as it needs, each under its first character and none
// longer than 80 characters (as many as it shows: a UTF-8 sequence is one),
// broken at a blank where one is in reach, else within a word; wide, it
// stays on one line.
void WriteWrappedLine(std::ostream& out, std::string_view head, std::string_view text,
                      TableWidth width);

// The time in UTC as ISO 8601 to the second: "2025-06-01T12:00:00Z".
std::string UtcTimeText(std::int64_t unix_seconds);

// Quoted, its quotes doubled, when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);
// The shortest decimal that reads back the same; empty for none.
std::string CsvNumber(const std::optional<double>& value);

}  // namespace quibex::batch
