// Drawing on the grid of 80 x 30 text cells (8 x 16 pixels, counted from 1,
// half cells allowed): raised panels, sunken wells and relief texts. Every
// coordinate is a Real48 converted to pixels in extended precision.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/real48.h"

namespace quibex {

using CellCoord = Real48;

// A cell coordinate fixed when the program is built.
constexpr CellCoord Cell(double cells) { return Real48Constant(cells); }

using FillPattern8 = std::array<std::uint8_t, 8>;
inline constexpr FillPattern8 PatternChecker = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
inline constexpr FillPattern8 PatternSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// 0: bitmap font, left; 1: stroked font size 7, left; 2: stroked, centred.
using TextStyleCode = std::uint8_t;

void SetCellViewport(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2);
void DrawRaisedPanel(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2);
void DrawSunkenWell(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2, std::uint8_t colour,
                    FillPattern8 pattern);
void DrawEngravedText(CellCoord x, CellCoord y, TextStyleCode style, std::string_view text);
void DrawEmbossedText(CellCoord x, CellCoord y, TextStyleCode style, std::string_view text);
void FillCellArea(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2, std::uint8_t colour,
                  FillPattern8 pattern);
void ClearCellStrip(CellCoord x1, CellCoord y, CellCoord x2, std::uint8_t colour);

}  // namespace quibex
