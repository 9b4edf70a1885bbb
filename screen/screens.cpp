// The title screen with its about box, notice box and menu bar, and the
// results panel of a run. Each screen is a fixed sequence of cell-grid
// primitives; a text's colour is set just before it unless the text is meant
// to take the colour of the one before.
#include "screen/screens.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bench_state.h"
#include "core/catalogue.h"
#include "platform/graphics/graph.h"
#include "platform/services.h"
#include "util/clock_keys.h"

namespace quibex {

namespace {

constexpr std::uint8_t kColourLabel = 0;
constexpr std::uint8_t kColourAccent = 1;
constexpr std::uint8_t kColourRunKey = 2;
constexpr std::uint8_t kColourRunLabel = 3;
constexpr std::uint8_t kColourWell = 4;
constexpr std::uint8_t kColourDimmed = 5;
constexpr std::uint8_t kColourPanelFace = 7;

constexpr TextStyleCode kBitmapLeft = 0;
constexpr TextStyleCode kStrokedCentred = 2;

// The title line's credit starts at column 2 and must end well before the
// name at column 38.
constexpr std::string_view kTitleCredit = "A processor benchmark";
static_assert(2 + kTitleCredit.size() <= 37);

// The about box centres its credit lines on column 19.5 of its viewport:
// a line of n characters starts at 19.5 - n/2.
constexpr double CentredColumn(std::string_view text) {
  return 19.5 - static_cast<double>(text.size()) / 2.0;
}
struct AboutLine {
  std::string_view text;
  CellCoord column;
  CellCoord row;
};
constexpr AboutLine Credit(std::string_view text, double row) {
  return {text, Cell(CentredColumn(text)), Cell(row)};
}
// clang-format off
constexpr auto kAboutCredits = std::to_array<AboutLine>({
  Credit("Six kernels, one score",       7),
  Credit("Written by",                   9),
  Credit("the Quibex developers.",      10),
  Credit("Free software, MIT licence.", 12),
});
// clang-format on
static_assert(kAboutCredits.size() == 4, "the about box's four credit lines");
// Every line stays inside the box's bevels, columns 2 to 36 of its viewport.
constexpr bool AboutLinesFit() {
  for (const AboutLine& line : kAboutCredits) {
    if (CentredColumn(line.text) < 2.0 || line.text.size() > 35) return false;
  }
  return true;
}
static_assert(AboutLinesFit());

// One text of the menu bar on row 30. A colour of kKeepColour draws the text
// in the colour of the one before it.
constexpr int kKeepColour = -1;
struct MenuBarEntry {
  CellCoord column;
  std::string_view text;
  int colour_with_fpu;
  int colour_without_fpu;
};
// clang-format off
constexpr auto kMenuBar = std::to_array<MenuBarEntry>({
  {Cell(2),  "F1",                       kColourRunKey,   kColourDimmed},
  {Cell(5),  RunLabel(RunMode::FullRun), kColourRunLabel, kKeepColour},
  {Cell(13), "F2",                       kColourRunKey,   kColourRunKey},
  {Cell(16), RunLabel(RunMode::CpuMix),  kColourRunLabel, kColourRunLabel},
  {Cell(25), "F3",                       kColourRunKey,   kColourDimmed},
  {Cell(28), RunLabel(RunMode::FpuMix),  kColourRunLabel, kKeepColour},
  {Cell(37), "Esc",                      kColourAccent,   kColourAccent},
  {Cell(41), "Quit",                     kColourLabel,    kColourLabel},
});
// clang-format on
static_assert(kMenuBar.size() == 8, "four keys and their labels");

// The label column of the results panel and the rows it dims: colour 5 is
// set before the first label of each group that lies outside the run.
constexpr CellCoord kLabelColumn = Cell(5);

void DrawNoticeBox() {
  DrawRaisedPanel(Cell(23), Cell(10.5), Cell(58), Cell(20.5));
  DrawSunkenWell(Cell(27), Cell(12.5), Cell(54), Cell(13.5), kColourWell, PatternSolid);
  setcolor(kColourAccent);
  DrawEmbossedText(Cell(41.5), Cell(12.5), kStrokedCentred, "Notice");
  setcolor(kColourLabel);
  DrawEngravedText(Cell(29.5), Cell(16.5), kBitmapLeft, "Quibex requires numeric");
  DrawEngravedText(Cell(27), Cell(17.5), kBitmapLeft, "co-processor to run FPU-Mix.");
  DrawEngravedText(Cell(29.5), Cell(18.5), kBitmapLeft, "Type ");
  setcolor(kColourAccent);
  DrawEngravedText(Cell(34.5), Cell(18.5), kBitmapLeft, "F2 ");
  setcolor(kColourLabel);
  DrawEngravedText(Cell(37.5), Cell(18.5), kBitmapLeft, "to run CPU-Mix.");
}

void DrawMenuBar() {
  for (const MenuBarEntry& entry : kMenuBar) {
    const int colour = BenchState.FpuPresent ? entry.colour_with_fpu : entry.colour_without_fpu;
    if (colour != kKeepColour) setcolor(colour);
    DrawEngravedText(entry.column, Cell(30), kBitmapLeft, entry.text);
  }
}

}  // namespace

void SetResultsViewport() { SetCellViewport(Cell(17), Cell(6), Cell(64), Cell(25)); }

void SetFullScreenViewport() { SetCellViewport(Cell(1), Cell(1), Cell(80), Cell(30)); }

void DrawTitleScreen() {
  DrawRaisedPanel(Cell(1), Cell(1), Cell(80), Cell(30));
  DrawSunkenWell(Cell(2), Cell(2), Cell(79), Cell(29), kColourAccent, PatternChecker);
  setcolor(kColourLabel);
  DrawEngravedText(Cell(2), Cell(1), kBitmapLeft, kTitleCredit);
  setcolor(kColourAccent);
  DrawEngravedText(Cell(38), Cell(1), kBitmapLeft, "Quibex");
  setcolor(kColourLabel);
  DrawEngravedText(Cell(69), Cell(1), kBitmapLeft, "Version 3.1");
  ShowAboutBox();
  if (!BenchState.FpuPresent) DrawNoticeBox();
  DrawMenuBar();
}

void DrawAboutBox() {
  SetCellViewport(Cell(22.5), Cell(9), Cell(58.5), Cell(22));
  DrawRaisedPanel(Cell(1), Cell(1), Cell(37), Cell(14));
  DrawSunkenWell(Cell(5), Cell(3), Cell(33), Cell(4), kColourWell, PatternSolid);
  setcolor(kColourAccent);
  DrawEmbossedText(Cell(19.5), Cell(3), kStrokedCentred, "Quibex 3.1");
  setcolor(kColourLabel);
  for (const AboutLine& line : kAboutCredits) {
    DrawEngravedText(line.column, line.row, kBitmapLeft, line.text);
  }
}

void EraseAboutBox() {
  FillCellArea(Cell(1), Cell(1), Cell(37), Cell(14), kColourAccent, PatternChecker);
  SetFullScreenViewport();
}

void ShowAboutBox() {
  DrawAboutBox();
  // Keys are not read meanwhile; the menu discards them when it starts.
  WaitMilliseconds(3000);
  EraseAboutBox();
}

void DrawResultsPanel() {
  DrawRaisedPanel(Cell(1), Cell(1), Cell(48), Cell(20));
  DrawSunkenWell(Cell(5), Cell(3), Cell(44), Cell(4), kColourWell, PatternSolid);
  DrawSunkenWell(Cell(34), Cell(7), Cell(44), Cell(8), kColourWell, PatternSolid);
  DrawSunkenWell(Cell(34), Cell(10), Cell(44), Cell(15), kColourWell, PatternSolid);
  DrawSunkenWell(Cell(34), Cell(17), Cell(44), Cell(18), kColourWell, PatternSolid);

  setcolor(kColourLabel);
  DrawEngravedText(kLabelColumn, Cell(7), kBitmapLeft, "Date");
  DrawEngravedText(kLabelColumn, Cell(8), kBitmapLeft, "Time");
  // The integer and string tests keep the label colour unless the run
  // leaves them out; the floating-point group sets its colour afresh.
  if (BenchState.RunMode == RunMode::FpuMix) setcolor(kColourDimmed);
  for (TestKind kind : {TestKind::Int16Ops, TestKind::Int32Ops, TestKind::StringOps}) {
    const TestEntry& entry = Catalogue(kind);
    DrawEngravedText(kLabelColumn, Int32ToReal48(entry.panel_row), kBitmapLeft, entry.panel_label);
  }
  setcolor(BenchState.RunMode == RunMode::CpuMix ? kColourDimmed : kColourLabel);
  for (TestKind kind : {TestKind::Real48Ops, TestKind::Comp64Ops, TestKind::Ext80Ops}) {
    const TestEntry& entry = Catalogue(kind);
    DrawEngravedText(kLabelColumn, Int32ToReal48(entry.panel_row), kBitmapLeft, entry.panel_label);
  }

  setcolor(kColourAccent);
  DrawEmbossedText(Cell(25), Cell(3), kStrokedCentred, "Results");
  // A leading blank moves the text half a cell left, so the visible
  // characters stay centred in the well.
  BenchState.DateText = GetDateText();
  const bool date_blank = !BenchState.DateText.empty() && BenchState.DateText[0] == ' ';
  DrawEmbossedText(date_blank ? Cell(35) : Cell(35.5), Cell(7), kBitmapLeft,
                   BenchState.DateText.view());
  BenchState.TimeText = GetTimeText();
  const bool time_blank = !BenchState.TimeText.empty() && BenchState.TimeText[0] == ' ';
  DrawEmbossedText(time_blank ? Cell(36.5) : Cell(37), Cell(8), kBitmapLeft,
                   BenchState.TimeText.view());
}

void ShowBuildTag() {
  setcolor(kColourDimmed);
  DrawEngravedText(Cell(70), Cell(30), kBitmapLeft, BuildTag);
  WaitMilliseconds(1000);
  ClearCellStrip(Cell(70), Cell(30), Cell(79), kColourPanelFace);
}

}  // namespace quibex
