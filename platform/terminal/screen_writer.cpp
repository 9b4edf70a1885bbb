#include "platform/terminal/screen_writer.h"

#include <utility>

namespace quibex {

namespace {

constexpr char32_t kShade = 0x2592;      // medium shade
constexpr char32_t kLeftHalf = 0x258C;   // left half block
constexpr char32_t kUpperHalf = 0x2580;  // upper half block
// Marks a checker drawn with the alternate character set.
constexpr char32_t kAsciiShade = 0xE000;

void AppendUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::string ScreenWriter::EnlargeRequest(TerminalSize size) {
  std::string text = "Please enlarge the terminal to 80 x 30 (it is " +
                     std::to_string(size.columns) + " x " + std::to_string(size.rows) + ").";
  // One line: never into the last column, where it could wrap or scroll.
  const std::size_t room = size.columns > 1 ? static_cast<std::size_t>(size.columns - 1) : 0;
  if (text.size() > room) text.resize(room);
  return text;
}

ScreenWriter::ShownCell ScreenWriter::Resolve(const TerminalCell& cell, const ColourMapper& colours,
                                              const Cp437Table& table) const {
  ShownCell shown;
  colours.Pair(cell.foreground, cell.background, shown.foreground, shown.background);
  switch (cell.glyph) {
    case CellGlyph::Blank:
      shown.glyph = ' ';
      shown.foreground = shown.background;
      break;
    case CellGlyph::Text: {
      const char32_t code_point = cell.character == ' ' ? U' ' : table.ToUnicode(cell.character);
      shown.glyph = code_point == 0 || (!options_.utf8 && code_point >= 0x80) ? U'?' : code_point;
      break;
    }
    case CellGlyph::Shade:
      if (options_.utf8) {
        shown.glyph = kShade;
      } else if (!options_.ascii_shade.empty()) {
        shown.glyph = kAsciiShade;
      } else {
        shown.glyph = ' ';
        shown.background = shown.foreground;
      }
      break;
    case CellGlyph::LeftHalf:
    case CellGlyph::UpperHalf:
      if (options_.utf8) {
        shown.glyph = cell.glyph == CellGlyph::LeftHalf ? kLeftHalf : kUpperHalf;
      } else {
        shown.glyph = ' ';
        shown.foreground = shown.background;
      }
      break;
  }
  return shown;
}

void ScreenWriter::AppendGlyph(char32_t glyph, std::string& out) const {
  if (glyph == kAsciiShade) {
    out += options_.ascii_shade;
  } else if (options_.utf8) {
    AppendUtf8(glyph, out);
  } else {
    out += static_cast<char>(glyph);
  }
}

void ScreenWriter::Update(const TerminalScreen& view, const ColourMapper& colours,
                          const Cp437Table& table, TerminalSize size, TerminalControls& controls,
                          std::string& out) {
  if (size.rows < kTextRows || size.columns < kTextColumns) {
    if (!request_shown_ || !(request_size_ == size)) {
      controls.ResetAttributes(out);
      controls.ClearScreen(out);
      controls.MoveTo(0, 0, out);
      out += EnlargeRequest(size);
      request_shown_ = true;
      request_size_ = size;
    }
    valid_ = false;
    return;
  }
  request_shown_ = false;
  if (!valid_) {
    controls.ResetAttributes(out);
    controls.ClearScreen(out);
  }
  const bool skip_last =
      options_.last_cell_scrolls && size.rows == kTextRows && size.columns == kTextColumns;
  int cursor_row = -1;
  int cursor_column = -1;
  bool colours_known = false;
  TerminalColour foreground;
  TerminalColour background;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::size_t i =
          static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
      const ShownCell wanted = Resolve(view[i], colours, table);
      if (valid_ && shown_[i] == wanted) continue;
      shown_[i] = wanted;
      if (skip_last && row == kTextRows - 1 && column == kTextColumns - 1) continue;
      if (row != cursor_row || column != cursor_column) controls.MoveTo(row, column, out);
      if (!colours_known || !(wanted.foreground == foreground) ||
          !(wanted.background == background)) {
        controls.SetColours(wanted.foreground, wanted.background, out);
        foreground = wanted.foreground;
        background = wanted.background;
        colours_known = true;
      }
      AppendGlyph(wanted.glyph, out);
      cursor_row = row;
      // After the terminal's last column the cursor's place is not certain.
      cursor_column = column + 1 < size.columns ? column + 1 : -1;
    }
  }
  valid_ = true;
  if (colours_known) controls.ResetAttributes(out);
}

}  // namespace quibex
