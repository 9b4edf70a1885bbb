// Protects the cell-grid primitives pixel for pixel: the conversion of cell
// coordinates (truncation, low 16 bits), the bevels of panels and wells,
// the relief copies of texts, clipping, and the caller's colour.
#include "screen/cell_grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/graph.h"
#include "screen/screen_support.h"

namespace quibex {
namespace {

using screen_test::BoundsOfColour;
using screen_test::ClearScreen;
using screen_test::CountColour;
using screen_test::DescribeDifference;
using screen_test::PixelRect;
using screen_test::ScreenSession;

constexpr int kFace = 7;
constexpr int kShadow = 8;
constexpr int kLight = 15;

// The raised panel over a pixel rectangle: white top rows and left columns,
// dark grey right columns and bottom rows, the dark lines overlapping the
// white at the top-right and bottom-left corners.
int RaisedPanelPixel(PixelRect r, int x, int y) {
  if (x == r.right && y >= r.top && y <= r.bottom) return kShadow;
  if (y == r.bottom && x >= r.left && x <= r.right - 1) return kShadow;
  if (x == r.right - 1 && y >= r.top + 1 && y <= r.bottom - 1) return kShadow;
  if (y == r.bottom - 1 && x >= r.left + 1 && x <= r.right - 2) return kShadow;
  if (y <= r.top + 1) return kLight;
  if (x <= r.left + 1) return kLight;
  return kFace;
}

bool Inside(PixelRect r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

TEST(CellGridTest, RaisedPanelOverTheWholeScreen) {
  ScreenSession session;
  ClearScreen(0);
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));

  Framebuffer expected = CurrentFramebuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      expected.pixels[y * kScreenWidth + x] =
          static_cast<std::uint8_t>(RaisedPanelPixel(screen_test::kWholeScreen, x, y));
    }
  }
  EXPECT_EQ(DescribeDifference(CurrentFramebuffer(), expected), "");
  // The corners as they must look: mitred where dark meets white.
  const Framebuffer& frame = CurrentFramebuffer();
  EXPECT_EQ(frame.At(638, 0), kLight);
  EXPECT_EQ(frame.At(639, 0), kShadow);
  EXPECT_EQ(frame.At(0, 478), kLight);
  EXPECT_EQ(frame.At(0, 479), kShadow);
  EXPECT_EQ(frame.At(1, 478), kShadow);
  EXPECT_EQ(frame.At(2, 2), kFace);
}

TEST(CellGridTest, HalfCellPanelCoversItsPixels) {
  ScreenSession session;
  ClearScreen(0);
  DrawRaisedPanel(Cell(23), Cell(10.5), Cell(58), Cell(20.5));

  const PixelRect panel{176, 152, 463, 327};
  Framebuffer expected = CurrentFramebuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      expected.pixels[y * kScreenWidth + x] =
          Inside(panel, x, y) ? static_cast<std::uint8_t>(RaisedPanelPixel(panel, x, y)) : 0;
    }
  }
  EXPECT_EQ(DescribeDifference(CurrentFramebuffer(), expected), "");
}

// The checkerboard desktop well on the screen's panel: face (8, 16)-(631,
// 463), white bands right and below, dark lines above and left, the frame
// from column 6 to 633 and row 14 to 465.
TEST(CellGridTest, SunkenWellOfTheDesktop) {
  ScreenSession session;
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));
  DrawSunkenWell(Cell(2), Cell(2), Cell(79), Cell(29), 1, PatternChecker);

  Framebuffer expected = CurrentFramebuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      int colour = RaisedPanelPixel(screen_test::kWholeScreen, x, y);
      if (Inside({8, 16, 631, 463}, x, y)) colour = (x + y) % 2 == 0 ? 1 : 0;
      if (Inside({632, 14, 633, 463}, x, y) || Inside({6, 464, 633, 465}, x, y)) colour = kLight;
      if ((y == 14 && x >= 6 && x <= 633) || (y == 15 && x >= 7 && x <= 632) ||
          (x == 6 && y >= 15 && y <= 465) || (x == 7 && y >= 16 && y <= 464)) {
        colour = kShadow;
      }
      expected.pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(colour);
    }
  }
  EXPECT_EQ(DescribeDifference(CurrentFramebuffer(), expected), "");
  EXPECT_EQ(CurrentFramebuffer().At(633, 14), kShadow);  // mitred top-right corner
  EXPECT_EQ(CurrentFramebuffer().At(6, 465), kShadow);   // mitred bottom-left corner
  EXPECT_EQ(CurrentFramebuffer().At(7, 465), kLight);
}

// A well at the first cell of a viewport loses the frame that lies left of
// and above the viewport; the rest of it is drawn.
TEST(CellGridTest, WellAtTheViewportCornerIsClipped) {
  ScreenSession session;
  ClearScreen(0);
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));
  const Framebuffer before = CurrentFramebuffer();
  SetCellViewport(Cell(17), Cell(6), Cell(64), Cell(25));  // pixels (128, 80)-(511, 399)
  DrawSunkenWell(Cell(1), Cell(1), Cell(10), Cell(2), 4, PatternSolid);

  const Framebuffer& frame = CurrentFramebuffer();
  // Screen columns 126 and 127 and rows 78 and 79 would hold the dark frame.
  EXPECT_EQ(DescribeDifference(frame, before, {0, 0, 127, 479}), "");
  EXPECT_EQ(DescribeDifference(frame, before, {0, 0, 639, 79}), "");
  EXPECT_EQ(DescribeDifference(frame, before, {210, 0, 639, 479}), "");
  EXPECT_EQ(DescribeDifference(frame, before, {0, 114, 639, 479}), "");
  // Face (128, 80)-(207, 111), white right band 208..209, white bottom band
  // rows 112..113 from the viewport's first column.
  EXPECT_EQ(CountColour(frame, 4, {128, 80, 207, 111}), 80 * 32);
  EXPECT_EQ(CountColour(frame, kLight, {208, 80, 209, 113}), 2 * 34);
  EXPECT_EQ(CountColour(frame, kLight, {128, 112, 207, 113}), 80 * 2);
  EXPECT_EQ(CountColour(frame, kShadow, {128, 80, 211, 113}), 0);
}

// Every coordinate is widened, scaled, moved, truncated toward zero and cut
// to its low 16 bits: x 3.0625 makes a right edge of 23.5, which must become
// 23, and 8194 cells are 65544 pixels, which wrap to 8.
TEST(CellGridTest, CellCoordinatesBecomePixels) {
  struct Case {
    const char* what;
    std::function<void()> draw;
    PixelRect expected;
  };
  const Case cases[] = {
      {"half cells",
       [] { FillCellArea(Cell(23), Cell(10.5), Cell(58), Cell(20.5), 6, PatternSolid); },
       {176, 152, 463, 327}},
      {"right edge truncated",
       [] { FillCellArea(Cell(2), Cell(2), Cell(3.0625), Cell(3), 6, PatternSolid); },
       {8, 16, 23, 47}},
      {"left edge truncated",
       [] { FillCellArea(Cell(2.09375), Cell(2), Cell(3), Cell(3), 6, PatternSolid); },
       {8, 16, 23, 47}},
      {"low 16 bits",
       [] { FillCellArea(Cell(8194), Cell(2), Cell(8195), Cell(3), 6, PatternSolid); },
       {8, 16, 23, 47}},
      {"strip of one text row",
       [] { ClearCellStrip(Cell(70), Cell(30), Cell(79), 6); },
       {552, 466, 631, 477}},
      {"results viewport clips",
       [] {
         SetCellViewport(Cell(17), Cell(6), Cell(64), Cell(25));
         FillCellArea(Cell(1), Cell(1), Cell(80), Cell(30), 6, PatternSolid);
       },
       {128, 80, 511, 399}},
      {"about viewport clips",
       [] {
         SetCellViewport(Cell(22.5), Cell(9), Cell(58.5), Cell(22));
         FillCellArea(Cell(0), Cell(0), Cell(80), Cell(30), 6, PatternSolid);
       },
       {172, 128, 467, 351}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenSession session;
    ClearScreen(0);
    c.draw();
    const PixelRect bounds = BoundsOfColour(CurrentFramebuffer(), 6);
    EXPECT_EQ(bounds, c.expected) << bounds.left << "," << bounds.top << " - " << bounds.right
                                  << "," << bounds.bottom;
    const int area =
        (c.expected.right - c.expected.left + 1) * (c.expected.bottom - c.expected.top + 1);
    EXPECT_EQ(CountColour(CurrentFramebuffer(), 6, c.expected), area);
  }
}

enum class Relief { Engraved, Embossed };

struct TextCopy {
  int x_px;
  int y_px;
};

// Texts: white relief copies first, the caller's colour over them. The
// expected frame is drawn straight with the graphics library at the pixel
// positions worked out by hand, so a wrong offset, order or colour shows.
TEST(CellGridTest, ReliefTextsDrawWhiteCopiesUnderTheCallersColour) {
  struct Case {
    const char* what;
    Relief relief;
    TextStyleCode style;
    double x;
    double y;
    std::string_view text;
    std::vector<TextCopy> relief_copies;
    std::vector<TextCopy> main_copies;
  };
  const Case cases[] = {
      {"engraved bitmap", Relief::Engraved, 0, 5, 7, "Date", {{33, 101}}, {{32, 100}}},
      {"embossed bitmap, half cell",
       Relief::Embossed,
       0,
       35.5,
       7,
       "15.03.96",
       {{275, 99}},
       {{276, 100}}},
      {"engraved stroked, left",
       Relief::Engraved,
       1,
       5,
       17,
       "CPU-Mix",
       {{34, 260}, {33, 261}, {34, 261}},
       {{32, 259}, {33, 259}, {32, 260}, {33, 260}}},
      // Centred on pixel column 148, the first main copy's top on row 35.
      {"embossed stroked, centred",
       Relief::Embossed,
       2,
       19.5,
       3,
       "Quibex 3.1",
       {{147, 34}, {148, 34}, {147, 35}},
       {{148, 35}, {149, 35}, {148, 36}, {149, 36}}},
  };
  constexpr int kCallerColour = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenSession session;
    ClearScreen(kFace);
    setcolor(kCallerColour);
    if (c.relief == Relief::Engraved) {
      DrawEngravedText(Real48Constant(c.x), Real48Constant(c.y), c.style, c.text);
    } else {
      DrawEmbossedText(Real48Constant(c.x), Real48Constant(c.y), c.style, c.text);
    }
    const Framebuffer drawn = CurrentFramebuffer();

    ClearScreen(kFace);
    if (c.style == 0) {
      settextstyle(0, 0, 1);
      settextjustify(0, 2);
    } else {
      settextstyle(2, 0, 7);
      settextjustify(c.style - 1, 2);
    }
    setcolor(kLight);
    for (TextCopy copy : c.relief_copies) outtextxy(copy.x_px, copy.y_px, c.text);
    setcolor(kCallerColour);
    for (TextCopy copy : c.main_copies) outtextxy(copy.x_px, copy.y_px, c.text);

    EXPECT_EQ(DescribeDifference(drawn, CurrentFramebuffer()), "");
    EXPECT_GT(CountColour(drawn, kCallerColour, screen_test::kWholeScreen), 0);
    EXPECT_GT(CountColour(drawn, kLight, screen_test::kWholeScreen), 0);
  }
}

// Each primitive leaves the caller's colour current, whether it changes the
// colour on the way or never touches it.
TEST(CellGridTest, EveryPrimitiveLeavesTheColourAsItFoundIt) {
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"SetCellViewport", [] { SetCellViewport(Cell(17), Cell(6), Cell(64), Cell(25)); }},
      {"DrawRaisedPanel", [] { DrawRaisedPanel(Cell(2), Cell(2), Cell(10), Cell(5)); }},
      {"DrawSunkenWell",
       [] { DrawSunkenWell(Cell(3), Cell(3), Cell(9), Cell(4), 4, PatternSolid); }},
      {"DrawEngravedText bitmap", [] { DrawEngravedText(Cell(5), Cell(7), 0, "Date"); }},
      {"DrawEngravedText stroked", [] { DrawEngravedText(Cell(5), Cell(17), 1, "Quibex"); }},
      {"DrawEmbossedText bitmap", [] { DrawEmbossedText(Cell(35), Cell(10), 0, "running.."); }},
      {"DrawEmbossedText stroked", [] { DrawEmbossedText(Cell(25), Cell(3), 2, "Results"); }},
      {"FillCellArea",
       [] { FillCellArea(Cell(1), Cell(1), Cell(37), Cell(14), 1, PatternChecker); }},
      {"ClearCellStrip", [] { ClearCellStrip(Cell(70), Cell(30), Cell(79), 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenSession session;
    setcolor(9);
    c.draw();
    EXPECT_EQ(getcolor(), 9);
  }
}

}  // namespace
}  // namespace quibex
