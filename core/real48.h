// The 6-byte floating-point type and its conversions to and from the 80-bit
// unit. No arithmetic is done on the 6-byte form: a Real48 is widened to Ext80
// on every read and narrowed on every write. The conversions are straight-line
// bit work; the arithmetic itself is the unit's.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/ext80.h"

namespace quibex {

// Bytes 0 to 5, least significant first: byte 0 the exponent biased by 129
// (0 means zero), bytes 1 to 5 the 39-bit fraction, bit 7 of byte 5 the sign.
struct Real48 {
  std::array<std::uint8_t, 6> bytes{};
  friend constexpr bool operator==(const Real48&, const Real48&) = default;
};

// The narrowing's overflow stop: runtime error 205 at the place that called
// the conversion. Kept out of line so the conversions stay straight-line.
[[noreturn, gnu::noinline, gnu::cold]] void StopOnReal48Overflow();

// Exact; a pattern with exponent byte 0 reads as +0.0.
[[gnu::always_inline]] inline Ext80 Real48ToExt80(Real48 value) {
  std::uint64_t word = 0;  // the 48 bits as one little-endian number
  std::memcpy(&word, value.bytes.data(), 6);
  const std::uint64_t exponent = word & 0xFF;
  // Significand: the implicit 1 at bit 63, the 39 fraction bits below it.
  const std::uint64_t significand = (std::uint64_t{1} << 63) | ((word >> 8) << 24);
  const std::uint64_t sign = (word >> 47) & 1;
  const std::uint16_t sign_exponent =
      static_cast<std::uint16_t>((sign << 15) | (exponent + (16383 - 129)));
  // A zero exponent byte reads as +0.0 whatever the other bits hold.
  const std::uint64_t keep = exponent == 0 ? 0 : ~std::uint64_t{0};
  const std::uint64_t out_significand = significand & keep;
  const std::uint16_t out_sign_exponent = static_cast<std::uint16_t>(sign_exponent & keep);
  Ext80 result = 0;
  std::memcpy(reinterpret_cast<unsigned char*>(&result), &out_significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&result) + 8, &out_sign_exponent, 2);
  return result;
}

// Rounds the magnitude half away from zero on bit 23 of the significand;
// a magnitude below 2^-128 becomes zero; one that does not fit (and infinity
// or NaN) ends the program with runtime error 205.
[[gnu::always_inline]] inline Real48 Ext80ToReal48(Ext80 value) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, reinterpret_cast<const unsigned char*>(&value), 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
  std::int32_t exponent = static_cast<std::int32_t>(sign_exponent & 0x7FFF) - (16383 - 129);
  Real48 result{};
  if (exponent <= 0) return result;  // below 2^-128, zeros and denormals: six zero bytes
  if (exponent >= 256) StopOnReal48Overflow();
  // The top 40 bits plus bit 23: round to nearest, ties away, on the magnitude.
  std::uint64_t rounded = (significand >> 24) + ((significand >> 23) & 1);
  if (rounded >> 40) {  // carried out of the 40 bits: 1.000...0 one binade up
    rounded >>= 1;
    ++exponent;
    if (exponent >= 256) StopOnReal48Overflow();
  }
  const std::uint64_t word = static_cast<std::uint64_t>(exponent) |
                             ((rounded & ((std::uint64_t{1} << 39) - 1)) << 8) |
                             (static_cast<std::uint64_t>(sign_exponent >> 15) << 47);
  std::memcpy(result.bytes.data(), &word, 6);
  return result;
}

// Exact.
inline Real48 Int32ToReal48(std::int32_t value) {
  Real48 result{};
  if (value == 0) return result;
  const std::uint64_t sign = value < 0 ? 1 : 0;
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int shift = std::countl_zero(magnitude);
  const std::uint32_t normalised = magnitude << shift;  // bit 31 is now the leading 1
  const std::uint64_t exponent = static_cast<std::uint64_t>(160 - shift);
  const std::uint64_t word =
      exponent | (static_cast<std::uint64_t>(normalised & 0x7FFFFFFFu) << 16) | (sign << 47);
  std::memcpy(result.bytes.data(), &word, 6);
  return result;
}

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
