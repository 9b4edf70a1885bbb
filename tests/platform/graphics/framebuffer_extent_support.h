// The bounding box and count of the framebuffer's pixels that a test looks
// for, to check where a drawing landed without listing every pixel.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/graphics/graph.h"

namespace quibex::testing {

struct Extent {
  int left = INT_MAX;
  int top = INT_MAX;
  int right = INT_MIN;
  int bottom = INT_MIN;
  int count = 0;
};

// The extent of the pixels whose colour index satisfies the predicate.
template <class Predicate>
Extent ExtentWhere(Predicate wanted) {
  const Framebuffer& frame = CurrentFramebuffer();
  Extent extent;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (!wanted(frame.At(x, y))) continue;
      extent.left = std::min(extent.left, x);
      extent.top = std::min(extent.top, y);
      extent.right = std::max(extent.right, x);
      extent.bottom = std::max(extent.bottom, y);
      ++extent.count;
    }
  }
  return extent;
}

inline Extent ExtentOfColor(int color) {
  return ExtentWhere([color](std::uint8_t pixel) { return pixel == color; });
}

inline Extent ExtentOfPixelsNot(int background) {
  return ExtentWhere([background](std::uint8_t pixel) { return pixel != background; });
}

}  // namespace quibex::testing
