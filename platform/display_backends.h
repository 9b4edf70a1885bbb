// The display back ends of the real programs, each in its own folder so that
// only platform/sdl/ sees SDL and only platform/terminal/ sees ncurses.
#pragma once

#include "platform/platform.h"

namespace quibex {

// An SDL2 window showing the framebuffer scaled up, with keys and sound.
DisplayOpenResult OpenWindowDisplay();
// The framebuffer drawn with block characters in a terminal, keys read raw.
DisplayOpenResult OpenTerminalDisplay();

}  // namespace quibex
