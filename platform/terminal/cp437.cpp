#include "platform/terminal/cp437.h"

#include <iconv.h>

#include <cstddef>

namespace quibex {

namespace {

// One character through the converter; 0 when it gives nothing.
char32_t Convert(iconv_t converter, std::uint8_t character) {
  char in[1] = {static_cast<char>(character)};
  unsigned char out[4] = {};
  char* in_pointer = in;
  char* out_pointer = reinterpret_cast<char*>(out);
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<size_t>(-1) ||
      out_left != 0) {
    return 0;
  }
  return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
         static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

}  // namespace

Cp437Table Cp437Table::Load() {
  Cp437Table table;
  for (int c = 0x20; c < 0x7F; ++c) table.code_points_[c] = static_cast<char32_t>(c);
  const iconv_t converter = iconv_open("UTF-32LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return table;
  for (int c = 0x80; c <= 0xFF; ++c) {
    const char32_t code_point = Convert(converter, static_cast<std::uint8_t>(c));
    // The converter gives the control range for a few positions in some
    // versions; those have no glyph to show.
    if (code_point >= 0xA0) table.code_points_[c] = code_point;
  }
  iconv_close(converter);
  return table;
}

std::uint8_t Cp437Table::FromUnicode(char32_t code_point) const {
  if (code_point == 0) return 0;
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  for (int c = 0x80; c <= 0xFF; ++c) {
    if (code_points_[c] == code_point) return static_cast<std::uint8_t>(c);
  }
  return 0;
}

}  // namespace quibex
