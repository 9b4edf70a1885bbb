// The kernels' data and results as items of bytes, as --verify, --verify
// --modes and --soak compare them with the pinned reference: byte for byte,
// never through a floating-point type, so that a unit which rounds cannot
// round both sides alike. Beside them, what a difference says: its size in
// units in the last place and, where the pattern of a kernel's differences
// shows one, the likely cause.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/real48.h"
#include "platform/bounded_string.h"
#include "platform/ext80.h"

namespace quibex::batch {

enum class ItemType : std::uint8_t { Int16, Int32, Comp64, Real48, Ext80, Text };

// One datum or result as it lies in memory, least significant byte first:
// an integer in its own width, a Real48 its six bytes, an Ext80 its ten
// significant bytes, a text its length byte and characters.
struct ItemBytes {
  std::array<std::uint8_t, 81> bytes{};
  std::uint8_t size = 0;

  std::span<const std::uint8_t> View() const { return {bytes.data(), size}; }
  friend bool operator==(const ItemBytes& a, const ItemBytes& b) {
    return a.size == b.size && std::equal(a.bytes.begin(), a.bytes.begin() + a.size, b.bytes.begin());
  }
};

ItemBytes ItemOf(std::int16_t value);
ItemBytes ItemOf(std::int32_t value);
ItemBytes ItemOf(std::int64_t value);
ItemBytes ItemOf(const Real48& value);
ItemBytes ItemOf(const Ext80& value);
ItemBytes ItemOf(const BoundedString<80>& value);

// The bytes in memory order as hexadecimal, two upper-case digits each: the
// form of the pinned tables. ItemFromHex reads it back; none for a text
// that is not one.
std::string MemoryHex(const ItemBytes& item);
std::optional<ItemBytes> ItemFromHex(std::string_view hex);

// The item as a difference shows it, in hexadecimal: an integer as its
// two's complement, most significant digit first, with its decimal value in
// parentheses; a Real48 as bytes 0 to 5; an Ext80 from byte 9 down to byte
// 0, sign and exponent first; a text as its length and characters.
std::string ItemText(ItemType type, const ItemBytes& item);

// How far found lies from reference: for the reals the number of values of
// the type between them ("3 units in the last place below"), for integers
// the difference, and for any item whose bytes differ in one bit, that bit.
// Empty where nothing can be said (texts, reals of different sign).
std::string DifferenceSize(ItemType type, const ItemBytes& found, const ItemBytes& reference);

// Whether the 64-bit integer found is reference rounded, in some direction,
// to that many significant bits, and reference has more.
bool RoundedToBits(const ItemBytes& found, const ItemBytes& reference, int bits);

// A difference whose inputs agree with the reference: a datum, or a result
// whose operands are as the reference has them. Only these show a pattern;
// the others follow from a datum that differs.
struct PrimaryDifference {
  ItemType type = ItemType::Int16;
  ItemBytes found;
  ItemBytes reference;
  // A datum, not a result of the kernel's arithmetic.
  bool datum = false;
  // A Real48 whose exact value lay halfway between two Real48s before the
  // narrowing.
  bool tie = false;
};

// The cause that the pattern of one kernel's differences points to, when
// every one of them shows it; none otherwise. Only data differ comes
// first: results whose operands agree then agree too, so no pattern of the
// data is the arithmetic's. The others, each from two or more values: every
// differing Ext80 significand has its low 11 or low 40 bits zero (53-bit or
// 24-bit precision); every differing 64-bit integer is the reference
// rounded to 53 or 24 significant bits; only the narrowing's exact ties
// differ, one unit toward zero (ties rounded to even); every difference is
// one unit in the last place in the same direction (a rounding mode).
std::optional<std::string> LikelyCause(std::span<const PrimaryDifference> differences);

}  // namespace quibex::batch
