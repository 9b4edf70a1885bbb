// Switching the graphics mode on and off, and the palette states.
#pragma once

#include <cstdint>

#include "platform/framebuffer.h"

namespace quibex {

inline constexpr RgbTriple RgbBlack{0, 0, 0};
inline constexpr RgbTriple RgbDimGrey{25, 25, 25};
inline constexpr RgbTriple RgbWellGrey{38, 38, 38};
inline constexpr RgbTriple RgbAccent{8, 0, 28};

// Switches the 640 x 480, 16-colour mode on. When no display can start it
// writes one line on standard error saying why and ends the program with
// exit code 1.
void StartGraphics();
void StopGraphics();
void SetPaletteEntry(std::uint8_t index, RgbTriple colour);
// Start-up: entries 1 to 5.
void LoadPaletteNormal();
// A run: entries 2 and 3 grey, which dims the menu bar's run keys.
void SwitchToPaletteRunning();
// End of a run: entries 2 and 3 back.
void SwitchToPaletteNormal();

}  // namespace quibex
