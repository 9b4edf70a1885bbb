// Clock, calendar and keyboard utilities: the date and time texts, the
// seconds-of-day clock that times every test, the error tone, and the two
// keyboard routines.
#pragma once

#include <cstdint>

#include "core/real48.h"
#include "platform/bounded_string.h"

namespace quibex {

// Day, month and year, two characters each with points between; a blank
// before a one-digit day, "5.03.96".
BoundedString<8> GetDateText();
// Hour and minute with a colon; a blank before a one-digit hour, " 9:05".
BoundedString<5> GetTimeText();
// Seconds since midnight from the steady clock, to the microsecond, narrowed
// once to Real48.
Real48 SecondsOfDay();
void ErrorTone();
// Reads every waiting key; returns the last character read, 0 when none,
// and Escape whenever a quit has been requested.
std::uint8_t DrainKeys();
void FlushKeys();

}  // namespace quibex
