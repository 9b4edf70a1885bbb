// The SDL2 window back end: a window titled "Quibex" showing the framebuffer
// at the largest whole-number scale that fits the desktop, the keys of a PC
// keyboard, and the tone through SDL audio.
#pragma once

#include "platform/platform.h"

namespace quibex {

// Opens the window, or says in one line why it cannot. SDL starts its threads
// here, under the masked x87 control word; SIGINT becomes a quit request
// while the window is open.
DisplayOpenResult OpenSdlDisplay(Platform& platform);

}  // namespace quibex
