// The frame every kernel runs in: label, fill, two clock readings around the
// timed loop, the Escape test where the kernel has a successor in the run,
// elapsed time, rate and its text, and the rate in place of the label.
#include "app/kernel_frame.h"

#include <array>

#include "core/bench_state.h"
#include "core/catalogue.h"
#include "core/rate_text.h"
#include "kernels/kernel_table.h"
#include "platform/graphics/graph.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "screen/cell_grid.h"
#include "util/clock_keys.h"

namespace quibex {

namespace {

// Only Int16Kernel and Real48Kernel set the drawing colour; the others find
// colour 1, which the kernel before them left.
enum class DrawingColour { SetToOne, AsFound };
enum class EscapeTest { Always, UnlessCpuMix, Never };

// The frame's own per-kernel values; the seed and the data are the kernel
// table's.
struct FrameEntry {
  TestKind kind;
  DrawingColour colour;
  EscapeTest escape_test;
};

// clang-format off
constexpr auto kFrameTable = std::to_array<FrameEntry>({
  {TestKind::Int16Ops,  DrawingColour::SetToOne, EscapeTest::Always},
  {TestKind::Int32Ops,  DrawingColour::AsFound,  EscapeTest::Always},
  {TestKind::StringOps, DrawingColour::AsFound,  EscapeTest::UnlessCpuMix},
  {TestKind::Real48Ops, DrawingColour::SetToOne, EscapeTest::Always},
  {TestKind::Comp64Ops, DrawingColour::AsFound,  EscapeTest::Always},
  {TestKind::Ext80Ops,  DrawingColour::AsFound,  EscapeTest::Never},
});
// clang-format on
static_assert(RowsInTestKindOrder(kFrameTable), "one frame row per test, in TestKind order");

constexpr std::uint8_t kWellColour = 4;

// The loops that miscounted, in the order met, one per test.
std::array<LoopMiscount, kTestCount> loop_miscounts{};
std::size_t loop_miscount_count = 0;
PassesCountedSeam passes_counted_seam = nullptr;

void RecordLoopMiscount(const LoopMiscount& miscount) {
  for (std::size_t i = 0; i < loop_miscount_count; ++i) {
    if (loop_miscounts[i].kind == miscount.kind) {
      loop_miscounts[i] = miscount;
      return;
    }
  }
  loop_miscounts[loop_miscount_count++] = miscount;
}

bool MakesEscapeTest(EscapeTest test) {
  switch (test) {
    case EscapeTest::Always:
      return true;
    case EscapeTest::UnlessCpuMix:
      return BenchState.RunMode != RunMode::CpuMix;
    case EscapeTest::Never:
      return false;
  }
  return false;
}

}  // namespace

// The thirteen steps, in order; TimeKernel fills the data and reads the
// clock around the loop alone.
void RunKernel(TestKind kind, bool& AbortRequested) {
  const FrameEntry& frame = kFrameTable[Index(kind)];
  const std::size_t k = Index(kind);
  const CellCoord row = Int32ToReal48(Catalogue(kind).panel_row);
  if (frame.colour == DrawingColour::SetToOne) setcolor(1);
  DrawEmbossedText(Cell(35), row, 0, "running..");

  // The readings are widened after the stop reading, not between the two.
  const KernelInterval<Real48> interval = TimeKernel(kind, IterationCounts[k], SecondsOfDay);
  BenchState.StartTime = Real48ToExt80(interval.start);
  BenchState.StopTime = Real48ToExt80(interval.stop);

  if (MakesEscapeTest(frame.escape_test) && DrainKeys() == kKeyEscape) AbortRequested = true;
  BenchState.Elapsed[k] = ElapsedBetween(BenchState.StartTime, BenchState.StopTime);
  BenchState.RateText[k] = RateTextOf(IterationCounts[k], BenchState.Elapsed[k]);
  const std::int32_t passes_counted = passes_counted_seam != nullptr
                                          ? passes_counted_seam(kind, interval.passes_run)
                                          : interval.passes_run;
  if (!LoopDidItsPasses(IterationCounts[k], passes_counted)) {
    // A rate of work that was not done is no rate.
    BenchState.Elapsed[k] = 0;
    BenchState.RateText[k] = std::string_view("  not run");
    RecordLoopMiscount({kind, IterationCounts[k], passes_counted});
  }
  ClearCellStrip(Cell(34), row, Cell(44), kWellColour);
  DrawEmbossedText(Cell(35), row, 0, BenchState.RateText[k].view());
}

std::span<const LoopMiscount> LoopMiscounts() {
  return std::span<const LoopMiscount>(loop_miscounts.data(), loop_miscount_count);
}

void ForgetLoopMiscounts() { loop_miscount_count = 0; }

void SetPassesCountedSeamForTest(PassesCountedSeam seam) { passes_counted_seam = seam; }

void Int16Kernel(bool& AbortRequested) { RunKernel(TestKind::Int16Ops, AbortRequested); }
void Int32Kernel(bool& AbortRequested) { RunKernel(TestKind::Int32Ops, AbortRequested); }
void StringKernel(bool& AbortRequested) { RunKernel(TestKind::StringOps, AbortRequested); }
void Real48Kernel(bool& AbortRequested) { RunKernel(TestKind::Real48Ops, AbortRequested); }
void Comp64Kernel(bool& AbortRequested) { RunKernel(TestKind::Comp64Ops, AbortRequested); }

void Ext80Kernel() {
  bool never_set = false;  // the 80-bit kernel makes no Escape test
  RunKernel(TestKind::Ext80Ops, never_set);
}

}  // namespace quibex
