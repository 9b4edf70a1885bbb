// Brings a terminal from what it shows to the wanted 80 x 30 cells: only the
// cells that changed, with as few cursor moves and colour changes as the
// order of the cells allows; a full redraw after a resize or when asked; and
// in a terminal smaller than the screen a one-line request to enlarge it in
// place of the screen. The bytes of each control come from the terminal's
// description through TerminalControls, so the writer itself is pure.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/terminal/cell_view.h"
#include "platform/terminal/colour_choice.h"
#include "platform/cp437.h"

namespace quibex {

class TerminalControls {
 public:
  virtual ~TerminalControls() = default;
  // Each appends the bytes of one control to out. Rows and columns from 0.
  virtual void MoveTo(int row, int column, std::string& out) = 0;
  virtual void SetColours(const TerminalColour& foreground, const TerminalColour& background,
                          std::string& out) = 0;
  virtual void DefineColour(const ColourDefinition& definition, std::string& out) = 0;
  // Default colours and no attributes.
  virtual void ResetAttributes(std::string& out) = 0;
  virtual void ClearScreen(std::string& out) = 0;
};

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

struct WriterOptions {
  // UTF-8 glyphs (shade and half blocks); otherwise ASCII only.
  bool utf8 = true;
  // Without UTF-8: the bytes that draw a checkerboard (the alternate
  // character set's), or empty for a blank in the checker's colour.
  std::string ascii_shade;
  // The terminal scrolls when its last cell is written (automatic margins
  // without the newline glitch): that cell is left alone when the terminal
  // is exactly the screen's size.
  bool last_cell_scrolls = false;
};

class ScreenWriter {
 public:
  explicit ScreenWriter(WriterOptions options) : options_(std::move(options)) {}

  // Appends to out what makes the terminal show the view, with its colours
  // as the mapper resolved them for this frame.
  void Update(const TerminalScreen& view, const ColourMapper& colours, const Cp437Table& table,
              TerminalSize size, TerminalControls& controls, std::string& out);
  // The terminal's content is unknown (after a resize): the next update
  // redraws everything.
  void Invalidate() { valid_ = false; }

  // The one line shown in place of the screen in a smaller terminal.
  static std::string EnlargeRequest(TerminalSize size);

 private:
  struct ShownCell {
    char32_t glyph = 0;
    TerminalColour foreground;
    TerminalColour background;
    friend constexpr bool operator==(const ShownCell&, const ShownCell&) = default;
  };
  ShownCell Resolve(const TerminalCell& cell, const ColourMapper& colours,
                    const Cp437Table& table) const;
  void AppendGlyph(char32_t glyph, std::string& out) const;

  WriterOptions options_;
  std::array<ShownCell, static_cast<std::size_t>(kTextColumns) * kTextRows> shown_{};
  bool valid_ = false;
  bool request_shown_ = false;
  TerminalSize request_size_;
};

}  // namespace quibex
