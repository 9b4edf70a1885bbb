// Text table and CSV pieces.
#include "batch/text/text_table.h"

#include <charconv>
#include <cmath>

#include "batch/text/json.h"

namespace quibex::batch {

std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "n/a";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "n/a";
  return std::string(buffer, end);
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field.push_back('"');
    field.push_back(c);
  }
  field.push_back('"');
  return field;
}

std::string CsvNumber(const std::optional<double>& value) {
  return value ? JsonNumber(*value) : std::string();
}

}  // namespace quibex::batch
