// The rate text of a test and the elapsed time between two clock readings.
#include "core/rate_text.h"

#include "platform/services.h"

namespace quibex {

namespace {

constexpr Ext80 kSecondsPerDay = 86400;

// A whole number of units with its suffix in 9 characters, when the rounded
// count has at most 8 digits.
bool FitsWithSuffix(Ext80 rate, Ext80 unit, char suffix, ResultText& text) {
  const Ext80 count = rate / unit;
  if (count >= 99999999.5L) return false;
  text = FormatReal(count, 8, 0, 8);
  text.Append(suffix);
  return true;
}

}  // namespace

ResultText RateTextOf(std::int32_t passes, Ext80 elapsed_s) {
  // A time not above zero has no rate; dividing by zero would trap.
  if (!(elapsed_s > 0)) return ResultText("      n/a");
  // The operation count wraps in 32 bits, as a signed product does.
  const std::int32_t operations = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(passes) * static_cast<std::uint32_t>(OpsPerIteration));
  const Ext80 rate = static_cast<Ext80>(operations) / elapsed_s;
  if (rate < 999999999.5L) return FormatReal(rate, 9, 0, 9);
  // Ten digits do not fit the 9 characters: whole thousands, else millions,
  // else thousands of millions.
  ResultText text;
  if (FitsWithSuffix(rate, 1e3L, 'k', text)) return text;
  if (FitsWithSuffix(rate, 1e6L, 'M', text)) return text;
  if (FitsWithSuffix(rate, 1e9L, 'G', text)) return text;
  return ResultText("      n/a");
}

Ext80 ElapsedBetween(Ext80 start_s, Ext80 stop_s) {
  Ext80 elapsed = stop_s - start_s;
  // The seconds-of-day clock restarts at midnight.
  if (elapsed < 0) elapsed = elapsed + kSecondsPerDay;
  return elapsed;
}

}  // namespace quibex
