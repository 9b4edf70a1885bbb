// Code page 437, the program's 8-bit text, from Unicode: typed text arrives
// from SDL as UTF-8 and becomes the character codes a PC keyboard gives.
#pragma once

#include <cstdint>

namespace quibex {

// The code page 437 byte of a Unicode code point; 0 when it has none (and
// for the code point 0 itself). Control characters map to themselves.
std::uint8_t Cp437FromCodePoint(char32_t code_point);

}  // namespace quibex
