// Protects the PNG round trip, the 6-bit to 8-bit mapping, and the reporting of failed files.
#include "platform/graphics/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/graph.h"

namespace quibex {
namespace {

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("quibex_png_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

  std::filesystem::path directory_;
};

TEST_F(PngWriterTest, SixBitIntensitiesMapToEightBits) {
  struct Case {
    std::uint8_t six_bit;
    std::uint8_t eight_bit;
  };
  const Case cases[] = {{0, 0},    {63, 255}, {42, 170}, {21, 85},
                        {25, 101}, {38, 154}, {8, 32},   {28, 113}};
  Framebuffer frame;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case in a different channel of its own entry, on its own pixel.
    frame.palette[i] =
        RgbTriple{cases[i].six_bit, 0, static_cast<std::uint8_t>(63 - cases[i].six_bit)};
    frame.pixels[i] = static_cast<std::uint8_t>(i);
  }
  const std::string path = PathOf("mapping.png");
  std::string error;
  ASSERT_TRUE(WriteFramebufferPng(frame, path, &error)) << error;
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb(path, rgb, width, height, &error)) << error;
  ASSERT_EQ(width, kScreenWidth);
  ASSERT_EQ(height, kScreenHeight);
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight * 3));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rgb[3 * i], cases[i].eight_bit) << int{cases[i].six_bit};
    EXPECT_EQ(rgb[3 * i + 1], 0);
    EXPECT_EQ(rgb[3 * i + 2], 255 - cases[i].eight_bit) << int{63 - cases[i].six_bit};
  }
}

TEST_F(PngWriterTest, DrawnFramebufferRoundTripsExactly) {
  ResetGraphicsForTest();
  setrgbpalette(1, 8, 0, 28);
  setrgbpalette(4, 38, 38, 38);
  const std::uint8_t checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  setfillpattern(checker, 1);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  setfillstyle(1, 4);
  bar(100, 100, 300, 200);
  setcolor(15);
  settextstyle(2, 0, 7);
  outtextxy(110, 110, "Quibex 3.1");
  const std::vector<std::uint8_t> expected = FramebufferToRgb(CurrentFramebuffer());
  // The top-left pixel is the checker's fill colour, the next one colour 0.
  EXPECT_EQ(expected[0], 32);
  EXPECT_EQ(expected[2], 113);
  EXPECT_EQ(expected[3], 0);

  const std::string path = PathOf("drawn.png");
  std::string error;
  ASSERT_TRUE(WriteFramebufferPng(CurrentFramebuffer(), path, &error)) << error;
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb(path, rgb, width, height, &error)) << error;
  EXPECT_EQ(width, kScreenWidth);
  EXPECT_EQ(height, kScreenHeight);
  EXPECT_TRUE(rgb == expected);

  // A palette change shows on pixels already drawn.
  setrgbpalette(4, 25, 25, 25);
  const std::vector<std::uint8_t> recoloured = FramebufferToRgb(CurrentFramebuffer());
  const std::size_t inside_bar = 3 * (150 * kScreenWidth + 250);
  EXPECT_EQ(expected[inside_bar], 154);
  EXPECT_EQ(recoloured[inside_bar], 101);
  ResetGraphicsForTest();
}

// A picture of another size, as the icon is: its pixels come back in place,
// and pixels that do not make the size are refused rather than read past.
TEST_F(PngWriterTest, PicturesOfAnySizeRoundTrip) {
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255,
                                         1,   2, 3, 4, 5,   6, 7, 8, 9};
  std::string error;
  ASSERT_TRUE(WriteRgbPng(rgb, 3, 2, PathOf("small.png"), &error)) << error;
  std::vector<std::uint8_t> read;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb(PathOf("small.png"), read, width, height, &error)) << error;
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(read, rgb);

  EXPECT_FALSE(WriteRgbPng(rgb, 3, 3, PathOf("short.png"), &error));
  EXPECT_FALSE(std::filesystem::exists(PathOf("short.png")));
  EXPECT_FALSE(WriteRgbPng(rgb, 0, 0, PathOf("empty.png"), &error));
}

TEST_F(PngWriterTest, FailuresAreReported) {
  Framebuffer frame;
  std::string error;
  EXPECT_FALSE(WriteFramebufferPng(frame, PathOf("no/such/directory/x.png"), &error));
  EXPECT_NE(error.find("x.png"), std::string::npos) << error;
  EXPECT_FALSE(WriteFramebufferPng(frame, PathOf("no/such/directory/x.png"), nullptr));

  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
  error.clear();
  EXPECT_FALSE(ReadPngRgb(PathOf("missing.png"), rgb, width, height, &error));
  EXPECT_FALSE(error.empty());

  const std::string not_png = PathOf("not.png");
  std::ofstream(not_png) << "this is not a picture";
  error.clear();
  EXPECT_FALSE(ReadPngRgb(not_png, rgb, width, height, &error));
  EXPECT_FALSE(error.empty());

  // A file cut short after a good start.
  const std::string good = PathOf("good.png");
  ASSERT_TRUE(WriteFramebufferPng(frame, good, &error)) << error;
  const std::string cut = PathOf("cut.png");
  std::filesystem::copy_file(good, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(good) / 2);
  error.clear();
  EXPECT_FALSE(ReadPngRgb(cut, rgb, width, height, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quibex
