// The split of a time of day into the fields the clock services return, and
// the timeout of a wait that ends at a deadline.
#include <climits>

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

int PollTimeoutMilliseconds(std::int64_t deadline_ns, std::int64_t now_ns) {
  if (deadline_ns == kNoDeadline) return -1;
  if (deadline_ns <= now_ns) return 0;
  const std::int64_t left_ns = deadline_ns - now_ns;
  const std::int64_t left_ms = left_ns / 1000000 + (left_ns % 1000000 != 0 ? 1 : 0);
  return left_ms > INT_MAX ? INT_MAX : static_cast<int>(left_ms);
}

}  // namespace quibex
