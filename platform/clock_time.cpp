// The split of a time of day into the fields the clock services return.
#include "platform/platform.h"

namespace quibex {

ClockTime TimeOfDayFromMicroseconds(std::int64_t microseconds) {
  constexpr std::int64_t kMicrosecondsPerDay = 86400LL * 1000000LL;
  std::int64_t of_day = microseconds % kMicrosecondsPerDay;
  if (of_day < 0) of_day += kMicrosecondsPerDay;
  const std::int64_t seconds = of_day / 1000000;
  ClockTime time;
  time.hour = static_cast<std::uint16_t>(seconds / 3600);
  time.minute = static_cast<std::uint16_t>(seconds / 60 % 60);
  time.second = static_cast<std::uint16_t>(seconds % 60);
  time.hundredths = static_cast<std::uint16_t>(of_day % 1000000 / 10000);
  time.microseconds = static_cast<std::uint16_t>(of_day % 10000);
  return time;
}

}  // namespace quibex
