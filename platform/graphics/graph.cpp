// The graphics library in software: one program-wide 640 x 480 framebuffer of
// palette indices, the drawing state of the BGI operations, and the two
// fonts. Every coordinate is widened to 64 bits before the viewport offset is
// added, and every pixel is clipped before it is written, so no argument can
// overflow or reach outside the framebuffer.
#include "platform/graphics/graph.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/graph_fonts.h"
#include "platform/services.h"

namespace quibex {

// A linked image is known by its address; the name and kind say what it is.
struct BgiImage {
  const char* name = "";
  int kind = 0;
};

namespace {

constexpr int kImageDriver = 1;
constexpr int kImageFont = 2;

// The error codes the library reports through graphresult.
constexpr int kGraphNotDetected = -2;
constexpr int kGraphInvalidDriver = -4;
constexpr int kGraphFontNotFound = -8;
constexpr int kGraphInvalidMode = -10;
constexpr int kGraphError = -11;
constexpr int kGraphInvalidFont = -13;

constexpr int kDriverDetect = 0;
constexpr int kFontBitmap = 0;
constexpr int kFontSmallStroked = 2;
constexpr int kFillEmpty = 0;
constexpr int kFillSolid = 1;
constexpr int kFillUser = 12;
constexpr int kJustifyLeft = 0;
constexpr int kJustifyCentre = 1;
constexpr int kJustifyRight = 2;
constexpr int kJustifyBottom = 0;
constexpr int kJustifyTop = 2;
constexpr int kMaxTextSize = 10;

using Pattern8 = std::array<std::uint8_t, 8>;
constexpr Pattern8 kPatternSolid{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Pattern8 kPatternEmpty{};

// clang-format off
constexpr std::array<RgbTriple, 16> kDefaultPalette{{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
}};
// clang-format on
static_assert(kDefaultPalette.size() == 16);

// Stroked font scale per unit of text size, as numerator over denominator:
// at size 7 a Hershey unit is 2/5 pixel across and 5/8 pixel down, so digits
// advance 8 pixels and capitals stand 13 pixels tall.
constexpr std::int64_t kStrokeScaleXPerSize = 2;
constexpr std::int64_t kStrokeScaleXDivisor = 35;
constexpr std::int64_t kStrokeScaleYPerSize = 5;
constexpr std::int64_t kStrokeScaleYDivisor = 56;
// The lowest point of any glyph (the descenders of g, j, p, q, y).
constexpr int kStrokeDescenderBottom = 16;

struct Viewport {
  int left = 0;
  int top = 0;
  int right = kScreenWidth - 1;
  int bottom = kScreenHeight - 1;
  bool clip = true;
};

struct DrawingState {
  std::uint8_t color = 15;
  int fill_style = kFillSolid;
  std::uint8_t fill_color = 15;
  Pattern8 fill_pattern = kPatternSolid;
  Pattern8 user_pattern = kPatternSolid;
  int font = kFontBitmap;
  int text_size = 1;
  int horizontal = kJustifyLeft;
  int vertical = kJustifyTop;
  Viewport viewport;
};

// The inclusive screen rectangle that drawing may reach.
struct ClipBox {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = kScreenWidth - 1;
  std::int64_t bottom = kScreenHeight - 1;
};

constexpr std::size_t kReasonCapacity = 160;

// A text drawn several times within a few pixels of its first copy (the
// white relief copies, then the main copies that make it bold) is one text
// on the screen: each copy first puts back the cells as they were before the
// first, so the record ends with the last copy alone, in its colour. Any
// other drawing ends the group.
constexpr std::int64_t kCopyReachPx = 2;
constexpr std::size_t kCopyTextCapacity = 255;
struct TextCopyGroup {
  bool open = false;
  std::array<char, kCopyTextCapacity> text{};
  std::size_t length = 0;
  int font = 0;
  int text_size = 0;
  int horizontal = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  TextCells before{};
};

Framebuffer& framebuffer = DisplayFramebuffer();
DrawingState state;
bool graphics_open = false;
int graph_result = kGraphOk;
std::array<char, kReasonCapacity> failure_reason{};
TextCopyGroup copy_group;

void SetFailureReason(const char* reason) {
  std::strncpy(failure_reason.data(), reason, failure_reason.size() - 1);
  failure_reason.back() = '\0';
}

void MarkChanged() { MarkFramebufferChanged(); }

ClipBox CurrentClipBox() {
  ClipBox box;
  if (state.viewport.clip) {
    box.left = state.viewport.left;
    box.top = state.viewport.top;
    box.right = state.viewport.right;
    box.bottom = state.viewport.bottom;
  }
  return box;
}

void PlotClipped(const ClipBox& box, std::int64_t x, std::int64_t y, std::uint8_t color) {
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return;
  framebuffer.pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
      color;
}

// value * numerator / denominator (denominator above 0) rounded to the
// nearest whole, a half up. The product of two coordinate spans can pass 64
// bits, so it is formed in 128; the quotient is never larger than a span.
std::int64_t ScaleRounded(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  using Wide = __int128;
  const Wide dividend = 2 * static_cast<Wide>(value) * numerator + denominator;
  const Wide divisor = 2 * static_cast<Wide>(denominator);
  Wide quotient = dividend / divisor;
  if (dividend % divisor != 0 && dividend < 0) --quotient;
  return static_cast<std::int64_t>(quotient);
}

// A line in screen coordinates, walked only across the part of its major
// axis that lies inside the clip box: each pixel's minor coordinate is the
// nearest to the ideal line (a half rounds up), so both ends are on it and
// a line far outside the screen costs no more than one across it.
void DrawLineAbsolute(const ClipBox& box, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                      std::int64_t y2, std::uint8_t color) {
  const std::int64_t dx = x2 - x1;
  const std::int64_t dy = y2 - y1;
  const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  // Walk the major axis upward, from the end with the smaller coordinate.
  std::int64_t major_from = x_major ? x1 : y1;
  std::int64_t major_to = x_major ? x2 : y2;
  std::int64_t minor_from = x_major ? y1 : x1;
  std::int64_t minor_to = x_major ? y2 : x2;
  if (major_from > major_to) {
    std::swap(major_from, major_to);
    std::swap(minor_from, minor_to);
  }
  const std::int64_t major_span = major_to - major_from;
  const std::int64_t minor_span = minor_to - minor_from;
  const std::int64_t first = std::max(major_from, x_major ? box.left : box.top);
  const std::int64_t last = std::min(major_to, x_major ? box.right : box.bottom);
  for (std::int64_t major = first; major <= last; ++major) {
    std::int64_t minor = minor_from;
    if (major_span != 0) minor += ScaleRounded(major - major_from, minor_span, major_span);
    if (x_major) {
      PlotClipped(box, major, minor, color);
    } else {
      PlotClipped(box, minor, major, color);
    }
  }
}

const StrokeGlyph* StrokeGlyphFor(std::uint8_t code) {
  if (code < kStrokeFirstCode || code >= kStrokeFirstCode + kStrokeGlyphCount) return nullptr;
  return &kStrokeFontGlyphs[code - kStrokeFirstCode];
}

std::int64_t StrokeX(std::int64_t units) {
  return ScaleRounded(units, kStrokeScaleXPerSize * state.text_size, kStrokeScaleXDivisor);
}

std::int64_t StrokeY(std::int64_t units) {
  return ScaleRounded(units, kStrokeScaleYPerSize * state.text_size, kStrokeScaleYDivisor);
}

// Codes the stroked font has no glyph for draw nothing and take no room.
std::int64_t CharacterAdvance(std::uint8_t code) {
  if (state.font == kFontBitmap)
    return static_cast<std::int64_t>(kBitmapGlyphSize) * state.text_size;
  const StrokeGlyph* glyph = StrokeGlyphFor(code);
  return glyph == nullptr ? 0 : StrokeX(glyph->right - glyph->left);
}

std::int64_t TextWidth(std::string_view text) {
  std::int64_t width = 0;
  for (const char character : text) width += CharacterAdvance(static_cast<std::uint8_t>(character));
  return width;
}

// Bitmap text: from the cap line of the stroked font down to its lowest
// descender, so that a text of either font fits in the height it reports.
std::int64_t TextHeight() {
  if (state.font == kFontBitmap)
    return static_cast<std::int64_t>(kBitmapGlyphSize) * state.text_size;
  return StrokeY(kStrokeDescenderBottom - kStrokeCapTop);
}

void DrawBitmapCharacter(const ClipBox& box, std::int64_t left, std::int64_t top,
                         std::uint8_t code) {
  const std::int64_t scale = state.text_size;
  const std::int64_t extent = kBitmapGlyphSize * scale;
  if (left > box.right || top > box.bottom || left + extent <= box.left || top + extent <= box.top)
    return;
  const BitmapGlyph& glyph = kBitmapFontGlyphs[code];
  for (std::int64_t row = 0; row < extent; ++row) {
    const std::uint8_t bits = glyph[static_cast<std::size_t>(row / scale)];
    for (std::int64_t column = 0; column < extent; ++column) {
      if ((bits & (0x80u >> (column / scale))) != 0)
        PlotClipped(box, left + column, top + row, state.color);
    }
  }
}

void DrawStrokeCharacter(const ClipBox& box, std::int64_t left, std::int64_t top,
                         const StrokeGlyph& glyph) {
  bool pen_down = false;
  std::int64_t previous_x = 0;
  std::int64_t previous_y = 0;
  for (std::size_t i = 0; i < glyph.point_count; ++i) {
    const StrokePoint& point = kStrokeFontPoints[glyph.first_point + i];
    if (point.pen_up) {
      pen_down = false;
      continue;
    }
    const std::int64_t x = left + StrokeX(point.x - glyph.left);
    const std::int64_t y = top + StrokeY(point.y - kStrokeCapTop);
    if (pen_down) DrawLineAbsolute(box, previous_x, previous_y, x, y, state.color);
    previous_x = x;
    previous_y = y;
    pen_down = true;
  }
}

// Rounds toward minus infinity, so that a pixel left of or above the screen
// falls in no cell rather than in cell 0.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if (value % divisor != 0 && value < 0) --quotient;
  return quotient;
}

bool DrawsPixels(std::uint8_t code) {
  if (state.font == kFontBitmap) {
    for (const std::uint8_t bits : kBitmapFontGlyphs[code]) {
      if (bits != 0) return true;
    }
    return false;
  }
  const StrokeGlyph* glyph = StrokeGlyphFor(code);
  if (glyph == nullptr) return false;
  // A stroke needs two vertices in a row with the pen down.
  bool pen_down = false;
  for (std::size_t i = 0; i < glyph->point_count; ++i) {
    if (kStrokeFontPoints[glyph->first_point + i].pen_up) {
      pen_down = false;
    } else if (pen_down) {
      return true;
    } else {
      pen_down = true;
    }
  }
  return false;
}

bool ContinuesCopyGroup(std::string_view text, std::int64_t x, std::int64_t y) {
  const TextCopyGroup& group = copy_group;
  return group.open && group.length == text.size() &&
         std::string_view(group.text.data(), group.length) == text && group.font == state.font &&
         group.text_size == state.text_size && group.horizontal == state.horizontal &&
         std::abs(x - group.x) <= kCopyReachPx && std::abs(y - group.y) <= kCopyReachPx;
}

void StartCopyGroup(std::string_view text, std::int64_t x, std::int64_t y) {
  TextCopyGroup& group = copy_group;
  group.open = text.size() <= group.text.size();
  if (!group.open) return;
  std::copy(text.begin(), text.end(), group.text.begin());
  group.length = text.size();
  group.font = state.font;
  group.text_size = state.text_size;
  group.horizontal = state.horizontal;
  group.x = x;
  group.y = y;
  group.before = framebuffer.text_cells;
}

// The text's row is the cell row that holds the middle of its height; its
// first character goes to the cell that holds the middle of its advance, and
// each further one to the cell after the one before, so that the letters of a
// stroked text, narrower or wider than a cell, read as a word (no letter
// hiding another, no gap within a word). A middle that lies on a cell
// boundary (a half-cell position) belongs to the cell right of or below it.
// A character that sets no pixel (a blank) takes its cell but leaves what
// the cell holds, as it leaves its pixels; a character whose middle the
// viewport clips is not recorded.
void RecordText(const ClipBox& box, std::int64_t left, std::int64_t top, std::int64_t height,
                std::string_view text) {
  if (ContinuesCopyGroup(text, left, top)) {
    framebuffer.text_cells = copy_group.before;
  } else {
    StartCopyGroup(text, left, top);
  }
  const std::int64_t middle_y = top + height / 2;
  const std::int64_t row = FloorDivide(middle_y, kTextCellHeightPx);
  if (row < 0 || row >= kTextRows || middle_y < box.top || middle_y > box.bottom) return;
  std::int64_t previous_column = INT64_MIN;
  std::int64_t pen_x = left;
  for (const char character : text) {
    const auto code = static_cast<std::uint8_t>(character);
    const std::int64_t advance = CharacterAdvance(code);
    pen_x += advance;
    if (advance == 0) continue;
    const std::int64_t middle_x = pen_x - advance + advance / 2;
    const std::int64_t column = previous_column == INT64_MIN
                                    ? FloorDivide(middle_x, kTextCellWidthPx)
                                    : previous_column + 1;
    previous_column = column;
    if (DrawsPixels(code) && column >= 0 && column < kTextColumns && middle_x >= box.left &&
        middle_x <= box.right) {
      framebuffer.text_cells.At(static_cast<int>(column), static_cast<int>(row)) =
          TextCell{code, state.color};
    }
  }
}

// A bar clears the texts of the cells whose middle pixel it covers, as it
// paints over their glyphs.
void ClearTextCells(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  copy_group.open = false;
  for (int row = 0; row < kTextRows; ++row) {
    const std::int64_t middle_y = static_cast<std::int64_t>(row) * kTextCellHeightPx + 8;
    if (middle_y < top || middle_y > bottom) continue;
    for (int column = 0; column < kTextColumns; ++column) {
      const std::int64_t middle_x = static_cast<std::int64_t>(column) * kTextCellWidthPx + 4;
      if (middle_x >= left && middle_x <= right) framebuffer.text_cells.At(column, row) = {};
    }
  }
}

void ResetDrawingState() {
  state = DrawingState{};
  framebuffer.palette = kDefaultPalette;
}

void ClearTextRecord() {
  framebuffer.text_cells = TextCells{};
  copy_group.open = false;
}

}  // namespace

const BgiImage EgaVgaDriverImage{"EGAVGA", kImageDriver};
const BgiImage LittFontImage{"LITT", kImageFont};

int registerbgidriver(const BgiImage* image) {
  if (image != &EgaVgaDriverImage) {
    SetFailureReason("the graphics driver image is not the linked EGAVGA driver");
    graph_result = kGraphInvalidDriver;
    return kGraphInvalidDriver;
  }
  return kDriverVga;
}

int registerbgifont(const BgiImage* image) {
  if (image != &LittFontImage) {
    SetFailureReason("the font image is not the linked LITT font");
    graph_result = kGraphInvalidFont;
    return kGraphInvalidFont;
  }
  return kFontSmallStroked;
}

void initgraph(std::int16_t& driver, std::int16_t& mode, const char* /*path*/) {
  if (driver == kDriverDetect) {
    driver = kDriverVga;
    mode = kModeVgaHigh;
  }
  if (driver != kDriverVga) {
    SetFailureReason("only the VGA driver is available");
    graph_result = kGraphInvalidDriver;
    driver = static_cast<std::int16_t>(graph_result);
    return;
  }
  if (mode != kModeVgaHigh) {
    SetFailureReason("only the 640 x 480, 16-colour mode is available");
    graph_result = kGraphInvalidMode;
    driver = static_cast<std::int16_t>(graph_result);
    return;
  }
  if (!graphics_open) {
    std::string reason;
    if (!OpenDisplayBackend(&reason)) {
      SetFailureReason(reason.empty() ? "no display is available" : reason.c_str());
      graph_result = kGraphNotDetected;
      driver = static_cast<std::int16_t>(graph_result);
      return;
    }
    graphics_open = true;
  }
  failure_reason[0] = '\0';
  ResetDrawingState();
  framebuffer.pixels.fill(0);
  ClearTextRecord();
  MarkChanged();
  graph_result = kGraphOk;
}

int graphresult() {
  const int result = graph_result;
  graph_result = kGraphOk;
  return result;
}

void closegraph() {
  if (!graphics_open) return;
  CloseDisplayBackend();
  graphics_open = false;
}

const char* GraphStartFailureReason() { return failure_reason.data(); }

// Pixels hold palette indices of the 16-colour mode, so only the low four
// bits of a colour count.
void setcolor(int color) { state.color = static_cast<std::uint8_t>(color & 0x0F); }

int getcolor() { return state.color; }

void setfillstyle(int pattern, int color) {
  switch (pattern) {
    case kFillEmpty:
      state.fill_pattern = kPatternEmpty;
      break;
    case kFillSolid:
      state.fill_pattern = kPatternSolid;
      break;
    case kFillUser:
      state.fill_pattern = state.user_pattern;
      break;
    default:
      // The hatched styles of the full library are not provided.
      graph_result = kGraphError;
      return;
  }
  state.fill_style = pattern;
  state.fill_color = static_cast<std::uint8_t>(color & 0x0F);
}

void setfillpattern(const std::uint8_t pattern[8], int color) {
  if (pattern == nullptr) {
    graph_result = kGraphError;
    return;
  }
  std::copy(pattern, pattern + 8, state.user_pattern.begin());
  state.fill_pattern = state.user_pattern;
  state.fill_style = kFillUser;
  state.fill_color = static_cast<std::uint8_t>(color & 0x0F);
}

// The pattern is aligned to the screen, not to the bar, as a PC's pattern
// fill is: neighbouring bars continue one checkerboard.
void bar(int left, int top, int right, int bottom) {
  MarkChanged();
  const ClipBox box = CurrentClipBox();
  std::int64_t x1 = static_cast<std::int64_t>(state.viewport.left) + left;
  std::int64_t x2 = static_cast<std::int64_t>(state.viewport.left) + right;
  std::int64_t y1 = static_cast<std::int64_t>(state.viewport.top) + top;
  std::int64_t y2 = static_cast<std::int64_t>(state.viewport.top) + bottom;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, box.left);
  y1 = std::max(y1, box.top);
  x2 = std::min(x2, box.right);
  y2 = std::min(y2, box.bottom);
  ClearTextCells(x1, y1, x2, y2);
  for (std::int64_t y = y1; y <= y2; ++y) {
    const std::uint8_t bits = state.fill_pattern[static_cast<std::size_t>(y & 7)];
    std::uint8_t* row = &framebuffer.pixels[static_cast<std::size_t>(y) * kScreenWidth];
    for (std::int64_t x = x1; x <= x2; ++x) {
      row[x] = (bits & (0x80u >> (x & 7))) != 0 ? state.fill_color : 0;
    }
  }
}

void line(int x1, int y1, int x2, int y2) {
  MarkChanged();
  copy_group.open = false;
  const std::int64_t left = state.viewport.left;
  const std::int64_t top = state.viewport.top;
  DrawLineAbsolute(CurrentClipBox(), left + x1, top + y1, left + x2, top + y2, state.color);
}

// Only horizontal text is provided; a vertical direction is refused.
void settextstyle(int font, int direction, int size) {
  if (font != kFontBitmap && font != kFontSmallStroked) {
    graph_result = kGraphFontNotFound;
    return;
  }
  if (direction != 0) {
    graph_result = kGraphError;
    return;
  }
  state.font = font;
  state.text_size = std::clamp(size, 1, kMaxTextSize);
}

void settextjustify(int horizontal, int vertical) {
  if (horizontal < kJustifyLeft || horizontal > kJustifyRight || vertical < kJustifyBottom ||
      vertical > kJustifyTop) {
    graph_result = kGraphError;
    return;
  }
  state.horizontal = horizontal;
  state.vertical = vertical;
}

void outtextxy(int x, int y, std::string_view text) {
  MarkChanged();
  const ClipBox box = CurrentClipBox();
  const std::int64_t width = TextWidth(text);
  const std::int64_t height = TextHeight();
  std::int64_t pen_x = static_cast<std::int64_t>(state.viewport.left) + x;
  std::int64_t top = static_cast<std::int64_t>(state.viewport.top) + y;
  if (state.horizontal == kJustifyCentre) pen_x -= width / 2;
  if (state.horizontal == kJustifyRight) pen_x -= width;
  if (state.vertical == kJustifyCentre) top -= height / 2;
  if (state.vertical == kJustifyBottom) top -= height;
  RecordText(box, pen_x, top, height, text);
  for (const char character : text) {
    const auto code = static_cast<std::uint8_t>(character);
    if (state.font == kFontBitmap) {
      DrawBitmapCharacter(box, pen_x, top, code);
    } else if (const StrokeGlyph* glyph = StrokeGlyphFor(code)) {
      DrawStrokeCharacter(box, pen_x, top, *glyph);
    }
    pen_x += CharacterAdvance(code);
  }
}

int textwidth(std::string_view text) {
  return static_cast<int>(std::min<std::int64_t>(TextWidth(text), INT32_MAX));
}

int textheight(std::string_view /*text*/) { return static_cast<int>(TextHeight()); }

// A viewport that is not a rectangle on the screen is refused and the old one
// stays, as the library has always done.
void setviewport(int left, int top, int right, int bottom, int clip) {
  if (left < 0 || top < 0 || right >= kScreenWidth || bottom >= kScreenHeight || left > right ||
      top > bottom) {
    graph_result = kGraphError;
    return;
  }
  state.viewport = Viewport{left, top, right, bottom, clip != 0};
}

// Components are 6-bit intensities; higher bits are not part of the value.
void setrgbpalette(int index, int red, int green, int blue) {
  if (index < 0 || index >= static_cast<int>(framebuffer.palette.size())) {
    graph_result = kGraphError;
    return;
  }
  framebuffer.palette[static_cast<std::size_t>(index)] =
      RgbTriple{static_cast<std::uint8_t>(red & 0x3F), static_cast<std::uint8_t>(green & 0x3F),
                static_cast<std::uint8_t>(blue & 0x3F)};
  MarkChanged();
}

const Framebuffer& CurrentFramebuffer() { return framebuffer; }

void ResetGraphicsForTest() {
  ResetDrawingState();
  framebuffer.pixels.fill(0);
  ClearTextRecord();
  TakeFramebufferChanged();
  graphics_open = false;
  graph_result = kGraphOk;
  failure_reason[0] = '\0';
}

}  // namespace quibex
