// The interactive benchmark. It reads no command-line argument. The display
// back ends of this build go to the platform, which picks one when graphics
// start.
#include "app/program.h"
#include "platform/linux_platform.h"
#ifdef QUIBEX_WITH_SDL
#include "platform/sdl/sdl_display.h"
#endif
#ifdef QUIBEX_WITH_TERMINAL
#include "platform/terminal/terminal_display.h"
#endif

int main() {
  quibex::DisplayFactories factories;
#ifdef QUIBEX_WITH_SDL
  factories.open_window = quibex::OpenSdlDisplay;
#endif
#ifdef QUIBEX_WITH_TERMINAL
  factories.open_terminal = quibex::OpenTerminalDisplay;
#endif
  quibex::LinuxPlatform platform(std::move(factories));
  quibex::InstallPlatform(&platform);
  return quibex::RunQuibex();
}
