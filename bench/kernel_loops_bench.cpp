// Times each kernel's loop on its own data, filled once outside the timed
// region, and reports the time per pass and per operation. The second
// family runs the 16-bit and 48-bit loops at growing pass counts: a loop
// whose work the compiler had thinned out would not grow in step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "core/catalogue.h"
#include "kernels/kernel_table.h"
#include "platform/fpu.h"

namespace quibex {
namespace {

// Every kernel's data as a full run fills it, in TestKind order, so that
// each loop sees the data of a run.
template <std::size_t... K>
auto FillAsInAFullRun(std::index_sequence<K...>) {
  std::tuple<typename KernelRowAt<K>::Data...> data;
  (FillAsInARun(std::get<K>(kKernelTable), std::get<K>(data)), ...);
  return data;
}

void ReportPerPass(benchmark::State& state, std::int32_t passes) {
  const double total_passes = static_cast<double>(passes) * static_cast<double>(state.iterations());
  // Seconds per pass, shown with an SI prefix ("58.4n" is 58.4 ns).
  state.counters["time_per_pass"] =
      benchmark::Counter(total_passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ops_per_s"] =
      benchmark::Counter(total_passes * OpsPerIteration, benchmark::Counter::kIsRate);
}

// The benchmark's argument is the pass count; 0 stands for the kernel's own.
template <std::size_t K>
void TimeLoop(benchmark::State& state) {
  // The program's control word: the traps are set as in a real run.
  FpuControlScope run(kFpuControlRun);
  const auto& row = std::get<K>(kKernelTable);
  const std::int32_t passes = state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0))
                                                 : IterationCounts[Index(row.kind)];
  const auto filled = std::get<K>(FillAsInAFullRun(std::make_index_sequence<K + 1>{}));
  auto data = filled;
  for (auto _ : state) {
    // The string loop changes its targets; each timing starts from the fill.
    state.PauseTiming();
    data = filled;
    state.ResumeTiming();
    // The loop's count of its passes is part of its work, and a figure
    // stands only on the passes it counted.
    if (row.loop(data, passes) != passes) {
      state.SkipWithError("the timed loop did not count the passes asked");
      break;
    }
    benchmark::DoNotOptimize(data);
  }
  ReportPerPass(state, passes);
}

// "BM_Int16Loop" for Int16Ops.
template <std::size_t K>
std::string BenchmarkName() {
  std::string name(Catalogue(static_cast<TestKind>(K)).name);
  name.resize(name.size() - std::string_view("Ops").size());
  return "BM_" + name + "Loop";
}

template <std::size_t K>
benchmark::internal::Benchmark* RegisterLoop() {
  return benchmark::RegisterBenchmark(BenchmarkName<K>().c_str(), TimeLoop<K>);
}

template <std::size_t... K>
void RegisterEveryLoop(std::index_sequence<K...>) {
  (RegisterLoop<K>()->Arg(0)->Unit(benchmark::kMillisecond), ...);
}

}  // namespace
}  // namespace quibex

int main(int argc, char** argv) {
  using namespace quibex;
  RegisterEveryLoop(std::make_index_sequence<kKernelRows>{});
  // Time in proportion to the passes: the per-pass figure stays flat.
  RegisterLoop<Index(TestKind::Int16Ops)>()
      ->RangeMultiplier(8)
      ->Range(1000, 512000)
      ->Unit(benchmark::kMicrosecond);
  RegisterLoop<Index(TestKind::Real48Ops)>()
      ->RangeMultiplier(8)
      ->Range(100, 51200)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
