// The composite scores. The order of the steps is part of the result: each
// is one rounded Ext80 operation.
#include "core/scores.h"

#include "platform/services.h"

namespace quibex {

namespace {

using ElapsedTimes = std::array<Ext80, kTestCount>;

// T[k] = P[k] / Elapsed[k], with P[k] = IterationCounts x 32 x weight formed
// as a signed 32-bit product (all six fit) and converted exactly.
Ext80 Term(TestKind kind, const ElapsedTimes& elapsed) {
  const std::int32_t product =
      IterationCounts[Index(kind)] * OpsPerIteration * Catalogue(kind).score_weight;
  return static_cast<Ext80>(product) / elapsed[Index(kind)];
}

Ext80 CpuMixOf(const ElapsedTimes& elapsed) {
  Ext80 a = Term(TestKind::Int16Ops, elapsed) + Term(TestKind::Int32Ops, elapsed);
  a = a * 3;
  a = a / 48;
  a = a + Term(TestKind::StringOps, elapsed);
  return a / 4000;
}

Ext80 FpuMixOf(const ElapsedTimes& elapsed) {
  Ext80 b = Term(TestKind::Real48Ops, elapsed) + Term(TestKind::Comp64Ops, elapsed);
  b = b + Term(TestKind::Ext80Ops, elapsed);
  return b / 192000;
}

Ext80 FullRunOf(const ElapsedTimes& elapsed) {
  const Ext80 c = CpuMixOf(elapsed);
  const Ext80 f = FpuMixOf(elapsed);
  Ext80 result = c * 3;
  result = result + f;
  return result / 4;
}

}  // namespace

Ext80 CpuMixScore() { return CpuMixOf(BenchState.Elapsed); }
Ext80 FpuMixScore() { return FpuMixOf(BenchState.Elapsed); }
Ext80 FullRunScore() { return FullRunOf(BenchState.Elapsed); }

Ext80 ScoreOf(RunMode mode, const ElapsedTimes& elapsed) {
  switch (mode) {
    case RunMode::FullRun:
      return FullRunOf(elapsed);
    case RunMode::CpuMix:
      return CpuMixOf(elapsed);
    default:
      return FpuMixOf(elapsed);
  }
}

ResultText ScoreTextOf(RunMode mode, const ElapsedTimes& elapsed) {
  const RunMode scored =
      (mode == RunMode::FullRun || mode == RunMode::CpuMix) ? mode : RunMode::FpuMix;
  for (const TestEntry& test : kTestCatalogue) {
    // A time not above zero gives no rate, so the run gets no score.
    if (TestInRun(test.kind, scored) && !(elapsed[Index(test.kind)] > 0)) {
      return ResultText("   n/a");
    }
  }
  return FormatReal(ScoreOf(scored, elapsed), 6, 0, 9);
}

}  // namespace quibex
