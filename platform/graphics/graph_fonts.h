// The two fonts of the graphics library, held in the program image. The
// tables are generated at build time by tools/font_embedder from Debian's
// packages (SDL2_gfx's 8 x 8 PC font and the Hershey Simplex Roman font), so
// the program never opens a font file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quibex {

// Font 0: 8 x 8 pixels per character, code page 437 order, one byte per
// pixel row from the top, bit 7 the leftmost pixel.
inline constexpr std::size_t kBitmapGlyphCount = 256;
inline constexpr int kBitmapGlyphSize = 8;
using BitmapGlyph = std::array<std::uint8_t, kBitmapGlyphSize>;
extern const std::array<BitmapGlyph, kBitmapGlyphCount> kBitmapFontGlyphs;

// Font 2: the stroked font, characters 32 to 126. Coordinates are the
// Hershey font's own units: x to the right, y downward, capitals from
// kStrokeCapTop to kStrokeBaseline.
inline constexpr int kStrokeFirstCode = 32;
inline constexpr std::size_t kStrokeGlyphCount = 95;
inline constexpr int kStrokeCapTop = -12;
inline constexpr int kStrokeBaseline = 9;

// One vertex of a glyph's strokes; a vertex with pen_up set starts a new
// stroke and holds no coordinate of its own.
struct StrokePoint {
  std::int8_t x = 0;
  std::int8_t y = 0;
  bool pen_up = false;
};

// A glyph spans x from left to right (its advance is right - left); its
// vertices are points[first_point .. first_point + point_count - 1].
struct StrokeGlyph {
  std::int8_t left = 0;
  std::int8_t right = 0;
  std::uint16_t first_point = 0;
  std::uint16_t point_count = 0;
};

extern const std::array<StrokeGlyph, kStrokeGlyphCount> kStrokeFontGlyphs;
extern const StrokePoint kStrokeFontPoints[];
extern const std::size_t kStrokeFontPointCount;

}  // namespace quibex
