// Text table and CSV pieces.
#include "batch/text/text_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "batch/text/json.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "n/a";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "n/a";
  return std::string(buffer, end);
}

std::string RatioText(double ratio) {
  return FixedText(ratio, std::fabs(ratio) < 10 ? 3 : 1) + " \u00d7";
}

std::string RatesText(double rate_ratio) {
  return RatioText(rate_ratio) + " the baseline's rate (takes " + RatioText(1.0 / rate_ratio) +
         " its time)";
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

ColumnScale FittedColumnScale(std::span<const std::optional<double>> values, int decimals,
                              std::size_t characters) {
  const auto fits = [&](const ColumnScale& scale) {
    return std::all_of(values.begin(), values.end(), [&](const std::optional<double>& value) {
      return ScaledNumber(value, scale).size() <= characters;
    });
  };
  ColumnScale scale{decimals, 1, ""};
  if (fits(scale)) return scale;
  scale.decimals = 0;
  if (fits(scale)) return scale;
  for (const std::string_view suffix : {"k", "M", "G", "T", "P", "E"}) {
    scale.divisor *= 1000;
    scale.suffix = suffix;
    if (fits(scale)) return scale;
  }
  return scale;
}

std::string ScaledNumber(const std::optional<double>& value, const ColumnScale& scale) {
  if (!value) return "n/a";
  return FixedText(*value / scale.divisor, scale.decimals) + std::string(scale.suffix);
}

void WriteWrappedLine(std::ostream& out, std::string_view head, std::string_view text,
                      TableWidth width) {
  out << head;
  const std::size_t indent = ShownCharacters(head);
  // A head that leaves less than this gets its text on lines of their own.
  constexpr std::size_t kLeastRoom = 20;
  const std::size_t room = indent + kLeastRoom <= kTextColumns ? kTextColumns - indent : kLeastRoom;
  if (width == TableWidth::Wide) {
    out << text << '\n';
    return;
  }
  const auto starts_character = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  bool first = true;
  while (true) {
    // The byte where room characters end, and the last blank within them.
    std::size_t end = 0;
    std::size_t characters = 0;
    std::size_t blank = std::string_view::npos;
    while (end < text.size()) {
      if (starts_character(text[end])) {
        if (characters == room) break;
        ++characters;
      }
      if (text[end] == ' ') blank = end;
      ++end;
    }
    if (!first) out << std::string(indent, ' ');
    first = false;
    if (end == text.size()) {
      out << text << '\n';
      return;
    }
    const bool at_blank = text[end] == ' ';
    const std::size_t cut = at_blank ? end : (blank != std::string_view::npos && blank > 0 ? blank : end);
    out << text.substr(0, cut) << '\n';
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return;
  }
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
