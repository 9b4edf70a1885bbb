// Shared by the screen tests: a headless session with the graphics mode on
// and the normal palette loaded, pixel queries over a framebuffer, and the
// comparison against golden images.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/headless/headless_platform.h"

namespace quibex::screen_test {

// The headless platform installed for the session's lifetime, BenchState
// zero, graphics started and PaletteNormal loaded: the state start-up leaves
// before the title screen. The options default to 5 March 1996, 9:05.
HeadlessOptions DefaultOptions();

class ScreenSession {
 public:
  explicit ScreenSession(HeadlessOptions options = DefaultOptions());
  HeadlessPlatform& platform() { return platform_; }

 private:
  HeadlessPlatform platform_;
  ScopedPlatform scope_;
};

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive; right < left is empty
  int bottom = -1;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
inline constexpr PixelRect kWholeScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// The whole screen in one colour, with the full-screen viewport current.
void ClearScreen(int colour);
// The smallest rectangle holding every pixel of the colour; empty if none.
PixelRect BoundsOfColour(const Framebuffer& frame, int colour);
int CountColour(const Framebuffer& frame, int colour, PixelRect area);
// The first pixel inside the area where the two frames differ, as text,
// with the number of differing pixels; empty when they agree.
std::string DescribeDifference(const Framebuffer& actual, const Framebuffer& expected,
                               PixelRect area = kWholeScreen);

// The text of the 8 x 8 bitmap font whose glyphs stand in the colour at
// that pixel, one character every 8 pixels: each 8 x 8 block is read back
// to the font's character with exactly those pixels in the colour, a block
// without any to a blank, and one that matches no glyph to '?'. Texts are
// read from the pixels, so what was drawn is checked, not what was asked.
std::string ReadBitmapText(const Framebuffer& frame, int left_px, int top_px, int colour,
                           std::size_t length);

// Compares the frame, palette applied, with tests/golden/<name>.png. With
// QUIBEX_UPDATE_GOLDEN=1 in the environment it writes the golden instead and
// fails, so that a run with the variable left on cannot pass unnoticed.
void ExpectMatchesGolden(const Framebuffer& frame, std::string_view name);

// The frame's text cells as a picture: 30 lines of 80 characters between
// bars (a blank where no text is), an empty line, then 30 lines with each
// text's colour index as a hexadecimal digit.
std::string TextCellsPicture(const Framebuffer& frame);
// Compares the picture with tests/golden/<name>.cells, as ExpectMatchesGolden
// does (QUIBEX_UPDATE_GOLDEN=1 writes it and fails).
void ExpectTextCellsMatchGolden(const Framebuffer& frame, std::string_view name);
// Compares the text with tests/golden/<file_name>, name and extension, byte
// for byte, as ExpectMatchesGolden does (QUIBEX_UPDATE_GOLDEN=1 writes it and
// fails).
void ExpectMatchesGoldenText(std::string_view actual, std::string_view file_name);

}  // namespace quibex::screen_test
