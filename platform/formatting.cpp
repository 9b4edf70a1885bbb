// Decimal formatting of integers and of 80-bit reals, without the C
// library's long double formatting, which may raise x87 exceptions.
#include "platform/formatting.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/fpu.h"

namespace quibex {

namespace {

// Blanks in front up to the width, then the text, cut to the capacity.
String255 PadAndCut(std::string_view text, int width, int capacity) {
  String255 result;
  const int pad = width - static_cast<int>(text.size());
  for (int i = 0; i < pad && i < 255; ++i) result.Append(' ');
  result.Append(text);
  const int cut = capacity < 0 ? 0 : (capacity > 255 ? 255 : capacity);
  if (static_cast<int>(result.size()) > cut) result.SetLength(static_cast<std::size_t>(cut));
  return result;
}

// Writes the decimal digits of n to the end of buffer; returns the first.
char* UnsignedDigits(std::uint64_t n, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return p;
}

// Truncation of a non-negative value below 2^63 with a rounding-to-zero
// store, inside the masked section of FormatReal.
std::uint64_t TruncatedBelow2To63(Ext80 magnitude) {
  std::int64_t result = 0;
  FpuControlScope truncating(kFpuControlTruncate);
  asm volatile("fldt %1\n\tfistpll %0" : "=m"(result) : "m"(magnitude) : "st");
  return static_cast<std::uint64_t>(result);
}

// The decimal digits of a whole number m x 2^shift (shift >= 0) of any size,
// written to the end of buffer; returns the first. A magnitude this large is
// never a rate or a score, but it must print rather than fault.
char* HugeIntegerDigits(std::uint64_t m, int shift, char* end) {
  // Base 10^9 limbs, least significant first; 2^16384 has fewer than 4940 digits.
  static std::array<std::uint32_t, 560> limbs;
  std::size_t used = 0;
  while (m != 0) {
    limbs[used++] = static_cast<std::uint32_t>(m % 1000000000u);
    m /= 1000000000u;
  }
  while (shift > 0) {
    const int step = shift > 29 ? 29 : shift;
    shift -= step;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t v = (static_cast<std::uint64_t>(limbs[i]) << step) + carry;
      limbs[i] = static_cast<std::uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0 && used < limbs.size()) {
      limbs[used++] = static_cast<std::uint32_t>(carry % 1000000000u);
      carry /= 1000000000u;
    }
  }
  char* p = end;
  for (std::size_t i = 0; i < used; ++i) {
    std::uint32_t limb = limbs[i];
    const bool top = i + 1 == used;
    for (int d = 0; d < 9 && (!top || limb != 0); ++d) {
      *--p = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  return p;
}

}  // namespace

String255 FormatInteger(std::int32_t value, int width, int capacity) {
  char buffer[16];
  char* end = buffer + sizeof buffer;
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  char* first = UnsignedDigits(magnitude, end);
  if (negative) *--first = '-';
  return PadAndCut(std::string_view(first, static_cast<std::size_t>(end - first)), width, capacity);
}

String255 FormatReal(Ext80 value, int width, int decimals, int capacity) {
  FpuControlScope masked(kFpuControlFormat);
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;

  const Ext80Bytes bytes = Ext80ToBytes(value);
  const bool sign = (bytes[9] & 0x80) != 0;
  const int exponent_bits = ((bytes[9] & 0x7F) << 8) | bytes[8];
  if (exponent_bits == 0x7FFF) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, bytes.data(), 8);
    const bool infinity = (significand << 1) == 0;
    return PadAndCut(infinity ? (sign ? "-INF" : "INF") : "NAN", width, capacity);
  }

  Ext80 magnitude = sign ? -value : value;
  for (int i = 0; i < decimals; ++i) magnitude *= 10;

  // Room for the largest finite value's 4933 digits, a sign and a point.
  static char buffer[4960];
  char* end = buffer + sizeof buffer;
  char* first = nullptr;
  bool zero = false;
  const Ext80 two_to_63 = 9223372036854775808.0L;
  if (magnitude < two_to_63) {
    std::uint64_t whole = TruncatedBelow2To63(magnitude);
    // Exact: the whole part and the value share their exponent range.
    const Ext80 fraction = magnitude - static_cast<Ext80>(whole);
    if (fraction >= 0.5L) ++whole;  // a half rounds away from zero
    zero = whole == 0;
    first = UnsignedDigits(whole, end);
  } else {
    // Already a whole number: significand times a power of two.
    const Ext80Bytes scaled = Ext80ToBytes(magnitude);
    std::uint64_t significand = 0;
    std::memcpy(&significand, scaled.data(), 8);
    const int scaled_exponent = ((scaled[9] & 0x7F) << 8) | scaled[8];
    if (scaled_exponent == 0x7FFF) return PadAndCut(sign ? "-INF" : "INF", width, capacity);
    first = HugeIntegerDigits(significand, scaled_exponent - 16383 - 63, end);
  }

  if (decimals > 0) {
    // At least one digit before the point.
    while (end - first < decimals + 1) *--first = '0';
    char* point = end - decimals;
    std::memmove(first - 1, first, static_cast<std::size_t>(point - first));
    --first;
    *(point - 1) = '.';
  }
  if (sign && !zero) *--first = '-';
  return PadAndCut(std::string_view(first, static_cast<std::size_t>(end - first)), width, capacity);
}

}  // namespace quibex
