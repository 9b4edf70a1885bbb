// The kernels' data and results as bytes and text, for --verify's checksums
// and --dump's listing: integers little-endian in their own width, Real48 its
// six bytes, Comp64 eight, Ext80 its ten significant bytes, a string its
// length byte and characters.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/real48.h"
#include "kernels/kernel_bodies.h"
#include "platform/ext80.h"

namespace quibex::batch {

// FNV-1a, 64 bits: a fixed, documented hash that anyone can recompute.
class Fnv1a64 {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The byte records that the checksums cover.
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int16_t value);
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int32_t value);
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int64_t value);
void AppendRecord(std::vector<std::uint8_t>& bytes, const Real48& value);
void AppendRecord(std::vector<std::uint8_t>& bytes, const Ext80& value);
void AppendRecord(std::vector<std::uint8_t>& bytes, const BoundedString<80>& value);

// Upper-case hexadecimal, two digits per byte, no separators; "-" for none.
std::string HexText(std::span<const std::uint8_t> bytes);
// Bytes 0 to 5.
std::string Real48Text(const Real48& value);
// Bytes 9 down to 0, so the sign and exponent come first.
std::string Ext80Text(const Ext80& value);
// The length in decimal, a blank, the characters in hexadecimal.
std::string StringText(const BoundedString<80>& value);
// Any operand, result or sink as --dump writes it: an integer in decimal,
// the others as above.
std::string ValueText(std::int16_t value);
std::string ValueText(std::int32_t value);
std::string ValueText(std::int64_t value);
std::string ValueText(const Real48& value);
std::string ValueText(const Ext80& value);
std::string ValueText(const BoundedString<80>& value);
// Sixteen hexadecimal digits, lower case.
std::string ChecksumText(std::uint64_t value);

}  // namespace quibex::batch
