// The terminal back end: the 640 x 480 screen shown as 80 x 30 character
// cells in a text terminal (a console, or over SSH), keys read from its raw
// input, the tone as its bell.
#pragma once

#include "platform/platform.h"

namespace quibex {

// Opens the terminal on standard input and output: raw mode, the alternate
// screen, no cursor. Fails with one line when they are not a terminal or
// the terminal's type is unknown or cannot place its cursor. A terminal
// smaller than 80 x 30 opens and shows a request to enlarge it.
DisplayOpenResult OpenTerminalDisplay(Platform& platform);

}  // namespace quibex
