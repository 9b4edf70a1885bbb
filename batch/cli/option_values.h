// The values of options as the command line writes them: whole and decimal
// numbers and durations, read whole or not at all, and the quoting of a
// value a message names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibex::batch {

// A number read from an option's value: none when the text is not one, out
// of range when it is one but too large (or too small) to hold.
template <class Number>
struct ParsedNumber {
  std::optional<Number> value;
  bool out_of_range = false;
};

// A whole decimal number, all of the text, no sign but '-'.
ParsedNumber<long long> ParseWhole(std::string_view text);

// A finite decimal number, all of the text.
ParsedNumber<double> ParseDecimal(std::string_view text);

// A number of seconds, or of minutes, hours or days with m, h or d after
// it ("10s", "1.5h"), in seconds.
ParsedNumber<double> ParseDuration(std::string_view text);

// A value as a message quotes it, between single quotes and escaped.
std::string Quoted(std::string_view text);

}  // namespace quibex::batch
