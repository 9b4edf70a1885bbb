// The catalogue of the six tests and the table of the three runs: the
// constants every part of the program shares (labels, pass counts, weights,
// panel rows, the runs' names).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The names of the three runs, one row each in RunMode order from FullRun.
// The option word and the JSON name are the same words in two columns:
// stored reports hold the JSON name, and reading them must not follow a
// change of the command line.
struct RunEntry {
  RunMode mode;
  std::string_view option_word;  // quibex-bench's --run value
  std::string_view json_name;    // "run" of a JSON report
  std::string_view label;        // as the run draws it and as its score is named
  std::string_view chart_title;  // after "Quibex" in a chart's title
};
inline constexpr std::size_t kRunCount = 3;

// clang-format off
inline constexpr auto kRunTable = std::to_array<RunEntry>({
  {RunMode::FullRun, "full", "full", "Quibex",  "full run"},
  {RunMode::CpuMix,  "cpu",  "cpu",  "CPU-Mix", "CPU-Mix"},
  {RunMode::FpuMix,  "fpu",  "fpu",  "FPU-Mix", "FPU-Mix"},
});
// clang-format on

// Row i of a table of runs holds RunMode i + 1: None has no row.
template <class Row, std::size_t N>
constexpr bool RowsInRunModeOrder(const std::array<Row, N>& table) {
  if (N != kRunCount) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].mode != static_cast<RunMode>(i + 1)) return false;
  }
  return true;
}
static_assert(RowsInRunModeOrder(kRunTable), "one row per run, in RunMode order");

// A mode that names no run (None, or a stray value) counts as FPU-Mix, as the
// score and the results file count it.
constexpr const RunEntry& RunEntryOf(RunMode mode) {
  const RunMode run =
      (mode == RunMode::FullRun || mode == RunMode::CpuMix) ? mode : RunMode::FpuMix;
  return kRunTable[static_cast<std::size_t>(run) - 1];
}

// The label of a run, as the run draws it and as its score is named.
constexpr std::string_view RunLabel(RunMode mode) { return RunEntryOf(mode).label; }

// The run whose name in the column is the word, exactly; none for any other.
constexpr std::optional<RunMode> FindRun(std::string_view RunEntry::*column,
                                         std::string_view word) {
  for (const RunEntry& entry : kRunTable) {
    if (entry.*column == word) return entry.mode;
  }
  return std::nullopt;
}

// The runs' names in the column, in table order, the last two joined by
// last_separator and the others by separator: "full, cpu or fpu".
constexpr std::string ListRunNames(std::string_view RunEntry::*column, std::string_view separator,
                                   std::string_view last_separator) {
  std::string list;
  for (std::size_t i = 0; i < kRunTable.size(); ++i) {
    if (i > 0) list += i + 1 == kRunTable.size() ? last_separator : separator;
    list += kRunTable[i].*column;
  }
  return list;
}

}  // namespace quibex
