// The interactive program: start-up, the menu loop, the runs and shutdown.
#pragma once

namespace quibex {

// Runs the program on the installed platform and returns its exit code.
int RunQuibex();
void MenuLoop();

}  // namespace quibex
