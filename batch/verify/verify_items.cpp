// Items of bytes, their text forms and the readings of their differences.
#include "batch/verify/verify_items.h"

#include <bit>
#include <cstring>
#include <vector>

namespace quibex::batch {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <typename Integer>
ItemBytes LittleEndian(Integer value) {
  ItemBytes item;
  item.size = sizeof(Integer);
  std::memcpy(item.bytes.data(), &value, sizeof(Integer));
  return item;
}

// The first n bytes as one little-endian number.
std::uint64_t LowWord(const ItemBytes& item, std::size_t n) {
  std::uint64_t word = 0;
  std::memcpy(&word, item.bytes.data(), std::min<std::size_t>(n, 8));
  return word;
}

// An integer item's value, sign-extended from its width.
std::int64_t IntegerValue(ItemType type, const ItemBytes& item) {
  switch (type) {
    case ItemType::Int16:
      return static_cast<std::int16_t>(LowWord(item, 2));
    case ItemType::Int32:
      return static_cast<std::int32_t>(LowWord(item, 4));
    default:
      return static_cast<std::int64_t>(LowWord(item, 8));
  }
}

bool IsInteger(ItemType type) {
  return type == ItemType::Int16 || type == ItemType::Int32 || type == ItemType::Comp64;
}

std::string HexOf(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::string DecimalOf(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

// A real as the place of its magnitude among the values of its type (zero
// is 0, each next value one more), with its sign. Adjacent values of one
// sign differ by one, so two places give the distance in units in the last
// place, across a change of exponent too.
struct RealPlace {
  bool negative = false;
  unsigned __int128 magnitude = 0;
  // An Ext80 infinity or NaN has no place.
  bool finite = true;
};

RealPlace PlaceOf(ItemType type, const ItemBytes& item) {
  RealPlace place;
  if (type == ItemType::Real48) {
    const std::uint64_t word = LowWord(item, 6);
    const std::uint64_t exponent = word & 0xFF;
    place.negative = ((word >> 47) & 1) != 0;
    if (exponent != 0) {
      place.magnitude = (static_cast<unsigned __int128>(exponent) << 39) |
                        ((word >> 8) & ((std::uint64_t{1} << 39) - 1));
    }
    return place;
  }
  const std::uint64_t significand = LowWord(item, 8);
  const std::uint16_t sign_exponent =
      static_cast<std::uint16_t>(item.bytes[8] | (item.bytes[9] << 8));
  const std::uint16_t exponent = sign_exponent & 0x7FFF;
  place.negative = (sign_exponent >> 15) != 0;
  place.finite = exponent != 0x7FFF;
  // A normal number has its integer bit set; the places of the denormals
  // (exponent 0) run on below the smallest normal one.
  place.magnitude = exponent == 0 ? significand
                                  : (static_cast<unsigned __int128>(exponent) << 63) +
                                        (significand & ~(std::uint64_t{1} << 63));
  return place;
}

// found minus reference, in units in the last place of the type, as values
// (positive: found is greater); none across a change of sign.
std::optional<__int128> UnitsApart(ItemType type, const ItemBytes& found,
                                   const ItemBytes& reference) {
  if (IsInteger(type)) {
    return static_cast<__int128>(IntegerValue(type, found)) - IntegerValue(type, reference);
  }
  if (type != ItemType::Real48 && type != ItemType::Ext80) return std::nullopt;
  const RealPlace f = PlaceOf(type, found);
  const RealPlace r = PlaceOf(type, reference);
  if (!f.finite || !r.finite) return std::nullopt;
  const bool f_zero = f.magnitude == 0;
  const bool r_zero = r.magnitude == 0;
  if (f.negative != r.negative && !f_zero && !r_zero) return std::nullopt;
  const bool negative = r_zero ? f.negative : r.negative;
  const __int128 apart =
      static_cast<__int128>(f.magnitude) - static_cast<__int128>(r.magnitude);
  return negative ? -apart : apart;
}

// Whether found lies nearer zero than reference (of the same sign).
bool TowardZero(ItemType type, const ItemBytes& found, const ItemBytes& reference) {
  if (IsInteger(type)) {
    const std::int64_t f = IntegerValue(type, found);
    const std::int64_t r = IntegerValue(type, reference);
    return (r > 0 && f < r && f >= 0) || (r < 0 && f > r && f <= 0);
  }
  const RealPlace f = PlaceOf(type, found);
  const RealPlace r = PlaceOf(type, reference);
  return f.negative == r.negative && f.magnitude < r.magnitude;
}

// The one bit in which the items differ, if they differ in exactly one.
std::optional<int> OneBitApart(const ItemBytes& found, const ItemBytes& reference) {
  if (found.size != reference.size) return std::nullopt;
  int bits = 0;
  int at = 0;
  for (std::size_t i = 0; i < found.size; ++i) {
    const std::uint8_t x = found.bytes[i] ^ reference.bytes[i];
    if (x == 0) continue;
    bits += std::popcount(x);
    at = static_cast<int>(8 * i) + std::countr_zero(x);
  }
  if (bits != 1) return std::nullopt;
  return at;
}

std::uint64_t Ext80Significand(const ItemBytes& item) { return LowWord(item, 8); }

// Every differing Ext80 has the low bits of its significand zero where the
// reference has not, and lies within that many bits of it: it carries only
// 64 - low_bits significant bits.
bool Ext80KeepsOnly(std::span<const PrimaryDifference> differences, int low_bits) {
  const std::uint64_t mask = (std::uint64_t{1} << low_bits) - 1;
  for (const PrimaryDifference& d : differences) {
    if (d.type != ItemType::Ext80) return false;
    if ((Ext80Significand(d.found) & mask) != 0) return false;
    if ((Ext80Significand(d.reference) & mask) == 0) return false;
    const std::optional<__int128> apart = UnitsApart(d.type, d.found, d.reference);
    if (!apart) return false;
    const __int128 limit = static_cast<__int128>(1) << low_bits;
    if (*apart >= limit || *apart <= -limit) return false;
  }
  return true;
}

// Every differing 64-bit integer is its reference rounded, in some
// direction, to the given number of significant bits.
bool IntegersRoundedTo(std::span<const PrimaryDifference> differences, int bits) {
  return std::all_of(differences.begin(), differences.end(), [bits](const PrimaryDifference& d) {
    return d.type == ItemType::Comp64 && RoundedToBits(d.found, d.reference, bits);
  });
}

enum class Direction { TowardZero, AwayFromZero, Upward, Downward };

// Whether every difference is one unit in the last place in the direction.
bool AllOneUnit(std::span<const PrimaryDifference> differences, Direction direction) {
  for (const PrimaryDifference& d : differences) {
    const std::optional<__int128> apart = UnitsApart(d.type, d.found, d.reference);
    if (!apart || (*apart != 1 && *apart != -1)) return false;
    const bool toward_zero = TowardZero(d.type, d.found, d.reference);
    switch (direction) {
      case Direction::TowardZero:
        if (!toward_zero) return false;
        break;
      case Direction::AwayFromZero:
        if (toward_zero) return false;
        break;
      case Direction::Upward:
        if (*apart != 1) return false;
        break;
      case Direction::Downward:
        if (*apart != -1) return false;
        break;
    }
  }
  return true;
}

bool AnyOfType(std::span<const PrimaryDifference> differences, ItemType type) {
  return std::any_of(differences.begin(), differences.end(),
                     [type](const PrimaryDifference& d) { return d.type == type; });
}

}  // namespace

bool RoundedToBits(const ItemBytes& found, const ItemBytes& reference, int bits) {
  const std::int64_t r = IntegerValue(ItemType::Comp64, reference);
  const std::int64_t f = IntegerValue(ItemType::Comp64, found);
  const std::uint64_t magnitude =
      r < 0 ? 0 - static_cast<std::uint64_t>(r) : static_cast<std::uint64_t>(r);
  const int length = 64 - std::countl_zero(magnitude);
  if (length <= bits) return false;
  const int dropped = length - bits;
  const std::uint64_t found_magnitude =
      f < 0 ? 0 - static_cast<std::uint64_t>(f) : static_cast<std::uint64_t>(f);
  if ((found_magnitude & ((std::uint64_t{1} << dropped) - 1)) != 0) return false;
  const __int128 apart = static_cast<__int128>(f) - r;
  const __int128 limit = static_cast<__int128>(1) << dropped;
  return apart < limit && apart > -limit;
}

ItemBytes ItemOf(std::int16_t value) { return LittleEndian(value); }
ItemBytes ItemOf(std::int32_t value) { return LittleEndian(value); }
ItemBytes ItemOf(std::int64_t value) { return LittleEndian(value); }

ItemBytes ItemOf(const Real48& value) {
  ItemBytes item;
  item.size = 6;
  std::copy(value.bytes.begin(), value.bytes.end(), item.bytes.begin());
  return item;
}

ItemBytes ItemOf(const Ext80& value) {
  ItemBytes item;
  item.size = 10;
  // Copied as bytes: loading the value into the unit and storing it again
  // would let a unit that rounds change it on the way.
  std::memcpy(item.bytes.data(), &value, 10);
  return item;
}

ItemBytes ItemOf(const BoundedString<80>& value) {
  ItemBytes item;
  item.size = static_cast<std::uint8_t>(value.size() + 1);
  item.bytes[0] = static_cast<std::uint8_t>(value.size());
  std::copy(value.data(), value.data() + value.size(), item.bytes.begin() + 1);
  return item;
}

std::string MemoryHex(const ItemBytes& item) {
  std::string text;
  for (const std::uint8_t byte : item.View()) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0xF]);
  }
  return text;
}

std::optional<ItemBytes> ItemFromHex(std::string_view hex) {
  ItemBytes item;
  if (hex.size() % 2 != 0 || hex.size() / 2 > item.bytes.size()) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    item.bytes[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  item.size = static_cast<std::uint8_t>(hex.size() / 2);
  return item;
}

std::string ItemText(ItemType type, const ItemBytes& item) {
  switch (type) {
    case ItemType::Int16:
    case ItemType::Int32:
    case ItemType::Comp64: {
      const std::int64_t value = IntegerValue(type, item);
      return HexOf(LowWord(item, item.size), 2 * item.size) + " (" + DecimalOf(value) + ")";
    }
    case ItemType::Real48:
      return MemoryHex(item);
    case ItemType::Ext80: {
      std::string text;
      for (std::size_t i = item.size; i-- > 0;) {
        text.push_back(kHexDigits[item.bytes[i] >> 4]);
        text.push_back(kHexDigits[item.bytes[i] & 0xF]);
      }
      return text;
    }
    case ItemType::Text: {
      if (item.size == 0) return "-";
      const std::size_t length = item.bytes[0];
      std::string text = std::to_string(length) + " ";
      if (length == 0) return text + "-";
      ItemBytes characters;
      characters.size = static_cast<std::uint8_t>(length);
      std::copy(item.bytes.begin() + 1, item.bytes.begin() + 1 + length, characters.bytes.begin());
      return text + MemoryHex(characters);
    }
  }
  return MemoryHex(item);
}

std::string DifferenceSize(ItemType type, const ItemBytes& found, const ItemBytes& reference) {
  std::vector<std::string> parts;
  if (type == ItemType::Text) {
    if (found.bytes[0] != reference.bytes[0]) {
      parts.push_back("length " + std::to_string(found.bytes[0]) + ", reference " +
                      std::to_string(reference.bytes[0]));
    }
    const std::size_t common = std::min(found.size, reference.size);
    for (std::size_t i = 1; i < common; ++i) {
      if (found.bytes[i] != reference.bytes[i]) {
        parts.push_back("the characters differ from character " + std::to_string(i) + " on");
        break;
      }
    }
  } else if (const std::optional<__int128> apart = UnitsApart(type, found, reference)) {
    const __int128 size = *apart < 0 ? -*apart : *apart;
    const char* side = *apart < 0 ? " below" : " above";
    if (IsInteger(type)) {
      parts.push_back(DecimalOf(size) + (*apart < 0 ? " lower" : " higher"));
    } else {
      parts.push_back(DecimalOf(size) + (size == 1 ? " unit" : " units") + " in the last place" +
                      side);
    }
  } else if (type == ItemType::Real48 || type == ItemType::Ext80) {
    parts.push_back("of the opposite sign or not a number");
  }
  if (const std::optional<int> bit = OneBitApart(found, reference)) {
    parts.push_back("one bit differs (bit " + std::to_string(*bit) + ")");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::optional<std::string> LikelyCause(std::span<const PrimaryDifference> differences) {
  if (differences.empty()) return std::nullopt;
  // Where every difference whose inputs agree is a datum, the arithmetic
  // gave what the reference gives on every operand that agrees: whatever
  // pattern the data show, it is the fill's or the generator's, never a
  // rounding of the kernel's.
  if (std::all_of(differences.begin(), differences.end(),
                  [](const PrimaryDifference& d) { return d.datum; })) {
    return "only data differ, not the arithmetic on them: the fill or the generator";
  }
  // A precision or a rounding direction shows in many values; one value
  // that happens to end in zeros, or to lie one unit off, shows nothing.
  const bool several = differences.size() > 1;
  // The wider precision first: a value rounded to 24 bits that lies near
  // its reference is also one rounded to 53, and the data support only the
  // smaller claim.
  if (several && Ext80KeepsOnly(differences, 11)) {
    return "53-bit precision: every differing value keeps only 53 significant bits (the low 11 "
           "bits of its significand are zero), as under a precision control of 53 bits or with "
           "the 80-bit values computed in double";
  }
  if (several && Ext80KeepsOnly(differences, 40)) {
    return "24-bit precision: every differing value keeps only 24 significant bits (the low 40 "
           "bits of its significand are zero)";
  }
  for (const int bits : {53, 24}) {
    if (several && IntegersRoundedTo(differences, bits)) {
      return "every differing value is its reference rounded to " + std::to_string(bits) +
             " significant bits: " + std::to_string(bits) +
             "-bit precision, or the 64-bit integers carried through a " +
             (bits == 24 ? "float" : "double");
    }
  }
  const bool only_ties =
      std::all_of(differences.begin(), differences.end(), [](const PrimaryDifference& d) {
        return d.type == ItemType::Real48 && d.tie;
      });
  if (several && only_ties && AllOneUnit(differences, Direction::TowardZero)) {
    return "only exact ties of the narrowing to 40 bits differ, each one unit in the last place "
           "toward zero: ties rounded to even, not half away from zero";
  }
  const std::string integers_hint =
      AnyOfType(differences, ItemType::Comp64) ? " (a truncating 64-bit store, or an integer "
                                                 "division in place of the unit's)"
                                               : "";
  // Only the reals and the 64-bit integers are rounded; the 16-bit and
  // 32-bit kernels compute exactly (their division truncates by
  // definition).
  const bool rounded =
      several &&
      std::none_of(differences.begin(), differences.end(), [](const PrimaryDifference& d) {
        return d.type == ItemType::Int16 || d.type == ItemType::Int32 || d.type == ItemType::Text;
      });
  const bool toward_zero = rounded && AllOneUnit(differences, Direction::TowardZero);
  const bool away = rounded && AllOneUnit(differences, Direction::AwayFromZero);
  const bool upward = rounded && AllOneUnit(differences, Direction::Upward);
  const bool downward = rounded && AllOneUnit(differences, Direction::Downward);
  const std::string one_unit = "every difference is one unit in the last place ";
  const std::string instead = ", not as the reference rounds them";
  // Values all of one sign cannot tell toward zero from downward (or
  // upward): both are named then.
  if (toward_zero) {
    std::string rounded = "rounded toward zero (truncated)";
    if (downward) rounded = "rounded toward zero or toward minus infinity";
    if (upward) rounded = "rounded toward zero or toward plus infinity";
    return one_unit + "toward zero: results " + rounded + instead + integers_hint;
  }
  if (away) {
    std::string rounded = "rounded away from zero";
    if (downward) rounded = "rounded away from zero or toward minus infinity";
    if (upward) rounded = "rounded away from zero or toward plus infinity";
    return one_unit + "away from zero: results " + rounded + instead;
  }
  if (upward) return one_unit + "upward: results rounded toward plus infinity" + instead;
  if (downward) return one_unit + "downward: results rounded toward minus infinity" + instead;
  return std::nullopt;
}

}  // namespace quibex::batch
