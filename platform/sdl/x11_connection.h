// What the window needs of SDL's X11 connection, kept apart so that Xlib's
// macros (KeyPress, Status, None, ...) stay out of the other files.
#pragma once

#include <SDL.h>

namespace quibex {

// Called once when the connection to the X server breaks.
using DisplayLostHandler = void (*)(void* context);

// For a window on X11: the connection's descriptor, which becomes readable
// when events arrive, and a handler for a server that goes away, which
// replaces Xlib's default of printing several lines and exiting. -1 for
// other video drivers.
int WatchX11Connection(SDL_Window* window, DisplayLostHandler on_lost, void* context);

// Runs a piece of SDL work that may talk to the X server. Should the
// connection break meanwhile, some Xlib calls would wait for ever for an
// event that cannot come (SDL waits for the unmap of a window it destroys);
// the work is then abandoned where it stands and this returns false. The
// work must own nothing that needs destroying, and after a false nothing
// may touch SDL's video again.
bool RunAgainstX(void (*work)(void* context), void* context);

// True when Xlib holds events already read from the connection that SDL has
// not taken yet: a repaint ends in XSync, which reads whatever has arrived,
// and the descriptor then no longer shows it. Talks to no server.
bool X11EventsWaiting(SDL_Window* window);

}  // namespace quibex
