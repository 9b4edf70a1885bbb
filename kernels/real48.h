// The 6-byte floating-point type and its conversions to and from the 80-bit
// unit. No arithmetic is done on the 6-byte form: a Real48 is widened to Ext80
// on every read and narrowed on every write. The conversions are straight-line
// bit work; the arithmetic itself is the unit's.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/ext80.h"

namespace quibex {

// Bytes 0 to 5, least significant first: byte 0 the exponent biased by 129
// (0 means zero), bytes 1 to 5 the 39-bit fraction, bit 7 of byte 5 the sign.
struct Real48 {
  std::array<std::uint8_t, 6> bytes{};
  friend constexpr bool operator==(const Real48&, const Real48&) = default;
};

// Exact; a pattern with exponent byte 0 reads as +0.0.
Ext80 Real48ToExt80(Real48 value);
// Rounds the magnitude half away from zero on bit 23 of the significand;
// a magnitude below 2^-128 becomes zero; one that does not fit (and infinity
// or NaN) ends the program with runtime error 205.
Real48 Ext80ToReal48(Ext80 value);
// Exact.
Real48 Int32ToReal48(std::int32_t value);
// Truncates toward zero with every exception masked, for its own duration
// only; out of range or NaN gives -2147483648.
std::int32_t TruncToInt32(Ext80 value);

// A Real48 fixed when the program is built, for constants such as cell
// coordinates. Rounds like Ext80ToReal48 from a double; the system's constants
// are all exact.
constexpr Real48 Real48Constant(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  Real48 result{};
  if (exponent == 0) return result;  // zero or a double denormal: far below 2^-128
  // Significand with its leading 1 at bit 52; Real48 keeps 40 bits (1 + 39).
  std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int biased = exponent - 1023 + 129;
  significand = (significand + (std::uint64_t{1} << 12)) >> 13;  // half away on the magnitude
  if (significand >> 40) {
    significand >>= 1;
    ++biased;
  }
  if (biased <= 0 || biased > 255) return Real48{};  // no such constant in the system
  const std::uint64_t fraction = significand & ((std::uint64_t{1} << 39) - 1);
  result.bytes[0] = static_cast<std::uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    result.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  }
  if (negative) result.bytes[5] |= 0x80;
  return result;
}

}  // namespace quibex
