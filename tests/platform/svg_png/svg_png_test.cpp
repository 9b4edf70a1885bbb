// Protects the drawing of an SVG as PNG: the picture at the document's own
// size with its colours where the document puts them, a document that cannot
// be read or has no drawable size refused with why, and the program's
// trapping x87 control word in force again afterwards.
#include "platform/svg_png/svg_png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fpu.h"
#include "platform/graphics/png_writer.h"
#include "platform/scratch_directory_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex {
namespace {

// The control word's defined bits; bit 6 is reserved and reads as set.
class SvgPngTest : public testing::ProgramControlWordTest {
 protected:
  testing::ScratchDirectory directory_{"svg-png"};
};

TEST_F(SvgPngTest, DrawsTheDocumentAtItsOwnSize) {
  ASSERT_TRUE(SvgToPngAvailable());
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
      "height=\"30\" viewBox=\"0 0 40 30\"><rect x=\"0\" y=\"0\" width=\"20\" height=\"30\" "
      "fill=\"#aa0000\"/><rect x=\"20\" y=\"0\" width=\"20\" height=\"30\" "
      "fill=\"#0072b2\"/></svg>\n";
  std::string error;
  const std::optional<std::string> png = PngOfSvg(svg, error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(ReadFpuControlWord() & 0x1F3F, kFpuControlRun);
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
  const std::string path = (directory_.path() / "two.png").string();
  std::ofstream(path, std::ios::binary) << *png;
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb(path, rgb, width, height, &error)) << error;
  ASSERT_EQ(width, 40);
  ASSERT_EQ(height, 30);
  auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x)) * 3;
    return (static_cast<std::uint32_t>(rgb[at]) << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
  };
  EXPECT_EQ(pixel(5, 15), 0xaa0000u);
  EXPECT_EQ(pixel(34, 15), 0x0072b2u);
}

TEST_F(SvgPngTest, ADocumentThatCannotBeDrawnIsRefusedWithWhy) {
  struct Case {
    const char* what;
    std::string svg;
    std::string error_start;
  };
  const Case cases[] = {
      {"not XML", "a chart, honestly", "cannot read the SVG: "},
      {"empty", "", "cannot read the SVG: "},
      {"no size", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>",
       "the SVG has no size in pixels that can be drawn"},
      {"a size beyond any chart",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\"/>",
       "the SVG has no size in pixels that can be drawn"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(PngOfSvg(c.svg, error)) << c.what;
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    EXPECT_EQ(ReadFpuControlWord() & 0x1F3F, kFpuControlRun) << c.what;
  }
}

}  // namespace
}  // namespace quibex
