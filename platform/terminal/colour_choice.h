// How the palette's colours reach a terminal: the exact RGB where it takes
// direct colour or lets its colours be redefined, the nearest of the 256
// colours otherwise (of the colour cube and grey ramp only: the first 16
// differ from terminal to terminal), and a legible form of the 8 basic
// colours as the last resort. Pure: the terminal's abilities come in, colour
// numbers and definitions go out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace quibex {

enum class ColourMode {
  Direct,       // 24-bit colour in the SGR sequences
  Redefinable,  // colour numbers whose RGB the program sets (terminfo initc)
  Indexed256,   // the nearest of the 256 colours
  Eight,        // the nearest of the 8 basic colours, kept legible
  None,         // no colour at all
};

struct ColourAbilities {
  const char* colorterm = nullptr;  // the environment's COLORTERM, or nullptr
  bool terminfo_rgb = false;        // the terminfo entry's RGB flag
  int colours = 0;                  // the entry's colour count
  bool can_redefine = false;        // can_change_color with initc
  bool can_set_colours = false;     // setaf and setab
};

ColourMode ChooseColourMode(const ColourAbilities& abilities);

// A colour as the terminal is told it: a colour number or 24-bit RGB.
struct TerminalColour {
  bool rgb = false;
  std::uint8_t index = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// The nearest colour of the cube (16..231) or the grey ramp (232..255).
std::uint8_t Nearest256(RgbTriple colour);
// The nearest of the 8 basic colours. A grey goes to black up to the VGA
// dark grey, to light grey (7) from the VGA light grey on, and to cyan
// between the two, so that a dimmed text stays apart from an active one and
// a well from its panel.
std::uint8_t Nearest8(RgbTriple colour);

struct ColourDefinition {
  std::uint8_t number = 0;
  RgbTriple colour;
  friend constexpr bool operator==(const ColourDefinition&, const ColourDefinition&) = default;
};

class ColourMapper {
 public:
  ColourMapper(ColourMode mode, int terminal_colours) : mode_(mode), colours_(terminal_colours) {}

  ColourMode mode() const { return mode_; }

  // Fixes the colours of the palette entries in use for one frame. In
  // Redefinable mode each distinct colour gets the colour number whose
  // standard colour is nearest (so a terminal that ignores the definition
  // still shows something close), and the definitions that changed since the
  // last call are returned, to be sent before the frame.
  std::vector<ColourDefinition> Resolve(const std::array<RgbTriple, 16>& palette,
                                        const std::array<bool, 16>& used);
  // The colours of a cell; in Eight mode a foreground that would vanish into
  // a different background of the same basic colour is made to contrast.
  void Pair(std::uint8_t foreground, std::uint8_t background, TerminalColour& fg,
            TerminalColour& bg) const;
  // True once any colour number was redefined: the terminal's own colours
  // must be put back at the end.
  bool Redefined() const { return redefined_; }
  // The colour numbers redefined now, in increasing order: those to put back.
  std::vector<std::uint8_t> RedefinedNumbers() const;
  // The terminal has its own colours again (after a stop): the next Resolve
  // defines every colour in use afresh.
  void ForgetDefinitions() { defined_.fill(false); }

 private:
  ColourMode mode_;
  int colours_;
  std::array<RgbTriple, 16> palette_{};
  std::array<TerminalColour, 16> shown_{};
  std::array<bool, 256> defined_{};
  std::array<RgbTriple, 256> definitions_{};
  bool redefined_ = false;
};

}  // namespace quibex
