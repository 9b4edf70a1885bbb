// Text table and CSV pieces.
#include "batch/text/text_table.h"

#include <charconv>
#include <cmath>
#include <ctime>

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

std::string FittedNumber(const std::optional<double>& value, int decimals,
                         std::size_t characters) {
  if (!value) return "n/a";
  std::string text = FixedText(*value, decimals);
  if (text.size() <= characters) return text;
  text = FixedText(*value, 0);
  if (text.size() <= characters) return text;
  double scaled = *value;
  for (const char suffix : {'k', 'M', 'G', 'T', 'P', 'E'}) {
    scaled /= 1000;
    text = FixedText(scaled, 0) + suffix;
    if (text.size() <= characters) return text;
  }
  return text;
}

std::string UtcTimeText(std::int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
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
