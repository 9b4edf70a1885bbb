#include "screen/screen_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bench_state.h"
#include "platform/graphics/graph.h"
#include "platform/graphics/graph_fonts.h"
#include "platform/graphics/png_writer.h"
#include "screen/graphics_mode.h"

namespace quibex::screen_test {

HeadlessOptions DefaultOptions() {
  HeadlessOptions options;
  options.date = {1996, 3, 5, 2};
  options.start_time_us = (9 * 3600LL + 5 * 60) * 1000000LL;
  return options;
}

ScreenSession::ScreenSession(HeadlessOptions options)
    : platform_(std::move(options)), scope_(platform_) {
  BenchState = BenchStateRecord{};
  StartGraphics();
  LoadPaletteNormal();
}

void ClearScreen(int colour) {
  setviewport(0, 0, kScreenWidth - 1, kScreenHeight - 1, 1);
  setfillstyle(1, colour);
  bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
}

PixelRect BoundsOfColour(const Framebuffer& frame, int colour) {
  PixelRect bounds{kScreenWidth, kScreenHeight, -1, -1};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (frame.At(x, y) != colour) continue;
      bounds.left = std::min(bounds.left, x);
      bounds.top = std::min(bounds.top, y);
      bounds.right = std::max(bounds.right, x);
      bounds.bottom = std::max(bounds.bottom, y);
    }
  }
  if (bounds.right < 0) return PixelRect{};
  return bounds;
}

int CountColour(const Framebuffer& frame, int colour, PixelRect area) {
  int count = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) count += frame.At(x, y) == colour ? 1 : 0;
  }
  return count;
}

std::string ReadBitmapText(const Framebuffer& frame, int left_px, int top_px, int colour,
                           std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    BitmapGlyph found{};
    const int left = left_px + static_cast<int>(i) * kBitmapGlyphSize;
    for (int row = 0; row < kBitmapGlyphSize; ++row) {
      for (int column = 0; column < kBitmapGlyphSize; ++column) {
        const int x = left + column;
        const int y = top_px + row;
        if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) continue;
        if (frame.At(x, y) == colour) found[row] |= static_cast<std::uint8_t>(0x80 >> column);
      }
    }
    if (found == BitmapGlyph{}) {
      text += ' ';
      continue;
    }
    const auto glyph = std::find(kBitmapFontGlyphs.begin(), kBitmapFontGlyphs.end(), found);
    text += glyph == kBitmapFontGlyphs.end() ? '?'
                                             : static_cast<char>(glyph - kBitmapFontGlyphs.begin());
  }
  return text;
}

std::string DescribeDifference(const Framebuffer& actual, const Framebuffer& expected,
                               PixelRect area) {
  int differing = 0;
  std::ostringstream first;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) {
      if (actual.At(x, y) == expected.At(x, y)) continue;
      if (differing == 0) {
        first << "first at (" << x << ", " << y << "): colour " << int{actual.At(x, y)}
              << ", expected " << int{expected.At(x, y)};
      }
      ++differing;
    }
  }
  if (differing == 0) return {};
  return std::to_string(differing) + " pixels differ, " + first.str();
}

void ExpectMatchesGolden(const Framebuffer& frame, std::string_view name) {
  const std::string path =
      std::string(QUIBEX_TEST_SOURCE_DIR) + "/golden/" + std::string(name) + ".png";
  const char* update = std::getenv("QUIBEX_UPDATE_GOLDEN");
  std::string error;
  if (update != nullptr && std::string_view(update) == "1") {
    ASSERT_TRUE(WriteFramebufferPng(frame, path, &error)) << path << ": " << error;
    ADD_FAILURE() << "wrote " << path
                  << "; look at it, then run again without QUIBEX_UPDATE_GOLDEN";
    return;
  }
  std::vector<std::uint8_t> golden;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ReadPngRgb(path, golden, width, height, &error))
      << path << ": " << error << " (QUIBEX_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(width, kScreenWidth) << path;
  ASSERT_EQ(height, kScreenHeight) << path;
  const std::vector<std::uint8_t> actual = FramebufferToRgb(frame);
  ASSERT_EQ(actual.size(), golden.size());
  int differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < actual.size(); i += 3) {
    if (actual[i] == golden[i] && actual[i + 1] == golden[i + 1] &&
        actual[i + 2] == golden[i + 2]) {
      continue;
    }
    if (differing == 0) first = i / 3;
    ++differing;
  }
  if (differing == 0) return;
  // The picture as drawn, beside the test's working directory, to look at.
  const std::string actual_path = std::string(name) + ".actual.png";
  WriteFramebufferPng(frame, actual_path, nullptr);
  ADD_FAILURE() << path << ": " << differing << " pixels differ, the first at ("
                << first % kScreenWidth << ", " << first / kScreenWidth
                << "); the drawn picture is " << actual_path;
}

std::string TextCellsPicture(const Framebuffer& frame) {
  std::string picture;
  for (int row = 0; row < kTextRows; ++row) {
    picture += '|';
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell& cell = frame.text_cells.At(column, row);
      picture += cell.HoldsText() ? static_cast<char>(cell.character) : ' ';
    }
    picture += "|\n";
  }
  picture += '\n';
  for (int row = 0; row < kTextRows; ++row) {
    picture += '|';
    for (int column = 0; column < kTextColumns; ++column) {
      const TextCell& cell = frame.text_cells.At(column, row);
      picture += cell.HoldsText() ? "0123456789abcdef"[cell.colour & 0x0F] : ' ';
    }
    picture += "|\n";
  }
  return picture;
}

void ExpectMatchesGoldenText(std::string_view actual, std::string_view file_name) {
  const std::string path =
      std::string(QUIBEX_TEST_SOURCE_DIR) + "/golden/" + std::string(file_name);
  const char* update = std::getenv("QUIBEX_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    ADD_FAILURE() << "wrote " << path
                  << "; look at it, then run again without QUIBEX_UPDATE_GOLDEN";
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "no golden " << path << " (QUIBEX_UPDATE_GOLDEN=1 writes it)";
  std::ostringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "differs from " << path;
}

void ExpectTextCellsMatchGolden(const Framebuffer& frame, std::string_view name) {
  ExpectMatchesGoldenText(TextCellsPicture(frame), std::string(name) + ".cells");
}

}  // namespace quibex::screen_test
