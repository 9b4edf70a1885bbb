// Protects the graphics library: exact pixels, palette, clipping and start-up, for any input.
#include "platform/graphics/graph.h"
#include "platform/graphics/framebuffer_extent_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"

namespace quibex {
namespace {

using testing::Extent;
using testing::ExtentOfColor;
using testing::ExtentOfPixelsNot;

struct PixelBox {
  int left;
  int top;
  int right;
  int bottom;
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

constexpr PixelBox kWholeScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};

// Every pixel inside the box is inside_color, every other is outside_color;
// reports the first few that are not.
void ExpectBoxOnly(const PixelBox& box, int inside_color, int outside_color) {
  const Framebuffer& frame = CurrentFramebuffer();
  int faults = 0;
  for (int y = 0; y < kScreenHeight && faults < 5; ++y) {
    for (int x = 0; x < kScreenWidth && faults < 5; ++x) {
      const int expected = box.Contains(x, y) ? inside_color : outside_color;
      if (frame.At(x, y) != expected) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{frame.At(x, y)}
                      << ", expected " << expected;
        ++faults;
      }
    }
  }
}

void FillScreen(int color) {
  setviewport(0, 0, kScreenWidth - 1, kScreenHeight - 1, 1);
  setfillstyle(1, color);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGraphicsForTest(); }
  void TearDown() override { ResetGraphicsForTest(); }
};

TEST_F(GraphTest, InitgraphStartsInTheDocumentedState) {
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  // Leave traces of an earlier session that initgraph must clear.
  setcolor(3);
  setfillstyle(1, 9);
  bar(0, 0, 50, 50);
  setrgbpalette(1, 8, 0, 28);
  setviewport(10, 10, 20, 20, 1);
  settextstyle(2, 0, 7);
  settextjustify(1, 2);
  TakeFramebufferChanged();

  std::int16_t driver = kDriverVga;
  std::int16_t mode = kModeVgaHigh;
  initgraph(driver, mode, "");
  EXPECT_EQ(graphresult(), kGraphOk);
  EXPECT_TRUE(platform.DisplayOpen());
  EXPECT_STREQ(GraphStartFailureReason(), "");
  EXPECT_TRUE(TakeFramebufferChanged());
  ExpectBoxOnly(kWholeScreen, 0, 0);

  const std::array<RgbTriple, 16> standard{{{0, 0, 0},
                                            {0, 0, 42},
                                            {0, 42, 0},
                                            {0, 42, 42},
                                            {42, 0, 0},
                                            {42, 0, 42},
                                            {42, 21, 0},
                                            {42, 42, 42},
                                            {21, 21, 21},
                                            {21, 21, 63},
                                            {21, 63, 21},
                                            {21, 63, 63},
                                            {63, 21, 21},
                                            {63, 21, 63},
                                            {63, 63, 21},
                                            {63, 63, 63}}};
  EXPECT_EQ(CurrentFramebuffer().palette, standard);
  EXPECT_EQ(getcolor(), 15);

  // Solid fill in colour 15 over the full viewport.
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  ExpectBoxOnly(kWholeScreen, 15, 15);
  // Font 0 size 1, left and top: an 8 x 8 block glyph with its corner at (x, y).
  setfillstyle(1, 0);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  setcolor(4);
  outtextxy(100, 60, "\xDB");
  ExpectBoxOnly({100, 60, 107, 67}, 4, 0);

  closegraph();
  EXPECT_TRUE(platform.DisplayClosed());
}

TEST_F(GraphTest, InitgraphWithoutDisplayFailsAndSaysWhy) {
  HeadlessOptions options;
  options.display_available = false;
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  std::int16_t driver = kDriverVga;
  std::int16_t mode = kModeVgaHigh;
  initgraph(driver, mode, "");
  EXPECT_EQ(graphresult(), -2);
  EXPECT_STRNE(GraphStartFailureReason(), "");
  EXPECT_NE(std::string(GraphStartFailureReason()).find("no display"), std::string::npos);
  // The library's error code is read once.
  EXPECT_EQ(graphresult(), kGraphOk);
  EXPECT_FALSE(platform.DisplayOpen());
}

TEST_F(GraphTest, InitgraphRefusesAnotherDriverOrMode) {
  HeadlessPlatform platform;
  ScopedPlatform scope(platform);
  struct Case {
    std::int16_t driver;
    std::int16_t mode;
  };
  for (const Case& c : {Case{kDriverVga, 1}, Case{3, kModeVgaHigh}, Case{-1, 0}}) {
    std::int16_t driver = c.driver;
    std::int16_t mode = c.mode;
    initgraph(driver, mode, "");
    EXPECT_LT(graphresult(), 0) << c.driver << "/" << c.mode;
    EXPECT_STRNE(GraphStartFailureReason(), "");
    EXPECT_FALSE(platform.DisplayOpen());
  }
}

TEST_F(GraphTest, RegistrationAcceptsOnlyTheLinkedImages) {
  EXPECT_GE(registerbgidriver(&EgaVgaDriverImage), 0);
  EXPECT_GE(registerbgifont(&LittFontImage), 0);
  EXPECT_LT(registerbgidriver(&LittFontImage), 0);
  EXPECT_LT(registerbgifont(&EgaVgaDriverImage), 0);
  EXPECT_LT(registerbgidriver(nullptr), 0);
  EXPECT_LT(registerbgifont(nullptr), 0);
  EXPECT_STRNE(GraphStartFailureReason(), "");
}

TEST_F(GraphTest, BarFillsBothCornersAndNothingElse) {
  struct Case {
    int left, top, right, bottom;
    PixelBox expected;
  };
  const Case cases[] = {
      {10, 20, 30, 40, {10, 20, 30, 40}},
      {5, 5, 5, 5, {5, 5, 5, 5}},          // a single pixel
      {30, 40, 10, 20, {10, 20, 30, 40}},  // corners given the other way round
      {0, 0, 639, 479, kWholeScreen},
      {630, 470, 700, 600, {630, 470, 639, 479}},  // clipped at the screen edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    FillScreen(0);
    setfillstyle(1, 6);
    bar(c.left, c.top, c.right, c.bottom);
    ExpectBoxOnly(c.expected, 6, 0);
  }
}

TEST_F(GraphTest, LineIncludesBothEndsWithOnePixelPerStep) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {10, 10, 100, 10},    {100, 10, 10, 10},  // horizontal, both ways
      {20, 5, 20, 200},     {20, 200, 20, 5},   // vertical, both ways
      {0, 0, 99, 99},       {99, 0, 0, 99},     // diagonals
      {10, 10, 200, 57},    {10, 10, 57, 200},  // shallow and steep
      {300, 300, 300, 300},                     // a single point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    FillScreen(0);
    setcolor(12);
    line(c.x1, c.y1, c.x2, c.y2);
    const Framebuffer& frame = CurrentFramebuffer();
    EXPECT_EQ(frame.At(c.x1, c.y1), 12);
    EXPECT_EQ(frame.At(c.x2, c.y2), 12);
    const Extent extent = ExtentOfPixelsNot(0);
    EXPECT_EQ(extent.left, std::min(c.x1, c.x2));
    EXPECT_EQ(extent.right, std::max(c.x1, c.x2));
    EXPECT_EQ(extent.top, std::min(c.y1, c.y2));
    EXPECT_EQ(extent.bottom, std::max(c.y1, c.y2));
    EXPECT_EQ(extent.count, std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
  }
}

TEST_F(GraphTest, PatternFillIsOpaqueAndAlignedToTheScreen) {
  FillScreen(9);
  const std::uint8_t checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  const std::uint8_t stripes[8] = {0xF0, 0x0F, 0x81, 0x00, 0xFF, 0x3C, 0x01, 0x80};
  for (const std::uint8_t* pattern : {checker, stripes}) {
    // An odd viewport origin and bar corner: the pattern still follows the
    // screen's pixel coordinates, not the bar's.
    setviewport(3, 5, 200, 150, 1);
    setfillpattern(pattern, 1);
    bar(2, 1, 100, 60);
    const Framebuffer& frame = CurrentFramebuffer();
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        int expected = 9;
        if (x >= 5 && x <= 103 && y >= 6 && y <= 65) {
          expected = (pattern[y % 8] & (0x80 >> (x % 8))) != 0 ? 1 : 0;
        }
        ASSERT_EQ(frame.At(x, y), expected) << "at (" << x << ", " << y << ")";
      }
    }
  }
  // Solid again after a pattern.
  FillScreen(9);
  setviewport(3, 5, 200, 150, 1);
  setfillstyle(1, 2);
  bar(0, 0, 10, 10);
  ExpectBoxOnly({3, 5, 13, 15}, 2, 9);
}

TEST_F(GraphTest, PaletteChangeRecoloursPixelsAlreadyDrawn) {
  setfillstyle(1, 2);
  bar(0, 0, 9, 9);
  TakeFramebufferChanged();
  setrgbpalette(2, 25, 25, 25);
  EXPECT_TRUE(TakeFramebufferChanged());
  const Framebuffer& frame = CurrentFramebuffer();
  EXPECT_EQ(frame.At(5, 5), 2);
  EXPECT_EQ(frame.palette[2], (RgbTriple{25, 25, 25}));
  // Components are 6-bit: higher bits do not reach the entry.
  setrgbpalette(3, 64 + 8, 0, 128 + 28);
  EXPECT_EQ(frame.palette[3], (RgbTriple{8, 0, 28}));
  // An entry that does not exist changes nothing.
  const std::array<RgbTriple, 16> before = frame.palette;
  setrgbpalette(16, 1, 1, 1);
  setrgbpalette(-1, 1, 1, 1);
  EXPECT_EQ(frame.palette, before);
  EXPECT_LT(graphresult(), 0);
}

TEST_F(GraphTest, ViewportMakesCoordinatesRelativeAndClips) {
  FillScreen(0);
  setviewport(100, 50, 199, 149, 1);
  setfillstyle(1, 5);
  bar(0, 0, 10, 10);
  ExpectBoxOnly({100, 50, 110, 60}, 5, 0);

  FillScreen(0);
  setviewport(100, 50, 199, 149, 1);
  setfillstyle(1, 5);
  bar(-50, -50, 500, 500);
  ExpectBoxOnly({100, 50, 199, 149}, 5, 0);

  FillScreen(0);
  setviewport(100, 50, 199, 149, 1);
  setcolor(7);
  line(-10, 20, 300, 20);
  ExpectBoxOnly({100, 70, 199, 70}, 7, 0);

  // Clipping off: the screen is the only limit.
  FillScreen(0);
  setviewport(100, 50, 199, 149, 0);
  setfillstyle(1, 5);
  bar(-50, -20, 600, 20);
  ExpectBoxOnly({50, 30, 639, 70}, 5, 0);
}

TEST_F(GraphTest, ViewportOutsideTheScreenIsRefused) {
  setviewport(10, 10, 20, 20, 1);
  struct Case {
    int left, top, right, bottom;
  };
  for (const Case& c : {Case{-1, 0, 10, 10}, Case{0, 0, 640, 10}, Case{0, 0, 10, 480},
                        Case{30, 0, 20, 10}, Case{0, 30, 10, 20}}) {
    setviewport(c.left, c.top, c.right, c.bottom, 1);
    EXPECT_LT(graphresult(), 0);
  }
  FillScreen(0);
  setviewport(10, 10, 20, 20, 1);
  setviewport(-1, 0, 10, 10, 1);
  setfillstyle(1, 3);
  bar(0, 0, 1000, 1000);
  ExpectBoxOnly({10, 10, 20, 20}, 3, 0);
}

// Far-off and 16-bit extreme coordinates, for each operation: nothing
// outside the viewport changes, and nothing faults (the suite also runs under
// the address and undefined-behaviour sanitizers).
TEST_F(GraphTest, BadInputChangesNothingBeyondTheViewport) {
  const PixelBox viewport{200, 100, 299, 199};
  struct Coordinates {
    int a, b, c, d;
  };
  const Coordinates extremes[] = {
      {-32768, -32768, 32767, 32767},
      {32767, 32767, -32768, -32768},
      {-32768, 32767, 32767, -32768},
      {32767, -32768, 32767, 32767},
      {-32768, 0, -32768, 0},
      {1000, 1000, 2000, 3000},
      {-1000, 50, 1000, 60},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
  };
  const std::string long_text(255, 'W');
  for (const Coordinates& c : extremes) {
    SCOPED_TRACE(::testing::Message() << c.a << "," << c.b << "," << c.c << "," << c.d);
    FillScreen(14);
    setviewport(viewport.left, viewport.top, viewport.right, viewport.bottom, 1);
    setfillstyle(1, 14);
    bar(0, 0, 99, 99);  // the viewport in the background colour as well
    setfillstyle(1, 1);
    bar(c.a, c.b, c.c, c.d);
    setcolor(2);
    line(c.a, c.b, c.c, c.d);
    for (int font : {0, 2}) {
      settextstyle(font, 0, font == 0 ? 1 : 7);
      for (int justify : {0, 1}) {
        settextjustify(justify, 2);
        outtextxy(c.a, c.b, long_text);
        outtextxy(c.c, c.d, "Quibex 3.1");
      }
    }
    const Extent extent = ExtentOfPixelsNot(14);
    if (extent.count > 0) {
      EXPECT_GE(extent.left, viewport.left);
      EXPECT_GE(extent.top, viewport.top);
      EXPECT_LE(extent.right, viewport.right);
      EXPECT_LE(extent.bottom, viewport.bottom);
    }
  }
}

TEST_F(GraphTest, OutOfRangeColoursStayInThePalette) {
  struct Case {
    int given;
    int drawn;
  };
  for (const Case& c : {Case{16, 0}, Case{31, 15}, Case{-1, 15}, Case{255, 15}}) {
    setcolor(c.given);
    EXPECT_EQ(getcolor(), c.drawn);
    line(0, 0, 0, 0);
    EXPECT_EQ(CurrentFramebuffer().At(0, 0), c.drawn);
    setfillstyle(1, c.given);
    bar(1, 1, 1, 1);
    EXPECT_EQ(CurrentFramebuffer().At(1, 1), c.drawn);
  }
}

TEST_F(GraphTest, EveryDrawAndPaletteChangeMarksTheFramebufferChanged) {
  struct Case {
    const char* name;
    void (*operation)();
  };
  const Case cases[] = {
      {"bar", [] { bar(1, 1, 2, 2); }},
      {"line", [] { line(1, 1, 5, 1); }},
      {"outtextxy", [] { outtextxy(10, 10, "A"); }},
      {"setrgbpalette", [] { setrgbpalette(4, 38, 38, 38); }},
  };
  for (const Case& c : cases) {
    TakeFramebufferChanged();
    EXPECT_FALSE(TakeFramebufferChanged());
    c.operation();
    EXPECT_TRUE(TakeFramebufferChanged()) << c.name;
    EXPECT_FALSE(TakeFramebufferChanged()) << c.name;
  }
}

TEST_F(GraphTest, ResetReturnsToTheStateBeforeInitgraph) {
  setcolor(3);
  setrgbpalette(1, 8, 0, 28);
  setviewport(10, 10, 20, 20, 1);
  const std::uint8_t pattern[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  setfillpattern(pattern, 4);
  bar(0, 0, 5, 5);
  settextstyle(2, 0, 7);
  settextjustify(1, 2);
  ResetGraphicsForTest();
  EXPECT_FALSE(TakeFramebufferChanged());
  EXPECT_EQ(getcolor(), 15);
  EXPECT_EQ(CurrentFramebuffer().palette[1], (RgbTriple{0, 0, 42}));
  ExpectBoxOnly(kWholeScreen, 0, 0);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  ExpectBoxOnly(kWholeScreen, 15, 15);
  EXPECT_EQ(textwidth("AB"), 16);
}

}  // namespace
}  // namespace quibex
