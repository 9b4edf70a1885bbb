// Protects how the palette reaches a terminal: which colour mode its
// abilities give, the nearest of 256 and of 8 colours, the numbers and
// definitions of redefinable colours, and legibility with 8 colours.
#include "platform/terminal/colour_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quibex {
namespace {

TEST(ColourChoiceTest, ModeFollowsTheTerminalsAbilities) {
  struct Case {
    const char* name;
    ColourAbilities abilities;
    ColourMode mode;
  };
  const Case cases[] = {
      {"COLORTERM=truecolor", {"truecolor", false, 256, false, true}, ColourMode::Direct},
      {"COLORTERM=24bit", {"24bit", false, 256, true, true}, ColourMode::Direct},
      {"terminfo RGB", {nullptr, true, 16777216, false, true}, ColourMode::Direct},
      {"another COLORTERM value", {"yes", false, 256, false, true}, ColourMode::Indexed256},
      {"redefinable 256 colours", {nullptr, false, 256, true, true}, ColourMode::Redefinable},
      {"redefinable 8 colours (Linux console)",
       {nullptr, false, 8, true, true},
       ColourMode::Redefinable},
      {"256 colours", {nullptr, false, 256, false, true}, ColourMode::Indexed256},
      {"88 colours", {nullptr, false, 88, false, true}, ColourMode::Eight},
      {"8 colours", {nullptr, false, 8, false, true}, ColourMode::Eight},
      {"fewer than 8", {nullptr, false, 2, false, true}, ColourMode::None},
      {"no colour capabilities", {"truecolor", false, 256, false, false}, ColourMode::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseColourMode(c.abilities), c.mode) << c.name;
}

TEST(ColourChoiceTest, NearestColoursOfThePalette) {
  struct Case {
    RgbTriple colour;
    std::uint8_t nearest_256;
    std::uint8_t nearest_8;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16, 0},      // black: the cube's, never colour 0
      {{63, 63, 63}, 231, 7},  // white
      {{42, 42, 42}, 248, 7},  // panel face, grey ramp 168
      {{38, 38, 38}, 247, 6},  // well face, 158: a grey between, cyan
      {{25, 25, 25}, 241, 6},  // dimmed texts, 98: cyan, not the black of active ones
      {{21, 21, 21}, 240, 0},  // shadows, 88: the VGA dark grey, black
      {{22, 22, 22}, 240, 6},  // just lighter than dark grey
      {{41, 41, 41}, 248, 6},  // just darker than light grey
      {{8, 0, 28}, 17, 4},     // the accent: navy, blue
      {{63, 0, 0}, 196, 1},   {{0, 42, 0}, 34, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue});
    EXPECT_EQ(Nearest256(c.colour), c.nearest_256);
    EXPECT_EQ(Nearest8(c.colour), c.nearest_8);
  }
}

std::array<RgbTriple, 16> NormalPalette() {
  std::array<RgbTriple, 16> palette{};
  palette[0] = {0, 0, 0};
  palette[1] = {8, 0, 28};
  palette[2] = {8, 0, 28};
  palette[3] = {0, 0, 0};
  palette[4] = {38, 38, 38};
  palette[5] = {25, 25, 25};
  palette[7] = {42, 42, 42};
  palette[8] = {21, 21, 21};
  palette[15] = {63, 63, 63};
  return palette;
}

constexpr std::array<bool, 16> kUsed = {true, true,  true,  true,  true,  true,  false, true,
                                        true, false, false, false, false, false, false, true};

TEST(ColourChoiceTest, RedefinedColoursTakeTheNearestNumbersAndChangeWithThePalette) {
  ColourMapper mapper(ColourMode::Redefinable, 256);
  const std::vector<ColourDefinition> first = mapper.Resolve(NormalPalette(), kUsed);
  // One number for each distinct colour, its nearest: black and RgbBlack
  // share one, as do the accent and the run keys.
  const std::vector<ColourDefinition> expected = {
      {16, {0, 0, 0}},     {17, {8, 0, 28}},    {247, {38, 38, 38}}, {241, {25, 25, 25}},
      {248, {42, 42, 42}}, {240, {21, 21, 21}}, {231, {63, 63, 63}},
  };
  EXPECT_EQ(first, expected);
  EXPECT_TRUE(mapper.Redefined());
  TerminalColour fg;
  TerminalColour bg;
  mapper.Pair(2, 7, fg, bg);
  EXPECT_EQ(fg, (TerminalColour{false, 17}));
  EXPECT_EQ(bg, (TerminalColour{false, 248}));

  // Nothing changed: nothing to send again.
  EXPECT_TRUE(mapper.Resolve(NormalPalette(), kUsed).empty());

  // The run keys dimmed: they share the dimmed grey's number, nothing new.
  std::array<RgbTriple, 16> running = NormalPalette();
  running[2] = running[3] = {25, 25, 25};
  EXPECT_TRUE(mapper.Resolve(running, kUsed).empty());
  mapper.Pair(2, 7, fg, bg);
  EXPECT_EQ(fg, (TerminalColour{false, 241}));
}

TEST(ColourChoiceTest, EightRedefinableColoursAreShared) {
  ColourMapper mapper(ColourMode::Redefinable, 8);
  const std::vector<ColourDefinition> definitions = mapper.Resolve(NormalPalette(), kUsed);
  ASSERT_EQ(definitions.size(), 7u);
  std::array<bool, 8> taken{};
  for (const ColourDefinition& d : definitions) {
    ASSERT_LT(d.number, 8);
    EXPECT_FALSE(taken[d.number]) << int{d.number};
    taken[d.number] = true;
  }
}

TEST(ColourChoiceTest, DirectColourIsTheExactRgb) {
  ColourMapper mapper(ColourMode::Direct, 256);
  EXPECT_TRUE(mapper.Resolve(NormalPalette(), kUsed).empty());
  TerminalColour fg;
  TerminalColour bg;
  mapper.Pair(1, 4, fg, bg);
  EXPECT_EQ(fg, (TerminalColour{true, 0, 32, 0, 113}));
  EXPECT_EQ(bg, (TerminalColour{true, 0, 154, 154, 154}));
  EXPECT_FALSE(mapper.Redefined());
}

TEST(ColourChoiceTest, EightColoursStayLegible) {
  struct Case {
    const char* name;
    std::uint8_t foreground;
    std::uint8_t background;
    std::uint8_t shown_foreground;
    std::uint8_t shown_background;
  };
  std::array<RgbTriple, 16> palette = NormalPalette();
  palette[6] = {50, 50, 50};  // a light grey text on the panel's grey
  palette[2] = {25, 25, 25};  // as during a run
  const Case cases[] = {
      {"black label on the panel", 0, 7, 0, 7},
      {"accent title on the well", 1, 4, 4, 6},
      {"the desktop's checker", 1, 0, 4, 0},
      {"dimmed text on the panel, apart from the black label", 5, 7, 6, 7},
      {"the dimmed run keys during a run", 2, 7, 6, 7},
      {"an empty well, apart from the panel face", 4, 4, 6, 6},
      {"the panel face", 7, 7, 7, 7},
      {"light text on light grey made dark", 6, 7, 0, 7},
      {"white on white: the same colour stays", 15, 15, 7, 7},
      {"dark grey on black made light", 8, 0, 7, 0},
  };
  ColourMapper mapper(ColourMode::Eight, 8);
  std::array<bool, 16> all{};
  all.fill(true);
  mapper.Resolve(palette, all);
  for (const Case& c : cases) {
    TerminalColour fg;
    TerminalColour bg;
    mapper.Pair(c.foreground, c.background, fg, bg);
    EXPECT_EQ(fg.index, c.shown_foreground) << c.name;
    EXPECT_EQ(bg.index, c.shown_background) << c.name;
  }
}

}  // namespace
}  // namespace quibex
