#include "platform/sdl/x11_connection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace quibex {

namespace {

struct LostHandler {
  DisplayLostHandler handler = nullptr;
  void* context = nullptr;
};
LostHandler lost_handler;

// Xlib's default prints a multi-line notice; the exit handler below speaks
// for the program instead.
int IgnoreIoError(Display*) { return 0; }

void OnConnectionBroken(Display*, void*) {
  const LostHandler handler = lost_handler;
  lost_handler = {};
  if (handler.handler != nullptr) handler.handler(handler.context);
}

}  // namespace

int WatchX11Connection(SDL_Window* window, DisplayLostHandler on_lost, void* context) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return -1;
  }
  Display* display = info.info.x11.display;
  lost_handler = {on_lost, context};
  XSetIOErrorHandler(IgnoreIoError);
  // Returning from this handler, instead of exiting, leaves the connection
  // marked broken: later Xlib calls on it do nothing.
  XSetIOErrorExitHandler(display, OnConnectionBroken, nullptr);
  return ConnectionNumber(display);
}

}  // namespace quibex
