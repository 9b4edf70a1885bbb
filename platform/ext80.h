// The 80-bit double-extended type of the x87 unit. On x86-64 Linux the
// compiler's long double is exactly this format, held in memory as ten
// significant bytes (plus padding), loaded and stored with fldt/fstpt.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>

namespace quibex {

using Ext80 = long double;
static_assert(LDBL_MANT_DIG == 64, "Ext80 needs the x87 80-bit long double");

// The ten bytes of an Ext80, least significant first: bytes 0 to 7 the
// significand with its explicit integer bit, bytes 8 and 9 exponent and sign.
using Ext80Bytes = std::array<std::uint8_t, 10>;

inline Ext80Bytes Ext80ToBytes(const Ext80& value) {
  Ext80Bytes bytes;
  std::memcpy(bytes.data(), &value, bytes.size());
  return bytes;
}

inline Ext80 BytesToExt80(const Ext80Bytes& bytes) {
  Ext80 value = 0;
  std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}

}  // namespace quibex
