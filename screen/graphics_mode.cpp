// Switching the graphics mode on and off, and the two palette states. The
// menu bar's run keys and their labels are the only things drawn in colours
// 2 and 3, so greying those two entries dims exactly them, on the pixels
// already drawn, without redrawing anything.
#include "screen/graphics_mode.h"

#include <ostream>

#include "platform/graphics/graph.h"
#include "platform/platform.h"
#include "platform/services.h"

namespace quibex {

namespace {

// Handed by reference to initgraph, which may write them back.
std::int16_t DriverNumber = 0;
std::int16_t ModeNumber = 0;

// A benchmark that cannot show its screen must not look as if it had run:
// one line on standard error saying why, and a failing exit code. Whatever
// part of a display did open is closed first, so the line reaches the
// terminal as it was.
[[noreturn]] void StopOnGraphicsFailure() {
  CloseDisplayBackend();
  const char* reason = GraphStartFailureReason();
  std::ostream& error_console = CurrentPlatform().ErrorConsole();
  error_console << "quibex: cannot start graphics: "
                << (reason != nullptr && reason[0] != '\0' ? reason : "no reason given") << '\n';
  error_console.flush();
  ExitProgram(1);
}

}  // namespace

void StartGraphics() {
  ModeNumber = kModeVgaHigh;
  DriverNumber = kDriverVga;
  if (registerbgidriver(&EgaVgaDriverImage) < 0) StopOnGraphicsFailure();
  if (registerbgifont(&LittFontImage) < 0) StopOnGraphicsFailure();
  initgraph(DriverNumber, ModeNumber, "");
  if (graphresult() != kGraphOk) StopOnGraphicsFailure();
}

void StopGraphics() { closegraph(); }

void SetPaletteEntry(std::uint8_t index, RgbTriple colour) {
  setrgbpalette(index, colour.red, colour.green, colour.blue);
}

void LoadPaletteNormal() {
  SetPaletteEntry(1, RgbAccent);
  SetPaletteEntry(2, RgbAccent);
  SetPaletteEntry(3, RgbBlack);
  SetPaletteEntry(4, RgbWellGrey);
  SetPaletteEntry(5, RgbDimGrey);
}

void SwitchToPaletteRunning() {
  SetPaletteEntry(2, RgbDimGrey);
  SetPaletteEntry(3, RgbDimGrey);
}

void SwitchToPaletteNormal() {
  SetPaletteEntry(2, RgbAccent);
  SetPaletteEntry(3, RgbBlack);
}

}  // namespace quibex
