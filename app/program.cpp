// Start-up, the menu loop, the three runs and shutdown.
#include "app/program.h"

#include "app/kernel_frame.h"
#include "core/bench_state.h"
#include "core/scores.h"
#include "kernels/generator.h"
#include "platform/graphics/graph.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "screen/cell_grid.h"
#include "screen/graphics_mode.h"
#include "screen/screens.h"
#include "util/clock_keys.h"
#include "util/results_file.h"

namespace quibex {

namespace {

void WriteBanner() {
  BrightText();
  for (std::string_view line : kBannerLines) {
    WriteConsoleText(line);
    WriteConsoleLine();
  }
  NormalText();
  // Results files that could not be written are told here, and only here.
  for (std::size_t i = 0; i < FileFailureCount(); ++i) {
    const FileFailure& failure = FileFailureAt(i);
    WriteConsoleText("Results file ");
    WriteConsoleText(failure.name.view());
    WriteConsoleText(" was not written: ");
    WriteConsoleText(failure.reason.view());
    WriteConsoleLine();
  }
}

}  // namespace

void RunBenchmark(RunMode mode, bool& AbortRequested) {
  BenchState.RunMode = mode;
  SwitchToPaletteRunning();
  SetResultsViewport();
  DrawResultsPanel();
  setcolor(0);
  DrawEngravedText(Cell(5), Cell(17), 1, RunLabel(mode));

  bool first = true;
  for (const TestEntry& test : kTestCatalogue) {
    if (!TestInRun(test.kind, mode)) continue;
    if (!first && AbortRequested) break;
    first = false;
    RunKernel(test.kind, AbortRequested);
  }

  if (!AbortRequested) {
    BenchState.ScoreText = ScoreTextOf(mode, BenchState.Elapsed);
    // The colour is 1: the run's first kernel set it and the primitives keep it.
    DrawEmbossedText(Cell(35), Cell(17), 1, BenchState.ScoreText.view());
    WriteResultsFile();
  }

  SetFullScreenViewport();
  SwitchToPaletteNormal();
}

void MenuLoop() {
  BenchState.FileCounter = 0;
  bool AbortRequested = false;
  do {
    FlushKeys();
    std::uint8_t character = 0;
    for (;;) {
      character = ReadConsoleKey();
      if (character == 0 || character == kKeyEscape) break;
      ErrorTone();
    }
    if (character == kKeyEscape) {
      AbortRequested = true;
      continue;
    }
    switch (ReadConsoleKey()) {
      case kScanAltV:
        ShowBuildTag();
        break;
      case kScanF1:
        if (BenchState.FpuPresent) {
          RunBenchmark(RunMode::FullRun, AbortRequested);
        } else {
          ErrorTone();
        }
        break;
      case kScanF2:
        RunBenchmark(RunMode::CpuMix, AbortRequested);
        break;
      case kScanF3:
        if (BenchState.FpuPresent) {
          RunBenchmark(RunMode::FpuMix, AbortRequested);
        } else {
          ErrorTone();
        }
        break;
      default:
        ErrorTone();
        break;
    }
  } while (!AbortRequested);
}

int RunQuibex() {
  // The runtime has started with the platform: control word, fault handler.
  // Break checking needs nothing here: the back ends deliver Ctrl+C and
  // Ctrl+Break as the character 3 and never end the program for them.
  StartGraphics();
  LoadPaletteNormal();
  BenchState.FpuPresent = FpuIndicator() != 0;
  DrawTitleScreen();
  MenuLoop();
  StopGraphics();
  WriteBanner();
  return 0;
}

void ResetProgramStateForTest() {
  BenchState = BenchStateRecord{};
  RandomSeed = 0;
}

}  // namespace quibex
