// Paints the program's icon at build time with the program's own graphics
// library and cell-grid primitives: a raised panel over the desktop's
// checker, a sunken well, and the title's letter in relief, exactly as the
// screens draw them. Usage: quibex_icon_painter SIZE:FILE.png ...; each size
// is a whole multiple of the 64-pixel picture, scaled up pixel for pixel.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/graph.h"
#include "platform/graphics/png_writer.h"
#include "platform/headless/headless_platform.h"
#include "screen/cell_grid.h"
#include "screen/graphics_mode.h"

namespace {

using namespace quibex;

// 8 x 4 cells of 8 x 16 pixels.
constexpr int kIconPx = 64;

void PaintIcon() {
  FillCellArea(Cell(1), Cell(1), Cell(8), Cell(4), 1, PatternChecker);
  DrawRaisedPanel(Cell(1.5), Cell(1.5), Cell(7.5), Cell(3.5));
  DrawSunkenWell(Cell(2.5), Cell(2), Cell(6.5), Cell(3), 4, PatternSolid);
  setcolor(1);
  // Centred on the well: the stroked capital stands 13 pixels tall.
  DrawEmbossedText(Cell(4.9375), Cell(2.375), 2, "Q");
}

std::vector<std::uint8_t> IconPixels(int scale) {
  const std::vector<std::uint8_t> screen = FramebufferToRgb(CurrentFramebuffer());
  const int size = kIconPx * scale;
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::size_t from = (static_cast<std::size_t>(y / scale) * kScreenWidth + x / scale) * 3;
      const std::size_t to = (static_cast<std::size_t>(y) * size + x) * 3;
      for (int c = 0; c < 3; ++c) icon[to + c] = screen[from + c];
    }
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quibex_icon_painter SIZE:FILE.png ...\n");
    return 2;
  }
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  StartGraphics();
  LoadPaletteNormal();
  PaintIcon();
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t colon = argument.find(':');
    int size = 0;
    if (colon != std::string_view::npos) {
      const char* const end = argument.data() + colon;
      const auto [stop, error] = std::from_chars(argument.data(), end, size);
      if (error != std::errc() || stop != end) size = 0;
    }
    if (size < kIconPx || size % kIconPx != 0) {
      std::fprintf(stderr, "quibex_icon_painter: %s: the size must be a multiple of %d\n", argv[i],
                   kIconPx);
      return 2;
    }
    const std::string path(argument.substr(colon + 1));
    std::string error;
    if (!WriteRgbPng(IconPixels(size / kIconPx), size, size, path, &error)) {
      std::fprintf(stderr, "quibex_icon_painter: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
