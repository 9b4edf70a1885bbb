// Protects what a display of text cells shows of each screen: every text of
// the title screen, about box, notice box, menu bar, results panel and build
// tag at its cell and in its colour, and no white relief copy left anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bench_state.h"
#include "platform/graphics/graph.h"
#include "screen/graphics_mode.h"
#include "screen/screen_support.h"
#include "screen/screens.h"

namespace quibex {
namespace {

using screen_test::ScreenSession;

// A text at a screen cell counted from 1; a blank in it stands for a cell
// that holds no text.
struct PlacedText {
  int column;
  int row;
  const char* text;
  int colour;
};

void ExpectTexts(const Framebuffer& frame, const std::vector<PlacedText>& texts) {
  for (const PlacedText& placed : texts) {
    const std::string text = placed.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int column = placed.column + static_cast<int>(i);
      const TextCell& cell = frame.text_cells.At(column - 1, placed.row - 1);
      const TextCell expected = text[i] == ' ' ? TextCell{}
                                               : TextCell{static_cast<std::uint8_t>(text[i]),
                                                          static_cast<std::uint8_t>(placed.colour)};
      EXPECT_EQ(cell, expected) << "\"" << text << "\" at (" << placed.column << ", " << placed.row
                                << "), cell " << column << " holds '"
                                << static_cast<char>(cell.character) << "' in " << int{cell.colour};
    }
  }
  for (const TextCell& cell : frame.text_cells.cells) EXPECT_NE(cell.colour, 15);
}

const std::vector<PlacedText> kTitleLine = {
    {2, 1, "A processor benchmark", 0},
    {38, 1, "Quibex", 1},
    {69, 1, "Version 3.1", 0},
};

const std::vector<PlacedText> kMenuBarWithUnit = {
    {2, 30, "F1", 2},       {5, 30, "Quibex", 3}, {13, 30, "F2", 2},
    {16, 30, "CPU-Mix", 3}, {25, 30, "F3", 2},    {28, 30, "FPU-Mix", 3},
    {37, 30, "Esc", 1},     {41, 30, "Quit", 0},  {70, 30, "          ", 0},
};

std::vector<PlacedText> Joined(std::vector<std::vector<PlacedText>> parts) {
  std::vector<PlacedText> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(ScreenTextCellsTest, TitleScreenAboutBoxAndMenuBar) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  // The about box as shown during its wait: centred on column 40.5, its
  // half-cell places rounded to the right.
  ExpectTexts(session.platform().LastPresented(),
              Joined({kTitleLine,
                      {{37, 11, "Quibex 3.1", 1},
                       {30, 15, "Six kernels, one score", 0},
                       {36, 17, "Written by", 0},
                       {30, 18, "the Quibex developers.", 0},
                       {28, 20, "Free software, MIT licence.", 0}}}));
  // Erased, with the menu bar drawn: nothing of the box is left.
  ExpectTexts(CurrentFramebuffer(),
              Joined({kTitleLine,
                      kMenuBarWithUnit,
                      {{30, 15, "                      ", 0}, {37, 11, "          ", 0}}}));
}

TEST(ScreenTextCellsTest, NoticeBoxAndDimmedMenuBarWithoutAUnit) {
  ScreenSession session;
  BenchState.FpuPresent = false;
  DrawTitleScreen();
  ExpectTexts(CurrentFramebuffer(), Joined({kTitleLine,
                                            {{39, 13, "Notice", 1},
                                             {30, 17, "Quibex requires numeric", 0},
                                             {27, 18, "co-processor to run FPU-Mix.", 0},
                                             {30, 19, "Type ", 0},
                                             {35, 19, "F2 ", 1},
                                             {38, 19, "to run CPU-Mix.", 0},
                                             {2, 30, "F1", 5},
                                             {5, 30, "Quibex", 5},
                                             {13, 30, "F2", 2},
                                             {16, 30, "CPU-Mix", 3},
                                             {25, 30, "F3", 5},
                                             {28, 30, "FPU-Mix", 5},
                                             {37, 30, "Esc", 1},
                                             {41, 30, "Quit", 0}}}));
}

// The panel's cells are the viewport's plus 16 columns and 5 rows.
TEST(ScreenTextCellsTest, ResultsPanelRowsRatesAndScore) {
  HeadlessOptions options = screen_test::DefaultOptions();  // 5.03.96, 9:05
  ScreenSession session(options);
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  BenchState.RunMode = RunMode::CpuMix;
  SwitchToPaletteRunning();
  SetResultsViewport();
  DrawResultsPanel();
  setcolor(0);
  DrawEngravedText(Cell(5), Cell(17), 1, "CPU-Mix");
  setcolor(1);
  DrawEmbossedText(Cell(35), Cell(10), 0, "running..");
  ExpectTexts(CurrentFramebuffer(), Joined({kTitleLine,
                                            kMenuBarWithUnit,
                                            {{38, 8, "Results", 1},
                                             {21, 12, "Date", 0},
                                             {21, 13, "Time", 0},
                                             {51, 12, " 5.03.96", 1},
                                             {53, 13, " 9:05", 1},
                                             {21, 15, "16 Bit Integer ops/s", 0},
                                             {21, 16, "32 Bit Integer ops/s", 0},
                                             {21, 17, "String handling ops/s", 0},
                                             {21, 18, "48 Bit Floating Point ops/s", 5},
                                             {21, 19, "64 Bit \"Integer\" (FP) ops/s", 5},
                                             {21, 20, "80 Bit Floating Point ops/s", 5},
                                             {21, 22, "CPU-Mix", 0},
                                             {51, 15, "running..", 1}}}));

  // The rate replaces "running.." in its strip; the score goes to row 22.
  ClearCellStrip(Cell(34), Cell(10), Cell(44), 4);
  DrawEmbossedText(Cell(35), Cell(10), 0, "  7310336");
  DrawEmbossedText(Cell(35), Cell(17), 1, "  3091");
  ExpectTexts(CurrentFramebuffer(),
              {{51, 15, "  7310336", 1}, {50, 22, "   3091", 1}, {21, 22, "CPU-Mix", 0}});
}

// A two-digit day and hour start half a cell later, which lands on the same
// cells as the visible characters of a one-digit one.
TEST(ScreenTextCellsTest, DateAndTimeKeepTheirCellsWhateverTheirLength) {
  HeadlessOptions options = screen_test::DefaultOptions();
  options.date = {1996, 12, 31, 2};
  options.start_time_us = (23 * 3600LL + 59 * 60) * 1000000LL;
  ScreenSession session(options);
  BenchState.RunMode = RunMode::FullRun;
  SetResultsViewport();
  DrawResultsPanel();
  ExpectTexts(
      CurrentFramebuffer(),
      {{52, 12, "31.12.96", 1}, {53, 13, "23:59", 1}, {21, 18, "48 Bit Floating Point ops/s", 0}});
}

TEST(ScreenTextCellsTest, BuildTagShowsThenClears) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  ShowBuildTag();
  ExpectTexts(session.platform().LastPresented(), {{70, 30, "V3.11-0001", 5}});
  ExpectTexts(CurrentFramebuffer(), kMenuBarWithUnit);
}

}  // namespace
}  // namespace quibex
