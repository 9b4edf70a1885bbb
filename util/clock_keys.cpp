// Clock, calendar and keyboard utilities over the console and clock services.
#include "util/clock_keys.h"

#include "platform/services.h"

namespace quibex {

namespace {

// A one- or two-digit number in two characters, with the given fill in front
// of a single digit.
BoundedString<2> TwoCharacters(std::uint16_t value, char fill) {
  const String255 digits = FormatInteger(value, 0, 2);
  BoundedString<2> text;
  if (digits.size() == 1) text.Append(fill);
  text.Append(digits.view());
  return text;
}

Ext80 Widened(std::uint16_t value) { return Real48ToExt80(Int32ToReal48(value)); }

}  // namespace

BoundedString<8> GetDateText() {
  const ClockDate date = ReadClockDate();
  String255 year = FormatInteger(date.year, 0, 4);
  BoundedString<8> text;
  text.Append(TwoCharacters(date.day, ' ').view());
  text.Append('.');
  text.Append(TwoCharacters(date.month, '0').view());
  text.Append('.');
  // The last two digits of the year: delete its first two characters.
  text.Append(year.view().substr(year.size() >= 2 ? 2 : year.size()));
  return text;
}

BoundedString<5> GetTimeText() {
  const ClockTime time = ReadClockTime();
  BoundedString<5> text;
  text.Append(TwoCharacters(time.hour, ' ').view());
  text.Append(':');
  text.Append(TwoCharacters(time.minute, '0').view());
  return text;
}

Real48 SecondsOfDay() {
  const ClockTime time = ReadSteadyClockTime();
  Ext80 seconds = Widened(time.hour) * 3600;
  seconds = seconds + Widened(time.minute) * 60;
  seconds = seconds + Widened(time.second);
  seconds = seconds + Widened(time.hundredths) / 100;
  // The microseconds within the hundredth: a hundredth alone would measure a
  // kernel of 10 to 30 ms to no better than a third.
  seconds = seconds + Widened(time.microseconds) / 1000000;
  return Ext80ToReal48(seconds);
}

void ErrorTone() {
  ToneOn(4096);
  WaitMilliseconds(16);
  ToneOff();
}

std::uint8_t DrainKeys() {
  std::uint8_t last = 0;
  while (ConsoleKeyWaiting()) last = ReadConsoleKey();
  // Only the last key counts, but a request to quit from outside outranks
  // every key: one typed after its Escape, or a flood that filled the buffer.
  return QuitRequested() ? kKeyEscape : last;
}

void FlushKeys() {
  while (ConsoleKeyWaiting()) ReadConsoleKey();
}

}  // namespace quibex
