// Code page 437, the character set of the program's texts, and Unicode: for
// writing the screen's texts to a terminal, and for typed characters from a
// window or a terminal. The table is the code page's own, held here rather
// than asked of the C library's converter, whose answers vary by version.
#pragma once

#include <array>
#include <cstdint>

namespace quibex {

class Cp437Table {
 public:
  static Cp437Table Load();

  // The character's Unicode code point; 0 for none (the control range,
  // which has no printable form).
  char32_t ToUnicode(std::uint8_t character) const { return code_points_[character]; }
  // The code page 437 character of a code point; 0 for none, and for the
  // control range.
  std::uint8_t FromUnicode(char32_t code_point) const;

 private:
  std::array<char32_t, 256> code_points_{};
};

}  // namespace quibex
