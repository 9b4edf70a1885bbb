// The one table of the six kernels, in TestKind order: each test's data, the
// seed its fill starts from, its fill and its timed loop. The interactive
// frame, the runs, the batch runner, --dump, --verify and the benchmark
// harness all work from it, and TimeKernel is the one place where a kernel
// is filled and timed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/catalogue.h"
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"

namespace quibex {

// Where a kernel's fill takes the generator from. The first kernel of each
// group, the 16-bit and the 48-bit one, starts it afresh; the others go on
// from where the kernel before them in the run left it. Runs call their
// kernels in TestKind order, so every run gives every kernel the same data.
enum class SeedStart : std::uint8_t { Reseed, Continue };
inline constexpr std::uint32_t kKernelSeed = 42;

template <class KernelData>
struct KernelRow {
  using Data = KernelData;
  TestKind kind;
  SeedStart seed_start;
  void (*fill)(Data&);
  // Passes 1..passes of the 32 operations, nothing else; none when passes < 1.
  // Returns the passes the loop counted as it ran them (kernel_bodies.h).
  std::int32_t (*loop)(Data&, std::int32_t);
};

// clang-format off
inline constexpr std::tuple kKernelTable{
  KernelRow<Int16Data> {TestKind::Int16Ops,  SeedStart::Reseed,   FillInt16Data,  RunInt16Loop},
  KernelRow<Int32Data> {TestKind::Int32Ops,  SeedStart::Continue, FillInt32Data,  RunInt32Loop},
  KernelRow<StringData>{TestKind::StringOps, SeedStart::Continue, FillStringData, RunStringLoop},
  KernelRow<Real48Data>{TestKind::Real48Ops, SeedStart::Reseed,   FillReal48Data, RunReal48Loop},
  KernelRow<Comp64Data>{TestKind::Comp64Ops, SeedStart::Continue, FillComp64Data, RunComp64Loop},
  KernelRow<Ext80Data> {TestKind::Ext80Ops,  SeedStart::Continue, FillExt80Data,  RunExt80Loop},
};
// clang-format on

inline constexpr std::size_t kKernelRows =
    std::tuple_size_v<std::remove_cv_t<decltype(kKernelTable)>>;
static_assert(kKernelRows == kTestCount, "one kernel row per test");

template <std::size_t... I>
constexpr bool KernelRowsInTestKindOrder(std::index_sequence<I...>) {
  return ((std::get<I>(kKernelTable).kind == static_cast<TestKind>(I)) && ...);
}
static_assert(KernelRowsInTestKindOrder(std::make_index_sequence<kKernelRows>{}),
              "the kernel rows in TestKind order");

// The type of the row of test number K, its TestKind's index;
// KernelRowAt<K>::Data is that kernel's data.
template <std::size_t K>
using KernelRowAt = std::remove_cvref_t<decltype(std::get<K>(kKernelTable))>;

// Calls visitor(row) for every row, in TestKind order.
template <class Visitor>
void ForEachKernel(Visitor&& visitor) {
  std::apply([&visitor](const auto&... row) { (visitor(row), ...); }, kKernelTable);
}

// Calls visitor(row) for kind's row and returns what it returns.
template <std::size_t I = 0, class Visitor>
decltype(auto) WithKernel(TestKind kind, Visitor&& visitor) {
  if constexpr (I + 1 < kKernelRows) {
    if (Index(kind) != I) return WithKernel<I + 1>(kind, std::forward<Visitor>(visitor));
  }
  return std::forward<Visitor>(visitor)(std::get<I>(kKernelTable));
}

// The generator as a run sets it just before this kernel's fill: the only
// place that knows which kernels start it afresh.
template <class Row>
void SeedForFill(const Row& row) {
  if (row.seed_start == SeedStart::Reseed) RandomSeed = kKernelSeed;
}

// The kernel's data as a run fills it, when the kernels before it in the run
// have filled theirs.
template <class Row>
void FillAsInARun(const Row& row, typename Row::Data& data) {
  SeedForFill(row);
  row.fill(data);
}

// The two clock readings around one timed loop, the seed the fill left, and
// the passes the loop counted: a rate stands only where they are the passes
// asked for (LoopDidItsPasses).
template <class Time>
struct KernelInterval {
  Time start{};
  Time stop{};
  std::uint32_t seed_after_fill = 0;
  std::int32_t passes_run = 0;
};

// What a loop asked for passes must have counted: passes, none below one.
constexpr std::int32_t PassesExpected(std::int32_t passes) { return passes > 0 ? passes : 0; }
constexpr bool LoopDidItsPasses(std::int32_t passes, std::int32_t passes_run) {
  return passes_run == PassesExpected(passes);
}

// One kernel as a run calls it: its data live on this call's stack frame and
// are filled afresh, before the first clock reading; only the loop lies
// between the two readings. read_clock is called exactly twice, and its
// result type is the interval's. Inlined where the row is a constant, so the
// fill and the loop are direct calls.
template <class Row, class ReadClock>
[[gnu::always_inline]] inline auto TimeKernelRow(const Row& row, std::int32_t passes,
                                                 ReadClock& read_clock) {
  KernelInterval<std::invoke_result_t<ReadClock&>> interval;
  typename Row::Data data;
  FillAsInARun(row, data);
  interval.seed_after_fill = RandomSeed;
  interval.start = read_clock();
  interval.passes_run = row.loop(data, passes);
  interval.stop = read_clock();
  return interval;
}

template <class ReadClock>
auto TimeKernel(TestKind kind, std::int32_t passes, ReadClock&& read_clock) {
  return WithKernel(kind, [&](const auto& row) { return TimeKernelRow(row, passes, read_clock); });
}

}  // namespace quibex
