// The frame every kernel runs in: label, fill, two clock readings around the
// timed loop, the Escape test where the kernel has a successor in the run,
// elapsed time, rate and its text, and the rate in place of the label.
#include "app/kernel_frame.h"

#include <array>

#include "core/bench_state.h"
#include "core/catalogue.h"
#include "core/rate_text.h"
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "platform/graphics/graph.h"
#include "platform/keys.h"
#include "platform/services.h"
#include "screen/cell_grid.h"
#include "util/clock_keys.h"

namespace quibex {

namespace {

enum class EscapeTest { Always, UnlessCpuMix, Never };

// The per-kernel values of the frame.
struct FrameEntry {
  TestKind kind;
  bool sets_colour_and_seed;  // steps 1 and 3: drawing colour 1, RandomSeed 42
  EscapeTest escape_test;
};

// clang-format off
constexpr std::array<FrameEntry, kTestCount> kFrameTable = {{
  {TestKind::Int16Ops,  true,  EscapeTest::Always},
  {TestKind::Int32Ops,  false, EscapeTest::Always},
  {TestKind::StringOps, false, EscapeTest::UnlessCpuMix},
  {TestKind::Real48Ops, true,  EscapeTest::Always},
  {TestKind::Comp64Ops, false, EscapeTest::Always},
  {TestKind::Ext80Ops,  false, EscapeTest::Never},
}};
// clang-format on
static_assert(kFrameTable.size() == kTestCount);

constexpr std::uint8_t kWellColour = 4;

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

Ext80 ReadSecondsOfDay() { return Real48ToExt80(SecondsOfDay()); }

// The thirteen steps, in order. The data live on this call's stack frame;
// only the loop runs between the two clock readings.
template <class Data>
void RunInFrame(TestKind kind, bool* abort_requested, void (*fill)(Data&),
                void (*loop)(Data&, std::int32_t)) {
  const FrameEntry& frame = kFrameTable[Index(kind)];
  const std::size_t k = Index(kind);
  const CellCoord row = Int32ToReal48(Catalogue(kind).panel_row);
  if (frame.sets_colour_and_seed) setcolor(1);
  DrawEmbossedText(Cell(35), row, 0, "running..");
  if (frame.sets_colour_and_seed) RandomSeed = 42;
  Data data;
  fill(data);

  BenchState.StartTime = ReadSecondsOfDay();
  loop(data, IterationCounts[k]);
  BenchState.StopTime = ReadSecondsOfDay();

  if (abort_requested != nullptr && MakesEscapeTest(frame.escape_test)) {
    if (DrainKeys() == kKeyEscape) *abort_requested = true;
  }
  BenchState.Elapsed[k] = ElapsedBetween(BenchState.StartTime, BenchState.StopTime);
  BenchState.RateText[k] = RateTextOf(IterationCounts[k], BenchState.Elapsed[k]);
  ClearCellStrip(Cell(34), row, Cell(44), kWellColour);
  DrawEmbossedText(Cell(35), row, 0, BenchState.RateText[k].view());
}

}  // namespace

void Int16Kernel(bool& AbortRequested) {
  RunInFrame<Int16Data>(TestKind::Int16Ops, &AbortRequested, FillInt16Data, RunInt16Loop);
}

void Int32Kernel(bool& AbortRequested) {
  RunInFrame<Int32Data>(TestKind::Int32Ops, &AbortRequested, FillInt32Data, RunInt32Loop);
}

void StringKernel(bool& AbortRequested) {
  RunInFrame<StringData>(TestKind::StringOps, &AbortRequested, FillStringData, RunStringLoop);
}

void Real48Kernel(bool& AbortRequested) {
  RunInFrame<Real48Data>(TestKind::Real48Ops, &AbortRequested, FillReal48Data, RunReal48Loop);
}

void Comp64Kernel(bool& AbortRequested) {
  RunInFrame<Comp64Data>(TestKind::Comp64Ops, &AbortRequested, FillComp64Data, RunComp64Loop);
}

void Ext80Kernel() {
  RunInFrame<Ext80Data>(TestKind::Ext80Ops, nullptr, FillExt80Data, RunExt80Loop);
}

}  // namespace quibex
