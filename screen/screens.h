// The title screen with its about box, notice box and menu bar, and the
// results panel of a run.
#pragma once

#include "core/build_tag.h"
#include "screen/cell_grid.h"

namespace quibex {

// The results panel's viewport, cells (17, 6)-(64, 25).
void SetResultsViewport();
void SetFullScreenViewport();

// Draws the whole screen, holds the about box for 3000 ms, draws the notice
// box when no floating-point unit is present, then the menu bar. Returns
// with the full-screen viewport and colour 0 current.
void DrawTitleScreen();
// Draws the about box, waits 3000 ms, and erases it with the desktop.
void ShowAboutBox();
// The two halves of ShowAboutBox around its wait: the box in its own
// viewport, and the erasure that ends with the whole screen's viewport.
void DrawAboutBox();
void EraseAboutBox();
// Draws the panel for BenchState's run mode, dims the labels of the tests
// outside the run, and stores and shows the date and time texts. Returns
// with the results viewport and colour 1 current.
void DrawResultsPanel();
// The build tag on the menu bar for one second (Alt+V).
void ShowBuildTag();

}  // namespace quibex
