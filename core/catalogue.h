// The catalogue of the six tests and the run modes: the constants every part
// of the program shares (labels, pass counts, weights, panel rows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quibex {

enum class TestKind : std::uint8_t {
  Int16Ops,
  Int32Ops,
  StringOps,
  Real48Ops,
  Comp64Ops,
  Ext80Ops
};
inline constexpr std::size_t kTestCount = 6;

enum class RunMode : std::uint8_t { None = 0, FullRun = 1, CpuMix = 2, FpuMix = 3 };

inline constexpr std::int32_t OpsPerIteration = 32;

struct TestEntry {
  TestKind kind;
  std::string_view name;         // the TestKind's own name
  std::string_view panel_label;  // results panel
  std::string_view file_label;   // results file
  std::int32_t iteration_count;
  std::int32_t score_weight;
  bool in_full_run;
  bool in_cpu_mix;
  bool in_fpu_mix;
  int panel_row;
};

// clang-format off
inline constexpr auto kTestCatalogue = std::to_array<TestEntry>({
  {TestKind::Int16Ops,  "Int16Ops",  "16 Bit Integer ops/s",          "16 Bit Integer ops/s",          571120, 16, true, true,  false, 10},
  {TestKind::Int32Ops,  "Int32Ops",  "32 Bit Integer ops/s",          "32 Bit Integer ops/s",          191067, 32, true, true,  false, 11},
  {TestKind::StringOps, "StringOps", "String handling ops/s",         "String Handling ops/s",          12740,  1, true, true,  false, 12},
  {TestKind::Real48Ops, "Real48Ops", "48 Bit Floating Point ops/s",   "48 Bit Floating Point ops/s",    42010, 48, true, false, true,  13},
  {TestKind::Comp64Ops, "Comp64Ops", "64 Bit \"Integer\" (FP) ops/s", "64 Bit \"Integer\" (FP) ops/s",  98699, 64, true, false, true,  14},
  {TestKind::Ext80Ops,  "Ext80Ops",  "80 Bit Floating Point ops/s",   "80 Bit Floating Point ops/s",   184869, 80, true, false, true,  15},
});
// clang-format on

// True when every row of a table indexed by TestKind holds its own kind:
// a missing, doubled or misordered row fails to compile.
template <class Row, std::size_t N>
constexpr bool RowsInTestKindOrder(const std::array<Row, N>& table) {
  if (N != kTestCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].kind != static_cast<TestKind>(i)) return false;
  }
  return true;
}
static_assert(RowsInTestKindOrder(kTestCatalogue), "one catalogue row per test, in TestKind order");

constexpr std::size_t Index(TestKind kind) { return static_cast<std::size_t>(kind); }
constexpr const TestEntry& Catalogue(TestKind kind) { return kTestCatalogue[Index(kind)]; }

// The pass counts of the kernels' timed loops, in TestKind order: the
// catalogue's column, so that the counts are written in one place.
inline constexpr std::array<std::int32_t, kTestCount> IterationCounts = [] {
  std::array<std::int32_t, kTestCount> counts{};
  for (std::size_t i = 0; i < kTestCount; ++i) counts[i] = kTestCatalogue[i].iteration_count;
  return counts;
}();

constexpr bool TestInRun(TestKind kind, RunMode mode) {
  const TestEntry& entry = Catalogue(kind);
  switch (mode) {
    case RunMode::FullRun:
      return entry.in_full_run;
    case RunMode::CpuMix:
      return entry.in_cpu_mix;
    case RunMode::FpuMix:
      return entry.in_fpu_mix;
    case RunMode::None:
      return false;
  }
  return false;
}

// The label of a run, as the run draws it and as its score is named.
constexpr std::string_view RunLabel(RunMode mode) {
  switch (mode) {
    case RunMode::FullRun:
      return "Quibex";
    case RunMode::CpuMix:
      return "CPU-Mix";
    default:
      return "FPU-Mix";
  }
}

}  // namespace quibex
