// The answer of a build without a back end: it says so, and graphics start
// reports it as the reason no display could open.
#include "platform/display_backends.h"

namespace quibex {

#ifndef QUIBEX_WITH_SDL
DisplayOpenResult OpenWindowDisplay() {
  return {nullptr, "this build of quibex has no window back end"};
}
#endif

#ifndef QUIBEX_WITH_TERMINAL
DisplayOpenResult OpenTerminalDisplay() {
  return {nullptr, "this build of quibex has no terminal back end"};
}
#endif

}  // namespace quibex
