// The pieces of quibex-bench's text tables and CSV lines: columns padded to
// a width, percentages and fixed decimals with "n/a" for a value that does
// not exist, CSV fields quoted where they must be.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quibex::batch {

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

inline std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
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

// Quoted, its quotes doubled, when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);
// The shortest decimal that reads back the same; empty for none.
std::string CsvNumber(const std::optional<double>& value);

}  // namespace quibex::batch
