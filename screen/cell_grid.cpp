// The cell-grid primitives. Every coordinate is converted the same way: the
// Real48 is widened, multiplied by the cell's width or height and moved by
// the primitive's offset in extended precision, truncated toward zero, and
// its low 16 bits go to the graphics library as a signed pixel value. Each
// occurrence of an edge is converted afresh from the argument.
#include "screen/cell_grid.h"

#include <cstddef>

#include "platform/graphics/graph.h"

namespace quibex {

namespace {

// The factors are single-precision constants; the arithmetic is not.
constexpr float kCellWidthPx = 8.0f;
constexpr float kCellHeightPx = 16.0f;

constexpr int kColourPanelFace = 7;
constexpr int kColourShadow = 8;
constexpr int kColourLight = 15;
constexpr int kSolidFill = 1;
constexpr int kClipOn = 1;

std::int16_t PixelOf(CellCoord cell, float factor, float offset) {
  const Ext80 scaled =
      Real48ToExt80(cell) * static_cast<Ext80>(factor) + static_cast<Ext80>(offset);
  return static_cast<std::int16_t>(TruncToInt32(scaled));
}

// A horizontal pixel, 8x + offset.
std::int16_t Px(CellCoord x, float offset) { return PixelOf(x, kCellWidthPx, offset); }
// A vertical pixel, 16y + offset.
std::int16_t Py(CellCoord y, float offset) { return PixelOf(y, kCellHeightPx, offset); }

// A text copy drawn at (8x - a, 16y - b).
struct TextOffset {
  float a;
  float b;
};

// The relief copies go first in white, the main copies over them in the
// caller's colour; with the stroked font four main copies make it bold.
struct ReliefLayout {
  std::array<TextOffset, 3> relief;
  std::size_t relief_count;
  std::array<TextOffset, 4> main;
  std::size_t main_count;
};

// clang-format off
constexpr ReliefLayout kEngravedBitmap = {{{{7, 11}}}, 1, {{{8, 12}}}, 1};
constexpr ReliefLayout kEngravedStroked = {{{{6, 12}, {7, 11}, {6, 11}}}, 3,
                                           {{{8, 13}, {7, 13}, {8, 12}, {7, 12}}}, 4};
constexpr ReliefLayout kEmbossedBitmap = {{{{9, 13}}}, 1, {{{8, 12}}}, 1};
constexpr ReliefLayout kEmbossedStroked = {{{{9, 14}, {8, 14}, {9, 13}}}, 3,
                                           {{{8, 13}, {7, 13}, {8, 12}, {7, 12}}}, 4};
// clang-format on
constexpr bool CountsFit(const ReliefLayout& layout) {
  return layout.relief_count <= layout.relief.size() && layout.main_count <= layout.main.size();
}
static_assert(CountsFit(kEngravedBitmap) && CountsFit(kEngravedStroked) &&
              CountsFit(kEmbossedBitmap) && CountsFit(kEmbossedStroked));

constexpr int kBitmapFont = 0;
constexpr int kStrokedFont = 2;
constexpr int kStrokedSize = 7;
constexpr int kJustifyTop = 2;

void DrawReliefText(const ReliefLayout& bitmap_layout, const ReliefLayout& stroked_layout,
                    CellCoord x, CellCoord y, TextStyleCode style, std::string_view text) {
  const int c = getcolor();
  const bool bitmap = style == 0;
  if (bitmap) {
    settextstyle(kBitmapFont, 0, 1);
    settextjustify(0, kJustifyTop);
  } else {
    settextstyle(kStrokedFont, 0, kStrokedSize);
    settextjustify(style - 1, kJustifyTop);
  }
  const ReliefLayout& layout = bitmap ? bitmap_layout : stroked_layout;
  setcolor(kColourLight);
  for (std::size_t i = 0; i < layout.relief_count; ++i) {
    outtextxy(Px(x, -layout.relief[i].a), Py(y, -layout.relief[i].b), text);
  }
  setcolor(c);
  for (std::size_t i = 0; i < layout.main_count; ++i) {
    outtextxy(Px(x, -layout.main[i].a), Py(y, -layout.main[i].b), text);
  }
}

}  // namespace

void SetCellViewport(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2) {
  setviewport(Px(x1, -8), Py(y1, -16), Px(x2, -1), Py(y2, -1), kClipOn);
}

void DrawRaisedPanel(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2) {
  const int c = getcolor();
  setfillstyle(kSolidFill, kColourPanelFace);
  bar(Px(x1, -8), Py(y1, -16), Px(x2, -1), Py(y2, -1));
  setfillstyle(kSolidFill, kColourLight);
  bar(Px(x1, -8), Py(y1, -16), Px(x2, -1), Py(y1, -15));
  bar(Px(x1, -8), Py(y1, -14), Px(x1, -7), Py(y2, -1));
  setcolor(kColourShadow);
  line(Px(x2, -2), Py(y1, -15), Px(x2, -2), Py(y2, -2));
  line(Px(x2, -1), Py(y1, -16), Px(x2, -1), Py(y2, -1));
  line(Px(x1, -7), Py(y2, -2), Px(x2, -3), Py(y2, -2));
  line(Px(x1, -8), Py(y2, -1), Px(x2, -2), Py(y2, -1));
  setcolor(c);
}

void DrawSunkenWell(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2, std::uint8_t colour,
                    FillPattern8 pattern) {
  const int c = getcolor();
  setfillpattern(pattern.data(), colour);
  bar(Px(x1, -8), Py(y1, -16), Px(x2, -1), Py(y2, -1));
  setfillstyle(kSolidFill, kColourLight);
  bar(Px(x2, 0), Py(y1, -18), Px(x2, 1), Py(y2, -1));
  bar(Px(x1, -10), Py(y2, 0), Px(x2, 1), Py(y2, 1));
  setcolor(kColourShadow);
  line(Px(x1, -10), Py(y1, -18), Px(x2, 1), Py(y1, -18));
  line(Px(x1, -9), Py(y1, -17), Px(x2, 0), Py(y1, -17));
  line(Px(x1, -10), Py(y1, -17), Px(x1, -10), Py(y2, 1));
  line(Px(x1, -9), Py(y1, -16), Px(x1, -9), Py(y2, 0));
  setcolor(c);
}

void DrawEngravedText(CellCoord x, CellCoord y, TextStyleCode style, std::string_view text) {
  DrawReliefText(kEngravedBitmap, kEngravedStroked, x, y, style, text);
}

void DrawEmbossedText(CellCoord x, CellCoord y, TextStyleCode style, std::string_view text) {
  DrawReliefText(kEmbossedBitmap, kEmbossedStroked, x, y, style, text);
}

void FillCellArea(CellCoord x1, CellCoord y1, CellCoord x2, CellCoord y2, std::uint8_t colour,
                  FillPattern8 pattern) {
  setfillpattern(pattern.data(), colour);
  bar(Px(x1, -8), Py(y1, -16), Px(x2, -1), Py(y2, -1));
}

void ClearCellStrip(CellCoord x1, CellCoord y, CellCoord x2, std::uint8_t colour) {
  setfillstyle(kSolidFill, colour);
  bar(Px(x1, -8), Py(y, -14), Px(x2, -1), Py(y, -3));
}

}  // namespace quibex
