// Protects the embedded fonts: bitmap glyphs in code page 437 order, stroked metrics that fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/framebuffer_extent_support.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/graph_fonts.h"

namespace quibex {
namespace {

using testing::Extent;
using testing::ExtentOfColor;
using testing::ExtentOfPixelsNot;

using Glyphs = std::vector<std::array<std::uint8_t, 8>>;

// The glyph bytes of SDL2_gfx's font header, read independently of the
// build's generator: every "0x" byte that stands first on its line is data
// (the comments give each glyph's code as "* 65 0x41", never first).
Glyphs ReadFontHeaderGlyphs(const std::string& path) {
  Glyphs glyphs;
  std::ifstream file(path);
  std::array<std::uint8_t, 8> glyph{};
  std::size_t row = 0;
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "0x") != 0) continue;
    glyph[row++] = static_cast<std::uint8_t>(std::stoul(line.substr(first, 4), nullptr, 16));
    if (row == 8) {
      glyphs.push_back(glyph);
      row = 0;
    }
  }
  return glyphs;
}

void ClearScreen() {
  setviewport(0, 0, kScreenWidth - 1, kScreenHeight - 1, 1);
  setfillstyle(1, 0);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

// The stroked text as the screens draw it: white relief copies, then four
// main copies offset by a pixel, the first with its top at (x, y).
void DrawBoldStrokedText(int x, int y, int justify, std::string_view text) {
  settextstyle(2, 0, 7);
  settextjustify(justify, 2);
  setcolor(15);
  for (const auto& [dx, dy] : {std::pair{-1, -1}, {0, -1}, {-1, 0}})
    outtextxy(x + dx, y + dy, text);
  setcolor(1);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
    outtextxy(x + dx, y + dy, text);
}

class GraphFontsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGraphicsForTest(); }
  void TearDown() override { ResetGraphicsForTest(); }
};

TEST_F(GraphFontsTest, BitmapGlyphsAreTheSdlGfxFontInCodePage437Order) {
  const Glyphs font = ReadFontHeaderGlyphs(QUIBEX_BITMAP_FONT_FILE);
  ASSERT_EQ(font.size(), 256u) << "libsdl2-gfx-dev's " << QUIBEX_BITMAP_FONT_FILE << " is needed";

  settextstyle(0, 0, 1);
  settextjustify(0, 2);
  for (int code = 0; code < 256; ++code) {
    const std::array<std::uint8_t, 8> expected = font[static_cast<std::size_t>(code)];
    EXPECT_EQ(kBitmapFontGlyphs[code], expected) << "code " << code;
    // Drawn, the glyph's 1 bits are exactly the pixels set, from (x, y).
    ClearScreen();
    setcolor(11);
    const char character = static_cast<char>(code);
    outtextxy(300, 200, std::string_view(&character, 1));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const bool set = (expected[row] & (0x80 >> column)) != 0;
        ASSERT_EQ(CurrentFramebuffer().At(300 + column, 200 + row), set ? 11 : 0)
            << "code " << code << " row " << row << " column " << column;
      }
    }
    if (code != 0 && code != ' ' && code != 0xFF) {
      EXPECT_EQ(ExtentOfColor(11).count,
                [&] {
                  int bits = 0;
                  for (std::uint8_t byte : expected) bits += __builtin_popcount(byte);
                  return bits;
                }())
          << "code " << code;
    }
  }
  // A few shapes that identify code page 437 itself: the full block, the
  // double box corner, the cent and yen signs and the right guillemet, where
  // the code pages of the same family differ.
  EXPECT_EQ(kBitmapFontGlyphs[0xDB], (BitmapGlyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(kBitmapFontGlyphs[0xC9], (BitmapGlyph{0x00, 0x00, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36}));
  EXPECT_EQ(kBitmapFontGlyphs[0x9B], (BitmapGlyph{0x18, 0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x18, 0x18}));
  EXPECT_EQ(kBitmapFontGlyphs[0x9D], (BitmapGlyph{0x66, 0x66, 0x3C, 0x7E, 0x18, 0x7E, 0x18, 0x18}));
  EXPECT_EQ(kBitmapFontGlyphs[0xAF], (BitmapGlyph{0x00, 0xCC, 0x66, 0x33, 0x66, 0xCC, 0x00, 0x00}));
}

TEST_F(GraphFontsTest, BitmapTextAdvancesEightPixelsAndScalesWithSize) {
  settextstyle(0, 0, 1);
  EXPECT_EQ(textwidth("Date"), 32);
  EXPECT_EQ(textheight("Date"), 8);
  settextstyle(0, 0, 2);
  EXPECT_EQ(textwidth("Date"), 64);
  ClearScreen();
  setcolor(3);
  outtextxy(10, 10, "\xDB");
  const Extent block = ExtentOfColor(3);
  EXPECT_EQ(block.left, 10);
  EXPECT_EQ(block.top, 10);
  EXPECT_EQ(block.right, 25);
  EXPECT_EQ(block.bottom, 25);
}

// Drawn with top justification at 16 * row - 13 and made bold, the stroked
// texts of the screens keep inside their two-row well, including relief and
// descenders; capitals stand 12 to 16 pixels tall.
TEST_F(GraphFontsTest, StrokedTextFitsTheTwoRowWell) {
  const int row = 3;
  const int top = 16 * row - 13;
  const int well_top = 16 * row - 16;
  const int well_bottom = 16 * row + 15;
  const std::string all_printable = [] {
    std::string text;
    for (int code = 32; code <= 126; ++code) text += static_cast<char>(code);
    return text;
  }();
  for (const std::string& text :
       {std::string("Quibex 3.1"), std::string("Results"), std::string("Notice"),
        std::string("CPU-Mix"), std::string("FPU-Mix"), std::string("gjpqy"),
        all_printable.substr(0, 40), all_printable.substr(40)}) {
    SCOPED_TRACE(text);
    ClearScreen();
    DrawBoldStrokedText(20, top, 0, text);
    const Extent main = ExtentOfColor(1);
    const Extent relief = ExtentOfColor(15);
    EXPECT_GE(std::min(main.top, relief.top), well_top);
    EXPECT_LE(std::max(main.bottom, relief.bottom), well_bottom - 2);
  }

  ClearScreen();
  settextstyle(2, 0, 7);
  settextjustify(0, 2);
  setcolor(1);
  outtextxy(20, top, "H");
  const Extent capital = ExtentOfColor(1);
  EXPECT_EQ(capital.top, top);
  EXPECT_GE(capital.bottom - capital.top + 1, 12);
  EXPECT_LE(capital.bottom - capital.top + 1, 16);
  EXPECT_GE(textheight("H"), capital.bottom - capital.top + 1);
}

// The composite score: 6 to 9 digits from x = 272, bold, with its relief,
// ends before the right edge of the score well's face at 351.
TEST_F(GraphFontsTest, NineDigitScoreEndsInsideTheScoreWell) {
  for (const std::string& digits : {std::string("888888"), std::string("000000000"),
                                    std::string("999999999"), std::string("123456789")}) {
    SCOPED_TRACE(digits);
    ClearScreen();
    DrawBoldStrokedText(272, 16 * 17 - 13, 0, digits);
    const Extent main = ExtentOfColor(1);
    const Extent relief = ExtentOfColor(15);
    EXPECT_GE(std::min(main.left, relief.left), 264);
    EXPECT_LT(std::max(main.right, relief.right), 351);
    EXPECT_LE(272 + 1 + textwidth(digits), 351);
  }
  settextstyle(2, 0, 7);
  for (char digit = '0'; digit <= '9'; ++digit)
    EXPECT_EQ(textwidth(std::string(1, digit)), 8) << digit;
}

TEST_F(GraphFontsTest, StrokedWidthIsTheSumOfAdvancesAndCentresOnX) {
  settextstyle(2, 0, 7);
  const std::string text = "Quibex 3.1";
  int sum = 0;
  for (char character : text) sum += textwidth(std::string(1, character));
  EXPECT_EQ(textwidth(text), sum);
  // Codes without a glyph take no room.
  EXPECT_EQ(textwidth("A\x01\x80\xFF"
                      "B"),
            textwidth("AB"));

  for (const std::string& centred :
       {std::string("Quibex 3.1"), std::string("Results"), std::string("Notice")}) {
    SCOPED_TRACE(centred);
    ClearScreen();
    settextjustify(1, 2);
    setcolor(1);
    outtextxy(148, 35, centred);
    const Extent extent = ExtentOfColor(1);
    const int width = textwidth(centred);
    EXPECT_GE(extent.left, 148 - width / 2);
    EXPECT_LE(extent.right, 148 - width / 2 + width);
    EXPECT_LE(std::abs((extent.left + extent.right) - 2 * 148), 4);
  }
}

TEST_F(GraphFontsTest, EveryCodeAndLongTextsDrawWithoutFault) {
  std::string every_code;
  for (int code = 0; code < 256; ++code) every_code += static_cast<char>(code);
  const std::string longest(255, '\xDB');
  for (int font : {0, 2}) {
    for (int size : {1, 7, 10}) {
      settextstyle(font, 0, size);
      for (int justify : {0, 1}) {
        settextjustify(justify, 2);
        ClearScreen();
        setcolor(9);
        outtextxy(0, 100, every_code);
        outtextxy(0, 300, longest);
        outtextxy(-5, -5, every_code.substr(128));
        EXPECT_GT(ExtentOfColor(9).count, 0) << "font " << font << " size " << size;
      }
    }
  }
  // The stroked font has no glyphs outside 32..126: those draw nothing.
  settextstyle(2, 0, 7);
  settextjustify(0, 2);
  ClearScreen();
  setcolor(9);
  std::string no_glyphs;
  for (int code = 0; code < 32; ++code) no_glyphs += static_cast<char>(code);
  for (int code = 127; code < 256; ++code) no_glyphs += static_cast<char>(code);
  outtextxy(100, 100, no_glyphs);
  EXPECT_EQ(ExtentOfColor(9).count, 0);
}

}  // namespace
}  // namespace quibex
