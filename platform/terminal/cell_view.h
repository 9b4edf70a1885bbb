// What each of the 80 x 30 character cells shows of the framebuffer: the
// text the graphics library recorded there, or what fills the cell's 8 x 16
// pixels: one colour (a panel face, a well), a two-colour checker (a shade
// glyph), or two halves of different colours (a half block, where a panel
// or its bevel ends half way through a cell). Colours stay palette indices,
// so a palette change recolours. Pure: no terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/framebuffer.h"

namespace quibex {

enum class CellGlyph : std::uint8_t {
  Blank,      // the background alone
  Text,       // character in the foreground over the background
  Shade,      // a medium shade: foreground dots over the background
  LeftHalf,   // the left half in the foreground, the right in the background
  UpperHalf,  // the upper half in the foreground, the lower in the background
};

struct TerminalCell {
  CellGlyph glyph = CellGlyph::Blank;
  std::uint8_t character = 0;  // code page 437, for CellGlyph::Text
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  friend constexpr bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// Row after row, columns and rows from 0.
using TerminalScreen = std::array<TerminalCell, static_cast<std::size_t>(kTextColumns) * kTextRows>;

// How a cell that two colours split half way shows: as a half block, or,
// where a terminal has none (no UTF-8), as the whole cell of the side that
// lies outside the panel or well whose edge runs through it.
enum class HalfCellForm { Blocks, WholeCells };

TerminalCell ViewOfCell(const Framebuffer& frame, int column, int row);
void ViewOfFrame(const Framebuffer& frame, HalfCellForm form, TerminalScreen& screen);

}  // namespace quibex
