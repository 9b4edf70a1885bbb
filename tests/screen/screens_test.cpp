// Protects the screens: the title screen with and without a floating-point
// unit, the about box while it is shown and after it is erased, the menu bar's
// colours, the build tag, and the results panel (dimmed labels, the date and
// time texts and their half-cell shift), against exact pixels and goldens.
//
// Goldens: tests/golden/<name>.png, compared exactly after the palette is
// applied. To regenerate them on purpose, run
//   QUIBEX_UPDATE_GOLDEN=1 quibex_tests --gtest_filter='ScreensGolden*'
// which writes every golden it reaches and then fails each such test, so
// that a run with the variable left on can never pass. Look at the images,
// then run again without the variable.
#include "screen/screens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bench_state.h"
#include "platform/graphics/graph.h"
#include "screen/graphics_mode.h"
#include "screen/screen_support.h"

namespace quibex {
namespace {

using screen_test::ClearScreen;
using screen_test::CountColour;
using screen_test::DescribeDifference;
using screen_test::ExpectMatchesGolden;
using screen_test::ExpectTextCellsMatchGolden;
using screen_test::PixelRect;
using screen_test::ReadBitmapText;
using screen_test::ScreenSession;

constexpr int kResultsLeftPx = 128;
constexpr int kResultsTopPx = 80;

HeadlessOptions OptionsAt(ClockDate date, int hour, int minute) {
  HeadlessOptions options = screen_test::DefaultOptions();
  options.date = date;
  options.start_time_us = (hour * 3600LL + minute * 60LL) * 1000000LL;
  return options;
}

// The pixels of one text row (1-based) across cells first..last, trimmed to
// rows 2..13 of the row, where a style-0 text and its relief lie.
PixelRect TextRowArea(int first_column, int last_column, int row, int left_px = 0, int top_px = 0) {
  return {left_px + 8 * first_column - 8, top_px + 16 * row - 14, left_px + 8 * last_column - 1,
          top_px + 16 * row - 3};
}

TEST(ScreensGoldenTest, TitleScreenWithAFloatingPointUnit) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();

  // The box is on screen during its 3000 ms; the services present the frame
  // before they wait, so the presented frame is the box as the user saw it.
  EXPECT_EQ(session.platform().Waits(), std::vector<std::uint16_t>{3000});
  ExpectMatchesGolden(session.platform().LastPresented(), "about");
  ExpectMatchesGolden(CurrentFramebuffer(), "title");
  ExpectTextCellsMatchGolden(session.platform().LastPresented(), "about");
  ExpectTextCellsMatchGolden(CurrentFramebuffer(), "title");
  EXPECT_EQ(getcolor(), 0);
}

TEST(ScreensGoldenTest, TitleScreenWithoutAFloatingPointUnit) {
  ScreenSession session;
  BenchState.FpuPresent = false;
  DrawTitleScreen();
  ExpectMatchesGolden(CurrentFramebuffer(), "title-nofpu");
  ExpectTextCellsMatchGolden(CurrentFramebuffer(), "title-nofpu");
}

// The panel alone, as DrawResultsPanel leaves it for each run mode, on a
// one-digit day before ten o'clock and on a two-digit day after it.
TEST(ScreensGoldenTest, ResultsPanels) {
  struct Case {
    const char* golden;
    RunMode mode;
    ClockDate date;
    int hour;
    int minute;
  };
  const Case cases[] = {
      {"results-full", RunMode::FullRun, {1996, 11, 23, 6}, 14, 30},
      {"results-cpu", RunMode::CpuMix, {1996, 3, 5, 2}, 9, 5},
      {"results-fpu", RunMode::FpuMix, {1996, 11, 23, 6}, 14, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ScreenSession session(OptionsAt(c.date, c.hour, c.minute));
    BenchState.FpuPresent = true;
    BenchState.RunMode = c.mode;
    SetResultsViewport();
    DrawResultsPanel();
    ExpectMatchesGolden(CurrentFramebuffer(), c.golden);
    ExpectTextCellsMatchGolden(CurrentFramebuffer(), c.golden);
  }
}

// What a run shows before its first test: the title screen, the menu bar's
// run keys greyed by PaletteRunning, the panel over the desktop.
TEST(ScreensGoldenTest, ResultsPanelDuringARun) {
  ScreenSession session(OptionsAt({1996, 12, 31, 2}, 23, 59));
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  BenchState.RunMode = RunMode::CpuMix;
  SwitchToPaletteRunning();
  SetResultsViewport();
  DrawResultsPanel();
  ExpectMatchesGolden(CurrentFramebuffer(), "results-running");
  ExpectTextCellsMatchGolden(CurrentFramebuffer(), "results-running");
}

// The about box's area shows the untouched desktop once the box is gone, and
// the title screen ends with the whole screen's viewport and colour 0.
TEST(ScreensTest, AboutBoxIsErasedToTheDesktop) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  const Framebuffer title = CurrentFramebuffer();

  ClearScreen(0);
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));
  DrawSunkenWell(Cell(2), Cell(2), Cell(79), Cell(29), 1, PatternChecker);
  const PixelRect about_area{172, 128, 467, 351};
  EXPECT_EQ(DescribeDifference(title, CurrentFramebuffer(), about_area), "");
  // ...while the presented frame held the box's panel there.
  EXPECT_GT(CountColour(session.platform().LastPresented(), 7, about_area), 10000);
}

TEST(ScreensTest, TitleScreenLeavesTheWholeScreenViewportAndColourZero) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  EXPECT_EQ(getcolor(), 0);
  FillCellArea(Cell(1), Cell(1), Cell(1), Cell(1), 6, PatternSolid);
  EXPECT_EQ(screen_test::BoundsOfColour(CurrentFramebuffer(), 6), (PixelRect{0, 0, 7, 15}));
}

// The notice box stands only without a floating-point unit, over the panel
// face (colour 7) that the desktop otherwise never shows there.
TEST(ScreensTest, NoticeBoxOnlyWithoutAFloatingPointUnit) {
  const PixelRect notice{176, 152, 463, 327};
  for (bool fpu_present : {true, false}) {
    SCOPED_TRACE(fpu_present ? "with unit" : "without unit");
    ScreenSession session;
    BenchState.FpuPresent = fpu_present;
    DrawTitleScreen();
    const int face = CountColour(CurrentFramebuffer(), 7, notice);
    if (fpu_present) {
      EXPECT_EQ(face, 0);
    } else {
      EXPECT_GT(face, 20000);
      // "F2 " in the accent colour inside the line "Type F2 to run CPU-Mix."
      EXPECT_GT(CountColour(CurrentFramebuffer(), 1, TextRowArea(35, 36, 19)), 0);
      EXPECT_EQ(CountColour(CurrentFramebuffer(), 0, TextRowArea(35, 36, 19)), 0);
    }
  }
}

// Each text of the menu bar in its colour: the run keys and labels in 2 and
// 3 with a unit; without one, F1, Quibex, F3 and FPU-Mix in 5.
TEST(ScreensTest, MenuBarColours) {
  struct Entry {
    int column;
    int length;
    int with_fpu;
    int without_fpu;
  };
  const Entry entries[] = {
      {2, 2, 2, 5},  {5, 6, 3, 5},  {13, 2, 2, 2}, {16, 7, 3, 3},
      {25, 2, 2, 5}, {28, 7, 3, 5}, {37, 3, 1, 1}, {41, 4, 0, 0},
  };
  for (bool fpu_present : {true, false}) {
    ScreenSession session;
    BenchState.FpuPresent = fpu_present;
    DrawTitleScreen();
    for (const Entry& e : entries) {
      SCOPED_TRACE(std::string(fpu_present ? "with unit, column " : "without unit, column ") +
                   std::to_string(e.column));
      const PixelRect area = TextRowArea(e.column, e.column + e.length - 1, 30);
      const int colour = fpu_present ? e.with_fpu : e.without_fpu;
      EXPECT_GT(CountColour(CurrentFramebuffer(), colour, area), 0);
      for (int other : {0, 1, 2, 3, 5}) {
        if (other == colour) continue;
        EXPECT_EQ(CountColour(CurrentFramebuffer(), other, area), 0) << other;
      }
    }
  }
}

// Alt+V: the tag in colour 5 at column 70 of row 30 for 1000 ms, then the
// bare panel face; colour 5 stays current.
TEST(ScreensTest, BuildTagShowsForOneSecond) {
  ScreenSession session;
  BenchState.FpuPresent = true;
  DrawTitleScreen();
  ShowBuildTag();

  const PixelRect tag = TextRowArea(70, 79, 30);
  EXPECT_EQ(session.platform().Waits(), (std::vector<std::uint16_t>{3000, 1000}));
  // On screen for the second: the bitmap text's main copy at column 70 of
  // row 30, 8 pixels left of and 12 above the cell's lower right corner.
  EXPECT_EQ(ReadBitmapText(session.platform().LastPresented(), 8 * 70 - 8, 16 * 30 - 12, 5, 10),
            "V3.11-0001");
  const int tag_area = (tag.right - tag.left + 1) * (tag.bottom - tag.top + 1);
  EXPECT_EQ(CountColour(CurrentFramebuffer(), 7, tag), tag_area);
  EXPECT_EQ(getcolor(), 5);
}

// The labels of the tests outside the run are drawn in colour 5, the others
// in colour 0; Date and Time are always colour 0.
TEST(ScreensTest, ResultsPanelDimsTheLabelsOutsideTheRun) {
  struct Case {
    RunMode mode;
    std::array<bool, 6> dimmed;  // panel rows 10 to 15
  };
  const Case cases[] = {
      {RunMode::FullRun, {false, false, false, false, false, false}},
      {RunMode::CpuMix, {false, false, false, true, true, true}},
      {RunMode::FpuMix, {true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ScreenSession session;
    BenchState.RunMode = c.mode;
    SetResultsViewport();
    DrawResultsPanel();
    const Framebuffer& frame = CurrentFramebuffer();
    for (int row = 7; row <= 15; ++row) {
      if (row == 9) continue;
      SCOPED_TRACE(row);
      const bool dimmed = row >= 10 && c.dimmed[row - 10];
      const PixelRect labels = TextRowArea(5, 33, row, kResultsLeftPx, kResultsTopPx);
      EXPECT_GT(CountColour(frame, dimmed ? 5 : 0, labels), 0);
      EXPECT_EQ(CountColour(frame, dimmed ? 0 : 5, labels), 0);
    }
    EXPECT_EQ(getcolor(), 1);
  }
}

// The date is drawn from column 35 when it begins with a blank, else 35.5;
// the time from 36.5, else 37; both texts are stored in BenchState. The
// expected pixels are the bitmap font's own at the worked-out positions.
TEST(ScreensTest, DateAndTimeShiftHalfACellForALeadingBlank) {
  struct Case {
    ClockDate date;
    int hour;
    int minute;
    std::string_view date_text;
    int date_x_px;
    std::string_view time_text;
    int time_x_px;
  };
  const Case cases[] = {
      {{1996, 3, 5, 2}, 9, 5, " 5.03.96", 272, " 9:05", 284},
      {{1996, 3, 15, 5}, 13, 45, "15.03.96", 276, "13:45", 288},
      {{1996, 11, 5, 2}, 23, 59, " 5.11.96", 272, "23:59", 288},
      {{1996, 10, 31, 4}, 0, 0, "31.10.96", 276, " 0:00", 284},
  };
  // The date and time well: cells 34 to 44, rows 7 and 8 of the panel.
  const PixelRect well{kResultsLeftPx + 264, kResultsTopPx + 96, kResultsLeftPx + 351,
                       kResultsTopPx + 127};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date_text) + " " + std::string(c.time_text));
    ScreenSession session(OptionsAt(c.date, c.hour, c.minute));
    BenchState.RunMode = RunMode::CpuMix;
    SetResultsViewport();
    DrawResultsPanel();
    EXPECT_EQ(BenchState.DateText.view(), c.date_text);
    EXPECT_EQ(BenchState.TimeText.view(), c.time_text);
    Framebuffer drawn = CurrentFramebuffer();

    ClearScreen(0);
    setviewport(kResultsLeftPx, kResultsTopPx, kResultsLeftPx + 383, kResultsTopPx + 319, 1);
    settextstyle(0, 0, 1);
    settextjustify(0, 2);
    setcolor(1);
    outtextxy(c.date_x_px, 16 * 7 - 12, c.date_text);
    outtextxy(c.time_x_px, 16 * 8 - 12, c.time_text);
    // Only the accent-coloured main copies are compared; everything else in
    // the well counts as background.
    Framebuffer expected = CurrentFramebuffer();
    for (Framebuffer* frame : {&drawn, &expected}) {
      for (auto& pixel : frame->pixels) pixel = pixel == 1 ? 1 : 0;
    }
    EXPECT_EQ(DescribeDifference(drawn, expected, well), "");
    EXPECT_GT(CountColour(expected, 1, well), 0);
  }
}

}  // namespace
}  // namespace quibex
