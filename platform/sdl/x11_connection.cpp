#include "platform/sdl/x11_connection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csetjmp>

namespace quibex {

namespace {

struct LostHandler {
  DisplayLostHandler handler = nullptr;
  void* context = nullptr;
};
LostHandler lost_handler;
// Where RunAgainstX resumes when the connection breaks inside its work.
std::jmp_buf* abandon_work = nullptr;

// Xlib's default prints a multi-line notice; the exit handler below speaks
// for the program instead.
int IgnoreIoError(Display*) { return 0; }

// Returning would leave Xlib to carry on with a broken connection, which
// some of its calls do by waiting for ever; the work that met the break is
// left instead. Only C frames of SDL and Xlib lie in between.
void OnConnectionBroken(Display*, void*) {
  const LostHandler handler = lost_handler;
  lost_handler = {};
  if (handler.handler != nullptr) handler.handler(handler.context);
  if (abandon_work != nullptr) std::longjmp(*abandon_work, 1);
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
  XSetIOErrorExitHandler(display, OnConnectionBroken, nullptr);
  return ConnectionNumber(display);
}

bool RunAgainstX(void (*work)(void* context), void* context) {
  std::jmp_buf here;
  std::jmp_buf* const outer = abandon_work;
  if (setjmp(here) != 0) {
    abandon_work = outer;
    return false;
  }
  abandon_work = &here;
  work(context);
  abandon_work = outer;
  return true;
}

bool X11EventsWaiting(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  return XEventsQueued(info.info.x11.display, QueuedAlready) > 0;
}

}  // namespace quibex
