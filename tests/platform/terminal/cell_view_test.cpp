// Protects what a character cell shows of its 8 x 16 pixels: a colour, the
// desktop's checker as a shade, half blocks where a panel ends half way
// through a cell, texts over what lies behind them; and the screens as a
// terminal shows them.
#include "platform/terminal/cell_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/bench_state.h"
#include "platform/graphics/graph.h"
#include "screen/screen_support.h"
#include "screen/screens.h"

namespace quibex {
namespace {

// Paints the pixels of cell (0, 0) from a function of x and y.
Framebuffer CellOf(const std::function<int(int, int)>& colour) {
  Framebuffer frame;
  for (int y = 0; y < kTextCellHeightPx; ++y) {
    for (int x = 0; x < kTextCellWidthPx; ++x) {
      frame.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(colour(x, y));
    }
  }
  return frame;
}

TEST(CellViewTest, WhatFillsACell) {
  struct Case {
    const char* name;
    std::function<int(int, int)> colour;
    TerminalCell expected;
  };
  const Case cases[] = {
      {"one colour", [](int, int) { return 7; }, {CellGlyph::Blank, 0, 7, 7}},
      {"a checker of 1 on 0",
       [](int x, int y) { return (x + y) % 2 == 0 ? 1 : 0; },
       {CellGlyph::Shade, 0, 1, 0}},
      {"a 2-pixel bevel along an edge",
       [](int x, int) { return x < 2 ? 15 : 7; },
       {CellGlyph::Blank, 0, 7, 7}},
      {"a panel's corner",
       [](int x, int y) { return x < 2 || y < 2 ? 15 : 7; },
       {CellGlyph::Blank, 0, 7, 7}},
      {"desktop left, panel with its white bevel right",
       [](int x, int y) { return x < 4   ? ((x + y) % 2 == 0 ? 1 : 0)
                                 : x < 6 ? 15
                                         : 7; },
       {CellGlyph::LeftHalf, 0, 1, 15}},
      {"panel with its dark bevel left, desktop right",
       [](int x, int y) {
         return x < 2 ? 7 : x < 4 ? 8 : (x + y) % 2 == 0 ? 1 : 0;
       },
       {CellGlyph::LeftHalf, 0, 8, 1}},
      {"desktop above, panel below",
       [](int x, int y) { return y < 8 ? ((x + y) % 2 == 0 ? 1 : 0) : 7; },
       {CellGlyph::UpperHalf, 0, 1, 7}},
      {"panel above, a well below",
       [](int, int y) { return y < 6   ? 7
                               : y < 8 ? 8
                                       : 4; },
       {CellGlyph::UpperHalf, 0, 7, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewOfCell(CellOf(c.colour), 0, 0), c.expected) << c.name;
  }
}

TEST(CellViewTest, TextsStandOverWhatLiesBehindThem) {
  // Glyph strokes in the text's colour and its white relief over a well.
  Framebuffer frame = CellOf([](int x, int y) { return x == 3 ? 1 : y == 5 ? 15 : 4; });
  frame.text_cells.At(0, 0) = TextCell{'A', 1};
  EXPECT_EQ(ViewOfCell(frame, 0, 0), (TerminalCell{CellGlyph::Text, 'A', 1, 4}));

  // A blank between two letters of one colour is part of their text.
  frame.text_cells.At(2, 0) = TextCell{'B', 1};
  EXPECT_EQ(ViewOfCell(frame, 1, 0), (TerminalCell{CellGlyph::Text, ' ', 1, 0}));
  frame.text_cells.At(2, 0) = TextCell{'B', 5};
  EXPECT_EQ(ViewOfCell(frame, 1, 0).glyph, CellGlyph::Blank);
}

std::string Row(const TerminalScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    const TerminalCell& cell =
        screen[static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column)];
    switch (cell.glyph) {
      case CellGlyph::Blank:
        text += ' ';
        break;
      case CellGlyph::Text:
        text += static_cast<char>(cell.character);
        break;
      case CellGlyph::Shade:
        text += ':';
        break;
      case CellGlyph::LeftHalf:
        text += '[';
        break;
      case CellGlyph::UpperHalf:
        text += '^';
        break;
    }
  }
  return text;
}

// The colour each cell of a row fills with, in hexadecimal: the background
// of a blank or a text, the dots of a shade; '/' for a half block.
std::string Colours(const TerminalScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    const TerminalCell& cell =
        screen[static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column)];
    const int colour = cell.glyph == CellGlyph::Shade ? cell.foreground
                       : cell.glyph == CellGlyph::LeftHalf || cell.glyph == CellGlyph::UpperHalf
                           ? -1
                           : cell.background;
    text += colour < 0 ? '/' : "0123456789abcdef"[colour];
  }
  return text;
}

TEST(CellViewTest, TheAboutBoxAndNoticeBoxAsATerminalShowsThem) {
  screen_test::ScreenSession session;
  BenchState.FpuPresent = false;
  DrawTitleScreen();
  TerminalScreen about;
  ViewOfFrame(session.platform().LastPresented(), HalfCellForm::Blocks, about);
  // The box stands from column 22.5 to 59.5 (counted from 1): half blocks at both ends, the
  // white bevel on the left and the dark one on the right; its title well
  // also starts and ends half way through a cell.
  EXPECT_EQ(Row(about, 0),
            " A processor benchmark               Quibex                         Version 3.1 ");
  EXPECT_EQ(Row(about, 1),
            " :::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::: ");
  EXPECT_EQ(Row(about, 10),
            " ::::::::::::::::::::[   [          Quibex 3.1        [   [:::::::::::::::::::: ");
  EXPECT_EQ(Row(about, 14),
            " ::::::::::::::::::::[       Six kernels, one score       [:::::::::::::::::::: ");
  const TerminalCell& left_edge = about[14 * kTextColumns + 21];
  EXPECT_EQ(left_edge.foreground, 1);
  EXPECT_EQ(left_edge.background, 15);
  EXPECT_EQ(about[14 * kTextColumns + 58].foreground, 8);
  // The mitred corners, where the bevels meet half way through a cell, are
  // half blocks like the rest of their edge, not black.
  EXPECT_EQ(about[8 * kTextColumns + 58], (TerminalCell{CellGlyph::LeftHalf, 0, 8, 1}));
  EXPECT_EQ(about[21 * kTextColumns + 21], (TerminalCell{CellGlyph::LeftHalf, 0, 1, 15}));
  for (int row : {8, 21}) {
    EXPECT_EQ(Row(about, row),
              " ::::::::::::::::::::[                                    [:::::::::::::::::::: ")
        << row;
  }

  // The notice box stands from row 10.5 to 21.5, its well from 12.5 to 14.5.
  TerminalScreen notice;
  ViewOfFrame(CurrentFramebuffer(), HalfCellForm::Blocks, notice);
  EXPECT_EQ(Row(notice, 9),
            " :::::::::::::::::::::^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^::::::::::::::::::::: ");
  EXPECT_EQ(Row(notice, 11),
            " :::::::::::::::::::::    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^    ::::::::::::::::::::: ");
  EXPECT_EQ(Row(notice, 12),
            " :::::::::::::::::::::                Notice              ::::::::::::::::::::: ");
  EXPECT_EQ(Row(notice, 18),
            " :::::::::::::::::::::       Type F2 to run CPU-Mix.      ::::::::::::::::::::: ");
  EXPECT_EQ(Row(notice, 20),
            " :::::::::::::::::::::^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^::::::::::::::::::::: ");
  EXPECT_EQ(Row(notice, 29),
            " F1 Quibex  F2 CPU-Mix  F3 FPU-Mix  Esc Quit                                    ");
  EXPECT_EQ(notice[12 * kTextColumns + 38], (TerminalCell{CellGlyph::Text, 'N', 1, 4}));
  EXPECT_EQ(notice[18 * kTextColumns + 34], (TerminalCell{CellGlyph::Text, 'F', 1, 7}));
  EXPECT_EQ(notice[29 * kTextColumns + 1], (TerminalCell{CellGlyph::Text, 'F', 5, 7}));
}

// Without half blocks (no UTF-8), a half cell shows the side outside the
// panel or well whose edge runs through it: the boxes shrink to their whole
// cells, the desktop's checker stays around them, and the notice's title
// well is the one row that holds "Notice".
TEST(CellViewTest, WithoutHalfBlocksTheOuterSideFillsTheCell) {
  screen_test::ScreenSession session;
  BenchState.FpuPresent = false;
  DrawTitleScreen();
  TerminalScreen about;
  ViewOfFrame(session.platform().LastPresented(), HalfCellForm::WholeCells, about);
  struct Expected {
    int row;
    std::string cells;
    std::string colours;
  };
  const std::string checker_around_box =
      " :::::::::::::::::::::                                    ::::::::::::::::::::: ";
  const std::string box_colours =
      "71111111111111111111117777777777777777777777777777777777771111111111111111111117";
  const std::string checker = " " + std::string(78, ':') + " ";
  const std::string checker_colours = "7" + std::string(78, '1') + "7";
  const std::string well_colours =
      "71111111111111111111117777444444444444444444444444444477771111111111111111111117";
  const Expected about_rows[] = {
      {8, checker_around_box, box_colours},
      {10, " :::::::::::::::::::::              Quibex 3.1            ::::::::::::::::::::: ",
       well_colours},
      {21, checker_around_box, box_colours},
  };
  for (const Expected& e : about_rows) {
    EXPECT_EQ(Row(about, e.row), e.cells) << "about, row " << e.row;
    EXPECT_EQ(Colours(about, e.row), e.colours) << "about, row " << e.row;
  }
  TerminalScreen notice;
  ViewOfFrame(CurrentFramebuffer(), HalfCellForm::WholeCells, notice);
  const Expected notice_rows[] = {
      {9, checker, checker_colours},
      {10, checker_around_box, box_colours},
      {11, checker_around_box, box_colours},
      {12, " :::::::::::::::::::::                Notice              ::::::::::::::::::::: ",
       well_colours},
      {13, checker_around_box, box_colours},
      {19, checker_around_box, box_colours},
      {20, checker, checker_colours},
  };
  for (const Expected& e : notice_rows) {
    EXPECT_EQ(Row(notice, e.row), e.cells) << "notice, row " << e.row;
    EXPECT_EQ(Colours(notice, e.row), e.colours) << "notice, row " << e.row;
  }
}

}  // namespace
}  // namespace quibex
