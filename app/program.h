// The interactive program: start-up, the menu loop, the runs and shutdown.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/catalogue.h"

namespace quibex {

// Runs the program on the installed platform and returns its exit code.
int RunQuibex();
// The program as started with these arguments (argv without the program's
// name): none runs it; a lone --help or --version writes its text to
// standard output and returns 0 without starting graphics; anything else is
// one line on standard error and 2.
int RunQuibexCommand(std::span<const char* const> arguments);
// Waits for menu keys and starts runs until Escape, in the menu or found by a
// kernel after its loop.
void MenuLoop();
// One run: palette, results panel, run label, the run's kernels while no
// abort is requested, then score and results file if none was; the viewport
// and palette are restored in every case.
void RunBenchmark(RunMode mode, bool& AbortRequested);

// The three lines of the exit banner.
inline constexpr std::array<std::string_view, 3> kBannerLines = {
    "Quibex 3.1 processor benchmark",
    "    Questions and reports: the Quibex project's issue tracker",
    "Free software under the MIT licence; see the LICENSE file.",
};

// Puts the program-wide state back to program start (BenchState zero, the
// generator's seed 0), for tests that start the program more than once.
void ResetProgramStateForTest();

}  // namespace quibex
