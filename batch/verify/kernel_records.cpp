// Byte records and text forms of the kernels' data.
#include "batch/verify/kernel_records.h"

#include <cstring>
#include <type_traits>

namespace quibex::batch {

namespace {

template <typename Integer>
void AppendLittleEndian(std::vector<std::uint8_t>& bytes, Integer value) {
  using Unsigned = std::make_unsigned_t<Integer>;
  const Unsigned bits = static_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(Integer); ++i) {
    bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void Fnv1a64::Add(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    hash_ ^= byte;
    hash_ *= 0x100000001b3ULL;
  }
}

void AppendRecord(std::vector<std::uint8_t>& bytes, std::int16_t value) {
  AppendLittleEndian(bytes, value);
}
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  AppendLittleEndian(bytes, value);
}
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int64_t value) {
  AppendLittleEndian(bytes, value);
}
void AppendRecord(std::vector<std::uint8_t>& bytes, const Real48& value) {
  bytes.insert(bytes.end(), value.bytes.begin(), value.bytes.end());
}
void AppendRecord(std::vector<std::uint8_t>& bytes, const Ext80& value) {
  const Ext80Bytes ten = Ext80ToBytes(value);
  bytes.insert(bytes.end(), ten.begin(), ten.end());
}
void AppendRecord(std::vector<std::uint8_t>& bytes, const BoundedString<80>& value) {
  bytes.push_back(static_cast<std::uint8_t>(value.size()));
  bytes.insert(bytes.end(), value.data(), value.data() + value.size());
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "-";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0xF]);
  }
  return text;
}

std::string Real48Text(const Real48& value) { return HexText(value.bytes); }

std::string Ext80Text(const Ext80& value) {
  Ext80Bytes ten = Ext80ToBytes(value);
  std::array<std::uint8_t, 10> reversed{};
  for (std::size_t i = 0; i < ten.size(); ++i) reversed[i] = ten[ten.size() - 1 - i];
  return HexText(reversed);
}

std::string StringText(const BoundedString<80>& value) {
  return std::to_string(value.size()) + " " +
         HexText(std::span<const std::uint8_t>(value.data(), value.size()));
}

std::string ValueText(std::int16_t value) { return std::to_string(value); }
std::string ValueText(std::int32_t value) { return std::to_string(value); }
std::string ValueText(std::int64_t value) { return std::to_string(value); }
std::string ValueText(const Real48& value) { return Real48Text(value); }
std::string ValueText(const Ext80& value) { return Ext80Text(value); }
std::string ValueText(const BoundedString<80>& value) { return StringText(value); }

std::string ChecksumText(std::uint64_t value) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace quibex::batch
