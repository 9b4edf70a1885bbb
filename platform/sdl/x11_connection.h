// What the window needs of SDL's X11 connection, kept apart so that Xlib's
// macros (KeyPress, Status, None, ...) stay out of the other files.
#pragma once

#include <SDL.h>

namespace quibex {

// Called once when the connection to the X server breaks.
using DisplayLostHandler = void (*)(void* context);

// For a window on X11: the connection's descriptor, which becomes readable
// when events arrive, and a handler for a server that goes away, which
// replaces Xlib's default of printing several lines and exiting. Xlib calls
// made after the loss return without effect. -1 for other video drivers.
int WatchX11Connection(SDL_Window* window, DisplayLostHandler on_lost, void* context);

}  // namespace quibex
