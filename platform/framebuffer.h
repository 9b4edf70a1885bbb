// The picture the graphics library draws into: 640 x 480 palette indices and
// a 16-entry palette of 6-bit RGB triples. Because pixels hold indices, a
// palette change recolours what is already drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/text_cells.h"

namespace quibex {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// Three 6-bit intensities, 0..63, in the order red, green, blue.
struct RgbTriple {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(const RgbTriple&, const RgbTriple&) = default;
};

// The 8-bit intensity a 6-bit one is shown with: round(v * 255 / 63). The
// window and the PNG files use this one conversion, so they show the same
// colours.
constexpr std::uint8_t EightBitIntensity(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>(((six_bit & 0x3F) * 255 + 31) / 63);
}
static_assert(EightBitIntensity(0) == 0 && EightBitIntensity(63) == 255 &&
              EightBitIntensity(42) == 170);

struct Framebuffer {
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
  std::array<RgbTriple, 16> palette{};
  // The texts drawn, cell by cell, for a display of text cells.
  TextCells text_cells{};

  std::uint8_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
  }
};

// The one framebuffer of the program: the graphics library draws into it and
// the services present it. Drawing marks it changed; presenting takes the mark.
Framebuffer& DisplayFramebuffer();
void MarkFramebufferChanged();
// True when something was drawn (or the palette changed) since the last call.
bool TakeFramebufferChanged();

}  // namespace quibex
