// Protects the record of texts the graphics library keeps beside the pixels:
// which cell each character lands in (justification, viewport, half cells,
// narrow stroked letters), clipping, blanks, the copies of one relief text,
// and what clears the record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/graph.h"
#include "platform/headless/headless_platform.h"

namespace quibex {
namespace {

// A cell that must hold text; columns and rows from 0, as the record counts.
struct ExpectedCell {
  int column;
  int row;
  char character;
  int colour;
};

// Every cell is as listed, every other one empty.
void ExpectRecordHolds(const std::vector<ExpectedCell>& expected) {
  // Starts as an empty grid, so any cell the caller leaves out is expected to be blank, and an
  // empty list demands an empty record.
  TextCells wanted;
  for (const ExpectedCell& cell : expected) {
    // Column and row must lie inside the grid, as nothing here checks them; a cell listed twice
    // keeps its last entry.
    wanted.At(cell.column, cell.row) =
        TextCell{static_cast<std::uint8_t>(cell.character), static_cast<std::uint8_t>(cell.colour)};
  }
  const TextCells& actual = CurrentFramebuffer().text_cells;
  // The whole grid is walked, not just the listed cells, so a character recorded in a wrong place
  // fails as well as one that is absent.
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell& a = actual.At(column, row);
      const TextCell& w = wanted.At(column, row);
      EXPECT_EQ(a, w) << "cell (" << column << ", " << row << ") holds '"
                      << static_cast<char>(a.character) << "' in " << int{a.colour}
                      << ", expected '" << static_cast<char>(w.character) << "' in "
                      << int{w.colour};
    }
  }
}

// Draws with x, y as the top left corner of the first 8 by 8 glyph. Its middle, (x + 4, y + 4),
// picks the cell of 8 by 16 pixels: 72, 36 gives 76, 40, so column 9, row 2.
void BitmapText(int colour, int x, int y, const char* text) {
  settextstyle(0, 0, 1);
  settextjustify(0, 2);
  setcolor(colour);
  outtextxy(x, y, text);
}

// A horizontal value of 0 starts the text at x and 1 centres it there; y is the top in both cases.
void StrokedText(int colour, int horizontal, int x, int y, const char* text) {
  settextstyle(2, 0, 7);
  settextjustify(horizontal, 2);
  setcolor(colour);
  outtextxy(x, y, text);
}

// Gives each test a started 640 by 480 screen on a headless platform. Tests that loop over cases
// must still reset between them, since the fixture is built once per test.
class TextCellsTest : public ::testing::Test {
 protected:
  TextCellsTest() {
    std::int16_t driver = kDriverVga;
    std::int16_t mode = kModeVgaHigh;
    initgraph(driver, mode, "");
  }
  // Must stay declared before the scope: members are built in this order and destroyed in reverse,
  // so the platform outlives the scope that refers to it, and both exist before the constructor
  // body calls initgraph.
  HeadlessPlatform platform_;
  ScopedPlatform scope_{platform_};
};

TEST_F(TextCellsTest, EachCharacterLandsInTheCellOfItsMiddle) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<ExpectedCell> expected;
  };
  const Case cases[] = {
      {"bitmap text at a whole cell, in the cell row's glyph rows",
       [] { BitmapText(4, 72, 36, "Ab"); },
       {{9, 2, 'A', 4}, {10, 2, 'b', 4}}},
      {"one pixel either side of a whole cell stays in it (relief offsets)",
       [] {
         // The middles are 75, 41 and 93, 39, which still divide down to columns 9 and 11 of row
         // 2.
         BitmapText(1, 71, 37, "L");
         BitmapText(2, 89, 35, "R");
       },
       {{9, 2, 'L', 1}, {11, 2, 'R', 2}}},
      {"half a cell across goes to the cell on the right",
       [] { BitmapText(0, 76, 36, "x"); },
       {{10, 2, 'x', 0}}},
      {"half a cell down goes to the row below",
       [] { BitmapText(0, 72, 44, "y"); },
       {{9, 3, 'y', 0}}},
      {"coordinates count from the viewport",
       [] {
         // The local position 0, 4 becomes 80, 36 on the screen, so the middle is 84, 40: column
         // 10, row 2.
         setviewport(80, 32, 639, 479, 1);
         BitmapText(5, 0, 4, "v");
       },
       {{10, 2, 'v', 5}}},
      {"a character whose middle the viewport clips is not recorded",
       [] {
         // The middles fall at x 72, 80 and 88. The viewport's last column is 79, so only the
         // first is inside, though part of the second glyph is not clipped.
         setviewport(0, 0, 79, 479, 1);
         BitmapText(3, 68, 4, "abc");
       },
       {{9, 0, 'a', 3}}},
      {"with clipping off the viewport still moves but cuts nothing",
       [] {
         setviewport(0, 0, 79, 479, 0);
         BitmapText(3, 68, 4, "abc");
       },
       {{9, 0, 'a', 3}, {10, 0, 'b', 3}, {11, 0, 'c', 3}}},
      {"texts off the screen are recorded nowhere",
       [] {
         // The middle row is -16 here and 480 for the next text, just past the last row, 479. On
         // the right the middle is x 640, also one too far.
         BitmapText(1, 0, -20, "up");
         BitmapText(1, 0, 476, "down");
         BitmapText(1, 636, 4, "right");
         // The middles are -8, 0, 8 and 16: only the first letter is lost, and the others keep
         // their places instead of moving up to fill the gap.
         BitmapText(1, -12, 4, "left");
       },
       {{0, 0, 'e', 1}, {1, 0, 'f', 1}, {2, 0, 't', 1}}},
      {"a blank takes its cell but leaves what the cell holds",
       [] {
         BitmapText(1, 40, 4, "Z");
         // The blank falls on column 5, where the earlier letter stands, and still advances the
         // next character to column 6.
         BitmapText(2, 32, 4, "a b");
       },
       {{4, 0, 'a', 2}, {5, 0, 'Z', 1}, {6, 0, 'b', 2}}},
      {"a later text over an earlier one replaces its characters",
       [] {
         BitmapText(1, 0, 4, "running..");
         BitmapText(4, 0, 4, "   12");
       },
       {{0, 0, 'r', 1},
        {1, 0, 'u', 1},
        {2, 0, 'n', 1},
        {3, 0, '1', 4},
        {4, 0, '2', 4},
        {5, 0, 'n', 1},
        {6, 0, 'g', 1},
        {7, 0, '.', 1},
        {8, 0, '.', 1}}},
      {"stroked text centred on its x, narrow letters in cells of their own",
       [] { StrokedText(1, 1, 320, 35, "Fill"); },
       {{39, 2, 'F', 1}, {40, 2, 'i', 1}, {41, 2, 'l', 1}, {42, 2, 'l', 1}}},
      {"stroked digits advance one cell each",
       [] { StrokedText(1, 0, 272, 19, "2704"); },
       {{34, 1, '2', 1}, {35, 1, '7', 1}, {36, 1, '0', 1}, {37, 1, '4', 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the cells of the case before would show up as unexpected text.
    ResetGraphicsForTest();
    c.draw();
    ExpectRecordHolds(c.expected);
  }
}

// The relief copies are drawn first in white a pixel or two off the main
// copies; at a half-cell position they may fall in other cells than the main
// copy, and must not stay there.
TEST_F(TextCellsTest, OnlyTheLastCopyOfAReliefTextRemains) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<ExpectedCell> expected;
  };
  const Case cases[] = {
      {"embossed bitmap text at a half cell: the white copy one pixel left",
       [] {
         // White middles at x 79 and 87 give columns 9 and 10, the main ones at 80 and 88 give 10
         // and 11. Overwriting alone would leave a white letter in column 9.
         BitmapText(15, 75, 35, "ab");
         BitmapText(1, 76, 36, "ab");
       },
       {{10, 2, 'a', 1}, {11, 2, 'b', 1}}},
      {"embossed bitmap text at a half row: the white copy one pixel up",
       [] {
         // The white middle row is 47, in row 2, and the main one is 48, in row 3, so both white
         // letters would remain one row up.
         BitmapText(15, 71, 43, "cd");
         BitmapText(0, 72, 44, "cd");
       },
       {{9, 3, 'c', 0}, {10, 3, 'd', 0}}},
      {"what a text covered comes back when its copy moves",
       [] {
         BitmapText(5, 80, 36, "q");
         // This copy takes columns 10 and 11 and hides the earlier letter; the next takes 11 and
         // 12. Removing the copy must therefore restore the covered cell, not just empty it.
         BitmapText(15, 83, 35, "pp");
         BitmapText(0, 84, 36, "pp");
       },
       {{10, 2, 'q', 5}, {11, 2, 'p', 0}, {12, 2, 'p', 0}}},
      {"another text between two copies ends the group",
       [] {
         BitmapText(15, 75, 35, "ab");
         // Position and wording of the outer two texts match the first case; only this text
         // between them makes the white letter in column 9 stay.
         BitmapText(0, 0, 100, "z");
         BitmapText(1, 76, 36, "ab");
       },
       {{9, 2, 'a', 15}, {10, 2, 'a', 1}, {11, 2, 'b', 1}, {0, 6, 'z', 0}}},
      {"a copy further than two pixels away is a text of its own",
       [] {
         BitmapText(15, 72, 36, "ab");
         // Eight pixels away, so only column 10, which both texts reach, changes hands.
         BitmapText(1, 80, 36, "ab");
       },
       {{9, 2, 'a', 15}, {10, 2, 'a', 1}, {11, 2, 'b', 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGraphicsForTest();
    c.draw();
    ExpectRecordHolds(c.expected);
  }
}

// The four relief layouts of the cell-grid texts, as offsets from the first
// main copy: at every pixel position within a cell the record ends as the
// last copy alone would leave it, with no white left anywhere.
TEST_F(TextCellsTest, ReliefCopiesLeaveNoWhiteAtAnyPosition) {
  struct Offset {
    int dx;
    int dy;
  };
  struct Layout {
    const char* name;
    bool stroked;
    std::vector<Offset> relief;
    std::vector<Offset> main;
  };
  // Within a layout no two copies are more than two pixels apart on either axis, the distance up
  // to which a repeat counts as a copy. A layout with wider offsets would leave white behind.
  const Layout layouts[] = {
      {"engraved bitmap", false, {{1, 1}}, {{0, 0}}},
      {"embossed bitmap", false, {{-1, -1}}, {{0, 0}}},
      {"engraved stroked", true, {{2, 1}, {1, 2}, {2, 2}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"embossed stroked", true, {{-1, -1}, {0, -1}, {-1, 0}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  // The wording has to be the same for every copy, or they would not count as one text.
  const auto draw = [](const Layout& layout, int colour, int x, int y) {
    if (layout.stroked) {
      StrokedText(colour, 1, x, y, "Quibex 3.1");
    } else {
      BitmapText(colour, x, y, "Quibex 3.1");
    }
  };
  for (const Layout& layout : layouts) {
    // Sixteen steps take y through every row offset of a cell once and x, which moves every second
    // step, through its eight column offsets twice.
    for (int step = 0; step < 16; ++step) {
      SCOPED_TRACE(std::string(layout.name) + ", offset " + std::to_string(step));
      const int x = 160 + step / 2;
      const int y = 100 + step;
      ResetGraphicsForTest();
      // The reference is the last main copy, not the first: for the stroked layouts that is the
      // one at 1, 1, which can land in another cell than 0, 0.
      const Offset last = layout.main.back();
      draw(layout, 1, x + last.dx, y + last.dy);
      // A copy by value, because the reset below empties the live record.
      const TextCells alone = CurrentFramebuffer().text_cells;

      ResetGraphicsForTest();
      // Relief goes first, since the copy drawn last is the one that remains.
      for (const Offset& offset : layout.relief) draw(layout, 15, x + offset.dx, y + offset.dy);
      for (const Offset& offset : layout.main) draw(layout, 1, x + offset.dx, y + offset.dy);
      EXPECT_TRUE(CurrentFramebuffer().text_cells == alone);
      // Tells leftover white apart from other differences. Empty cells are visited too, so their
      // colour must not be 15 either.
      for (const TextCell& cell : CurrentFramebuffer().text_cells.cells) {
        EXPECT_NE(cell.colour, 15);
      }
    }
  }
}

TEST_F(TextCellsTest, BarsClearTheCellsWhoseMiddleTheyCover) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<ExpectedCell> expected;
  };
  // The middles lie on row 24 at x 36, 44, 52, 60 and 68, which gives columns 4 to 8 of row 1. The
  // bars below are placed against these points.
  const auto five_letters = [] { BitmapText(1, 32, 20, "abcde"); };
  const Case cases[] = {
      {"a strip across the glyph rows of two cells",
       [&] {
         five_letters();
         setfillstyle(1, 4);
         // Covers the middles at 52 and 60 but not those at 44 and 68, so the third and fourth
         // letters go.
         bar(48, 18, 63, 29);
       },
       {{4, 1, 'a', 1}, {5, 1, 'b', 1}, {8, 1, 'e', 1}}},
      {"a band that misses the middle row leaves the texts",
       [&] {
         five_letters();
         setfillstyle(1, 15);
         // The two bands stop at row 17 and start again at row 26, leaving row 24 alone, even
         // though the second paints over the lowest glyph rows.
         bar(0, 16, 639, 17);
         bar(0, 26, 639, 31);
       },
       {{4, 1, 'a', 1}, {5, 1, 'b', 1}, {6, 1, 'c', 1}, {7, 1, 'd', 1}, {8, 1, 'e', 1}}},
      {"a pattern fill clears as a solid one does",
       [&] {
         five_letters();
         const std::uint8_t checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
         setfillpattern(checker, 1);
         // The checker sets only half of the pixels, yet every cell under the bar is cleared.
         bar(0, 0, 639, 479);
       },
       {}},
      {"the viewport clips the bar, and what it clears",
       [&] {
         five_letters();
         // The bar is cut at x 55: the middle at 52 is inside and that at 60 is not, so the last
         // two letters stay.
         setviewport(0, 0, 55, 479, 1);
         setfillstyle(1, 7);
         bar(0, 0, 639, 479);
       },
       {{7, 1, 'd', 1}, {8, 1, 'e', 1}}},
      {"a line through a text leaves it",
       [&] {
         five_letters();
         setcolor(8);
         // Runs exactly through the middle row, so the letters stay because a line never clears
         // cells, not because it misses them.
         line(0, 24, 639, 24);
       },
       {{4, 1, 'a', 1}, {5, 1, 'b', 1}, {6, 1, 'c', 1}, {7, 1, 'd', 1}, {8, 1, 'e', 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGraphicsForTest();
    c.draw();
    ExpectRecordHolds(c.expected);
  }
}

TEST_F(TextCellsTest, InitgraphAndResetEmptyTheRecord) {
  BitmapText(1, 0, 4, "kept?");
  std::int16_t driver = kDriverVga;
  std::int16_t mode = kModeVgaHigh;
  initgraph(driver, mode, "");
  ExpectRecordHolds({});
  // Written again because initgraph has just emptied the record; otherwise the check after the
  // reset would pass without the reset doing anything.
  BitmapText(1, 0, 4, "kept?");
  ResetGraphicsForTest();
  ExpectRecordHolds({});
}

}  // namespace
}  // namespace quibex
