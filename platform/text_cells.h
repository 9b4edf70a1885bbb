// The texts of the screen, cell by cell: a record the graphics library keeps
// beside the pixels, for a display that shows text cells rather than pixels
// (a terminal). Stroked and bitmap texts cannot be read back from their
// pixels reliably, so outtextxy writes each character it draws into a cell
// (the first where the middle of its advance lies, the others after it), and
// a bar clears the cells it covers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quibex {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;
inline constexpr int kTextCellWidthPx = 8;
inline constexpr int kTextCellHeightPx = 16;

// A character of code page 437 and the palette index it was drawn in;
// character 0 means no text in the cell (that glyph draws nothing).
struct TextCell {
  std::uint8_t character = 0;
  std::uint8_t colour = 0;
  bool HoldsText() const { return character != 0; }
  friend constexpr bool operator==(const TextCell&, const TextCell&) = default;
};

// Columns and rows count from 0 here, as pixels do.
struct TextCells {
  std::array<TextCell, static_cast<std::size_t>(kTextColumns) * kTextRows> cells{};

  const TextCell& At(int column, int row) const { return cells[Index(column, row)]; }
  TextCell& At(int column, int row) { return cells[Index(column, row)]; }
  friend bool operator==(const TextCells&, const TextCells&) = default;

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
  }
};

}  // namespace quibex
