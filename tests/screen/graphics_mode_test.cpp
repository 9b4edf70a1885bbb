// Protects graphics start-up (including the one-line failure and exit code 1
// when no display can start) and the palette states that grey the run keys.
#include "screen/graphics_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/graphics/graph.h"
#include "platform/headless/headless_platform.h"
#include "screen/cell_grid.h"
#include "screen/screen_support.h"

namespace quibex {
namespace {

TEST(GraphicsModeTest, NoDisplayEndsWithOneLineAndCodeOne) {
  HeadlessOptions options = screen_test::DefaultOptions();
  options.display_available = false;
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);

  int exit_code = -1;
  try {
    StartGraphics();
    ADD_FAILURE() << "StartGraphics returned without a display";
  } catch (const HeadlessExit& exit) {
    exit_code = exit.code;
  }
  EXPECT_EQ(exit_code, 1);
  const std::string error = platform.ErrorOutput();
  EXPECT_EQ(error.rfind("quibex: cannot start graphics: ", 0), 0u) << error;
  EXPECT_NE(error.find("no display"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_EQ(error.back(), '\n');
  EXPECT_EQ(platform.ConsoleOutput(), "");
  EXPECT_FALSE(platform.DisplayOpen());
}

TEST(GraphicsModeTest, StartsTheModeAndStopsIt) {
  screen_test::ScreenSession session;
  EXPECT_TRUE(session.platform().DisplayOpen());
  EXPECT_EQ(graphresult(), kGraphOk);
  StopGraphics();
  EXPECT_TRUE(session.platform().DisplayClosed());
}

// Entries 1 to 5 in each palette state; entries 0, 7, 8 and 15 keep the
// mode's defaults throughout; no pixel changes.
TEST(GraphicsModeTest, PaletteStates) {
  HeadlessOptions options = screen_test::DefaultOptions();
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  StartGraphics();
  const Framebuffer defaults = CurrentFramebuffer();
  LoadPaletteNormal();
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));
  const auto pixels = CurrentFramebuffer().pixels;

  struct Case {
    const char* state;
    void (*enter)();
    std::array<RgbTriple, 5> entries_1_to_5;
  };
  const Case cases[] = {
      {"normal at start-up", [] {}, {RgbAccent, RgbAccent, RgbBlack, RgbWellGrey, RgbDimGrey}},
      {"running",
       SwitchToPaletteRunning,
       {RgbAccent, RgbDimGrey, RgbDimGrey, RgbWellGrey, RgbDimGrey}},
      {"normal after a run",
       SwitchToPaletteNormal,
       {RgbAccent, RgbAccent, RgbBlack, RgbWellGrey, RgbDimGrey}},
      {"running again",
       SwitchToPaletteRunning,
       {RgbAccent, RgbDimGrey, RgbDimGrey, RgbWellGrey, RgbDimGrey}},
  };
  EXPECT_EQ(RgbAccent, (RgbTriple{8, 0, 28}));
  EXPECT_EQ(RgbDimGrey, (RgbTriple{25, 25, 25}));
  EXPECT_EQ(RgbWellGrey, (RgbTriple{38, 38, 38}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.enter();
    const Framebuffer& frame = CurrentFramebuffer();
    for (int entry = 1; entry <= 5; ++entry) {
      EXPECT_EQ(frame.palette[entry], c.entries_1_to_5[entry - 1]) << "entry " << entry;
    }
    for (int entry : {0, 7, 8, 15}) {
      EXPECT_EQ(frame.palette[entry], defaults.palette[entry]) << "entry " << entry;
    }
    EXPECT_TRUE(frame.pixels == pixels);
  }
  EXPECT_EQ(defaults.palette[0], RgbBlack);
  EXPECT_EQ(defaults.palette[15], (RgbTriple{63, 63, 63}));
}

}  // namespace
}  // namespace quibex
