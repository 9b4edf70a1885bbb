// Code page 437, the character set of the screen's texts, to and from
// Unicode, for writing texts to a terminal and reading typed characters.
// The table comes from the C library's converter (iconv), built once.
#pragma once

#include <array>
#include <cstdint>

namespace quibex {

class Cp437Table {
 public:
  // Printable ASCII maps to itself even where the converter is missing;
  // characters it cannot give, and the control range, have no Unicode form.
  static Cp437Table Load();

  // The character's Unicode code point; 0 for none (a control character, or
  // one the converter did not give).
  char32_t ToUnicode(std::uint8_t character) const { return code_points_[character]; }
  // The code page 437 character of a code point; 0 for none.
  std::uint8_t FromUnicode(char32_t code_point) const;

 private:
  std::array<char32_t, 256> code_points_{};
};

}  // namespace quibex
