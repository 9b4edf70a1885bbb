// Which display back end opens, from the environment and the terminals as the
// platform reports them, over the factories of the build:
//   - QUIBEX_DISPLAY=window or =terminal opens that one, with no fallback; an
//     empty value counts as unset, any other value is refused.
//   - Otherwise a window when a graphical display is available (DISPLAY or
//     WAYLAND_DISPLAY set and not empty). A window that does not open falls
//     back to the terminal when there is one, unless a quit was requested
//     meanwhile.
//   - Otherwise the terminal when standard input and output are terminals.
// Every failure is one line saying why; after a fallback that failed too, it
// names why the window failed first. The same choice, in words, is what
// quibex --help tells.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quibex {

inline constexpr const char* kNoWindowBackEnd = "this build of quibex has no window back end";
inline constexpr const char* kNoTerminalBackEnd = "this build of quibex has no terminal back end";

enum class DisplayKind { None, Window, Terminal };

// What OpenChosenDisplay tries, in order, and why: decided from the
// environment alone, opening nothing.
struct DisplayPlan {
  DisplayKind first = DisplayKind::None;
  bool terminal_if_window_fails = false;
  // Asked for by QUIBEX_DISPLAY, so without fallback.
  bool forced = false;
  // For DisplayKind::None the one-line failure; otherwise why this display,
  // as a clause ("DISPLAY is set to \":0\"").
  std::string reason;
};

DisplayPlan PlanDisplay(Platform& platform);
DisplayOpenResult OpenChosenDisplay(Platform& platform, const DisplayFactories& factories);
// The plan as a sentence for --help, with what the build lacks for it.
std::string DescribeDisplayChoice(Platform& platform, const DisplayFactories& factories);

// A variable of the environment that is set and not empty.
bool IsSetAndNotEmpty(const char* value);
// A value from the environment as it may appear in a one-line reason:
// control characters shown as '?', cut after 40 characters with "...".
std::string Printable(std::string_view value);

}  // namespace quibex
