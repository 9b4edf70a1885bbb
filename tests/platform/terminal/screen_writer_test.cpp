// Protects what goes to the terminal: a full picture first, then only what
// changed, recolouring after a palette change, the request to enlarge a
// small terminal and the redraw once it is large enough, the last cell of a
// terminal that would scroll, and the ASCII forms without UTF-8.
#include "platform/terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace quibex {
namespace {

// Controls as readable tokens.
class TokenControls : public TerminalControls {
 public:
  void MoveTo(int row, int column, std::string& out) override {
    out += '<';
    out += std::to_string(row);
    out += ',';
    out += std::to_string(column);
    out += '>';
  }
  void SetColours(const TerminalColour& fg, const TerminalColour& bg, std::string& out) override {
    out += '{';
    out += std::to_string(fg.index);
    out += '/';
    out += std::to_string(bg.index);
    out += '}';
  }
  void DefineColour(const ColourDefinition&, std::string& out) override { out += "[define]"; }
  void ResetAttributes(std::string& out) override { out += "[reset]"; }
  void ClearScreen(std::string& out) override { out += "[clear]"; }
};

class ScreenWriterTest : public ::testing::Test {
 protected:
  ScreenWriterTest() {
    palette_[0] = {0, 0, 0};
    palette_[1] = {8, 0, 28};
    palette_[7] = {42, 42, 42};
    for (TerminalCell& cell : view_) cell = {CellGlyph::Blank, 0, 7, 7};
    Resolve();
  }
  void Resolve() {
    std::array<bool, 16> used{};
    used.fill(true);
    mapper_.Resolve(palette_, used);
  }
  TerminalCell& At(int column, int row) {
    return view_[static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column)];
  }
  std::string Update(ScreenWriter& writer, TerminalSize size = {30, 80}) {
    std::string out;
    writer.Update(view_, mapper_, table_, size, controls_, out);
    return out;
  }

  std::array<RgbTriple, 16> palette_{};
  TerminalScreen view_{};
  ColourMapper mapper_{ColourMode::Indexed256, 256};
  Cp437Table table_ = Cp437Table::Load();
  TokenControls controls_;
};

TEST_F(ScreenWriterTest, AFullPictureThenOnlyWhatChanged) {
  ScreenWriter writer(WriterOptions{});
  const std::string first = Update(writer);
  EXPECT_EQ(first.substr(0, 25), "[reset][clear]<0,0>{248/2");
  // 2400 blanks, one colour change in all, and a move at the start of each
  // row after the first (past the last column the cursor's place is not
  // certain): rows 1 to 9 "<r,0>", rows 10 to 29 "<rr,0>".
  EXPECT_EQ(first.size(), 14u + 5 + 9 + 2400 + 9 * 5 + 20 * 6 + 7);
  EXPECT_EQ(Update(writer), "");

  At(10, 2) = {CellGlyph::Text, 'Q', 1, 7};
  At(11, 2) = {CellGlyph::Text, 'x', 1, 7};
  At(40, 5) = {CellGlyph::Shade, 0, 1, 0};
  EXPECT_EQ(Update(writer), "<2,10>{17/248}Qx<5,40>{17/16}\u2592[reset]");

  // The accent dims: only its cells go out again, in the new colour.
  palette_[1] = {25, 25, 25};
  Resolve();
  EXPECT_EQ(Update(writer), "<2,10>{241/248}Qx<5,40>{241/16}\u2592[reset]");

  writer.Invalidate();
  EXPECT_EQ(Update(writer).substr(0, 14), "[reset][clear]");
}

TEST_F(ScreenWriterTest, HalfBlocksAndCodePage437Texts) {
  ScreenWriter writer(WriterOptions{});
  Update(writer);
  At(0, 0) = {CellGlyph::LeftHalf, 0, 1, 7};
  At(1, 0) = {CellGlyph::UpperHalf, 0, 7, 1};
  At(2, 0) = {CellGlyph::Text, 0x82, 0, 7};  // e acute
  At(3, 0) = {CellGlyph::Text, 0x01, 0, 7};  // no glyph to show
  EXPECT_EQ(Update(writer), "<0,0>{17/248}\u258C{248/17}\u2580{16/248}\u00E9?[reset]");
}

TEST_F(ScreenWriterTest, ASmallTerminalAsksToBeEnlargedAndIsRedrawnWhenLarge) {
  ScreenWriter writer(WriterOptions{});
  Update(writer);
  EXPECT_EQ(Update(writer, {20, 60}),
            "[reset][clear]<0,0>Please enlarge the terminal to 80 x 30 (it is 60 x 20).");
  // The same size again: nothing; a keypress's redraw changes nothing.
  At(5, 5) = {CellGlyph::Text, 'k', 0, 7};
  EXPECT_EQ(Update(writer, {20, 60}), "");
  EXPECT_EQ(Update(writer, {29, 80}).substr(0, 19), "[reset][clear]<0,0>");
  EXPECT_EQ(ScreenWriter::EnlargeRequest({5, 20}), "Please enlarge the ");
  const std::string redrawn = Update(writer, {40, 100});
  EXPECT_EQ(redrawn.substr(0, 14), "[reset][clear]");
  EXPECT_NE(redrawn.find("k"), std::string::npos);
}

TEST_F(ScreenWriterTest, TheLastCellIsLeftAloneWhereWritingItWouldScroll) {
  At(79, 29) = {CellGlyph::Text, 'z', 0, 7};
  ScreenWriter scrolling(WriterOptions{true, "", true});
  EXPECT_EQ(Update(scrolling).find('z'), std::string::npos);
  ScreenWriter larger(WriterOptions{true, "", true});
  EXPECT_NE(Update(larger, {31, 80}).find('z'), std::string::npos);
  ScreenWriter glitch_free(WriterOptions{true, "", false});
  EXPECT_NE(Update(glitch_free).find('z'), std::string::npos);
}

TEST_F(ScreenWriterTest, WithoutUtf8OnlyAsciiGoesOut) {
  ScreenWriter writer(WriterOptions{false, "(0a(B", false});
  Update(writer);
  At(0, 0) = {CellGlyph::Shade, 0, 1, 0};
  At(1, 0) = {CellGlyph::LeftHalf, 0, 1, 0};
  At(2, 0) = {CellGlyph::Text, 0x82, 0, 7};
  EXPECT_EQ(Update(writer), "<0,0>{17/16}(0a(B{16/16} {16/248}?[reset]");

  ScreenWriter plain(WriterOptions{false, "", false});
  Update(plain);
  EXPECT_EQ(Update(plain).size(), 0u);
  At(4, 0) = {CellGlyph::Shade, 0, 1, 0};
  EXPECT_EQ(Update(plain), "<0,4>{17/17} [reset]");
}

}  // namespace
}  // namespace quibex
