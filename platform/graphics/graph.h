// The graphics library: the BGI operations the screens use, implemented in
// software over one 640 x 480 framebuffer of palette indices. Coordinates are
// pixels relative to the current viewport, clipped to it; colours are palette
// indices. Drawing marks the framebuffer changed; the services present it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framebuffer.h"

namespace quibex {

// The linked driver and small stroked font images, registered from memory.
struct BgiImage;
extern const BgiImage EgaVgaDriverImage;  // "EGAVGA"
extern const BgiImage LittFontImage;      // "LITT"

inline constexpr std::int16_t kDriverVga = 9;
inline constexpr std::int16_t kModeVgaHigh = 2;  // 640 x 480, 16 colours
inline constexpr int kGraphOk = 0;

// 0 or more on success, negative for an image that is not one of ours.
int registerbgidriver(const BgiImage* image);
int registerbgifont(const BgiImage* image);
// Opens the display back end and switches the mode on: screen cleared,
// full-screen viewport, default 16-colour palette, colour 15, solid fill in
// colour 15, font 0 size 1, left/top justification. graphresult tells.
void initgraph(std::int16_t& driver, std::int16_t& mode, const char* path);
// The code of the last error, as the library keeps it: reading it resets it
// to 0, so it tells about what happened since the previous call.
int graphresult();
void closegraph();
// Why graphics could not start (an image not registered, or no display
// back end), as one line for standard error; "" while nothing failed.
const char* GraphStartFailureReason();

void setcolor(int color);
int getcolor();
// Pattern 1 is solid; it is the only style number the system passes.
void setfillstyle(int pattern, int color);
// Eight rows from the top, bit 7 the leftmost pixel; 1 bits in the colour,
// 0 bits in colour 0 (opaque).
void setfillpattern(const std::uint8_t pattern[8], int color);
// Filled with the current fill, both corners included, no outline.
void bar(int left, int top, int right, int bottom);
// 1 pixel wide in the current colour, both ends included.
void line(int x1, int y1, int x2, int y2);
// Font 0: the 8 x 8 bitmap font; font 2: the small stroked font.
void settextstyle(int font, int direction, int size);
// horizontal 0 left, 1 centre; vertical 2 top.
void settextjustify(int horizontal, int vertical);
void outtextxy(int x, int y, std::string_view text);
// The size in pixels that outtextxy gives the text in the current style: the
// sum of the character advances across, the font's height down.
int textwidth(std::string_view text);
int textheight(std::string_view text);
void setviewport(int left, int top, int right, int bottom, int clip);
// Entry changes at once, on pixels already drawn too.
void setrgbpalette(int index, int red, int green, int blue);

// The framebuffer as drawn so far, for the PNG writer and tests.
const Framebuffer& CurrentFramebuffer();
// Puts the library back in its state before initgraph, for tests that start
// the program more than once in one process.
void ResetGraphicsForTest();

}  // namespace quibex
