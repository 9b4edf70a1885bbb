// The values of options.
#include "batch/cli/option_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "batch/text/message_text.h"

namespace quibex::batch {

ParsedNumber<long long> ParseWhole(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // An overflowing number still moves stop past its digits, so this test comes before the range
  // test: twenty nines count as out of range, twenty nines and an x as no number. Empty text needs
  // its own check, as stop equals end there.
  if (text.empty() || stop != end) return {};
  if (error == std::errc::result_out_of_range) return {std::nullopt, true};
  if (error != std::errc()) return {};
  return {value};
}

ParsedNumber<double> ParseDecimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (text.empty() || stop != end) return {};
  if (error == std::errc::result_out_of_range) return {std::nullopt, true};
  // The general format also reads "inf" and "nan" without an error, so finiteness is tested apart.
  if (error != std::errc() || !std::isfinite(value)) return {};
  return {value};
}

ParsedNumber<double> ParseDuration(std::string_view text) {
  struct Unit {
    char letter;
    double seconds;
  };
  constexpr Unit kUnits[] = {{'s', 1.0}, {'m', 60.0}, {'h', 3600.0}, {'d', 86400.0}};
  double unit_s = 1.0;
  // At most one letter is taken off: "1.5h" becomes 1.5 times 3600, or 5400, while "h" alone
  // leaves empty text, which ParseDecimal refuses.
  for (const Unit& unit : kUnits) {
    if (text.ends_with(unit.letter)) {
      unit_s = unit.seconds;
      text.remove_suffix(1);
      break;
    }
  }
  ParsedNumber<double> number = ParseDecimal(text);
  if (number.value) *number.value *= unit_s;
  return number;
}

std::string Quoted(std::string_view text) { return QuotedText(text, '\''); }

}  // namespace quibex::batch
