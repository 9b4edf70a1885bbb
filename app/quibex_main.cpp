// The interactive benchmark. Its command line holds nothing, or --help or
// --version. The display back ends of this build go to the platform, which
// picks one when graphics start.
#include "app/program.h"
#include "platform/linux_platform.h"
#ifdef QUIBEX_WITH_SDL
#include "platform/sdl/sdl_display.h"
#endif
#ifdef QUIBEX_WITH_TERMINAL
#include "platform/terminal/terminal_display.h"
#endif

#include <span>

int main(int argc, char** argv) {
  quibex::DisplayFactories factories;
#ifdef QUIBEX_WITH_SDL
  factories.open_window = quibex::OpenSdlDisplay;
#endif
#ifdef QUIBEX_WITH_TERMINAL
  factories.open_terminal = quibex::OpenTerminalDisplay;
#endif
  quibex::LinuxPlatform platform(std::move(factories));
  quibex::InstallPlatform(&platform);
  return quibex::RunQuibexCommand(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
}
