// Start-up, the menu loop, the three runs and shutdown.
#include "app/program.h"

#include <array>
#include <charconv>
#include <ostream>
#include <string_view>

#include "app/kernel_frame.h"
#include "core/bench_state.h"
#include "core/scores.h"
#include "kernels/generator.h"
#include "platform/display_choice.h"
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
  // So are the kernels that showed "not run": their loops did not do their
  // passes.
  for (const LoopMiscount& miscount : LoopMiscounts()) {
    std::array<char, 12> asked{};
    std::array<char, 12> counted{};
    const char* asked_end =
        std::to_chars(asked.data(), asked.data() + asked.size(), miscount.passes_asked).ptr;
    const char* counted_end =
        std::to_chars(counted.data(), counted.data() + counted.size(), miscount.passes_counted).ptr;
    WriteConsoleText(Catalogue(miscount.kind).name);
    WriteConsoleText(" was not run: the timed loop counted ");
    WriteConsoleText(std::string_view(counted.data(), counted_end));
    WriteConsoleText(miscount.passes_counted == 1 ? " pass of the " : " passes of the ");
    WriteConsoleText(std::string_view(asked.data(), asked_end));
    WriteConsoleText(" asked");
    WriteConsoleLine();
  }
}

// Words filled into lines of at most 76 characters.
void WriteFilled(std::ostream& out, std::string_view text) {
  constexpr std::size_t kWidth = 76;
  std::size_t line_length = 0;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    if (line_length > 0 && line_length + 1 + word.size() > kWidth) {
      out << '\n';
      line_length = 0;
    }
    if (line_length > 0) {
      out << ' ';
      ++line_length;
    }
    out << word;
    line_length += word.size();
  }
  out << '\n';
}

void WriteHelp(std::ostream& out) {
  out << "Usage: quibex [--help | --version]\n"
         "\n"
         "Quibex, an interactive processor benchmark. In its menu F1 runs all six\n"
         "tests, F2 the CPU-Mix (integer and string tests), F3 the FPU-Mix (the x87\n"
         "tests); Alt+V shows the build tag and Escape quits. Each completed run\n"
         "writes its result sheet into quibex01.res, quibex02.res, ... in the\n"
         "current directory.\n"
         "\n"
         "Display: a window where DISPLAY or WAYLAND_DISPLAY names a graphical\n"
         "display, else the terminal when standard input and output are terminals;\n"
         "a window that cannot open falls back to the terminal. QUIBEX_DISPLAY=window\n"
         "or QUIBEX_DISPLAY=terminal insists on one, with no fallback.\n";
  WriteFilled(out, CurrentPlatform().DescribeDisplayChoice());
  out << "\n"
         "With 87=N in the environment Quibex behaves as on a machine without a\n"
         "floating-point unit. For scripted measurements use quibex-bench.\n"
         "\n"
         "Options:\n"
         "  --help     this text\n"
         "  --version  the version and build tag\n";
}

}  // namespace

int RunQuibexCommand(std::span<const char* const> arguments) {
  if (arguments.empty()) return RunQuibex();
  const std::string_view first = arguments[0] != nullptr ? arguments[0] : "";
  if (arguments.size() == 1 && first == "--help") {
    WriteHelp(CurrentPlatform().Console());
    return 0;
  }
  if (arguments.size() == 1 && first == "--version") {
    CurrentPlatform().Console() << "quibex " << QUIBEX_VERSION << " (build " << BuildTag << ")\n";
    return 0;
  }
  const std::string_view unexpected =
      first == "--help" || first == "--version" ? std::string_view(arguments[1]) : first;
  CurrentPlatform().ErrorConsole() << "quibex: unexpected argument \"" << Printable(unexpected)
                                   << "\"; quibex takes --help or --version alone\n";
  return 2;
}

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
  ForgetLoopMiscounts();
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
  ForgetLoopMiscounts();
}

}  // namespace quibex
