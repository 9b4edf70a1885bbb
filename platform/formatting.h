// Decimal formatting of integers and of 80-bit reals for the rate, score,
// date and time texts.
#pragma once

#include <cstdint>

#include "platform/bounded_string.h"
#include "platform/ext80.h"

namespace quibex {

// Decimal digits, "-" first if negative, blanks in front up to the width,
// cut to the capacity (at most 255).
String255 FormatInteger(std::int32_t value, int width, int capacity);
// Rounded to the decimals, a half away from zero; "-" only for a negative
// result; "." only when decimals > 0; blanks up to the width; cut to the
// capacity. Runs with every exception masked, for its own duration only.
String255 FormatReal(Ext80 value, int width, int decimals, int capacity);

}  // namespace quibex
