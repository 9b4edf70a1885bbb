// Times each kernel's loop on its own data, filled once outside the timed
// region, and reports the time per pass and per operation. The second
// family runs the 16-bit and 48-bit loops at growing pass counts: a loop
// whose work the compiler had thinned out would not grow in step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/catalogue.h"
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "platform/fpu.h"

namespace quibex {
namespace {

// The seed each fill starts from in a run, so the loops see the run's data.
struct FilledData {
  FilledData() {
    RandomSeed = 42;
    FillInt16Data(int16);
    FillInt32Data(int32);
    FillStringData(strings);
    FillReal48Data(real48);
    FillComp64Data(comp64);
    FillExt80Data(ext80);
  }
  Int16Data int16;
  Int32Data int32;
  StringData strings;
  Real48Data real48;
  Comp64Data comp64;
  Ext80Data ext80;
};

void ReportPerPass(benchmark::State& state, std::int32_t passes) {
  const double total_passes = static_cast<double>(passes) * static_cast<double>(state.iterations());
  // Seconds per pass, shown with an SI prefix ("58.4n" is 58.4 ns).
  state.counters["time_per_pass"] =
      benchmark::Counter(total_passes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["ops_per_s"] =
      benchmark::Counter(total_passes * OpsPerIteration, benchmark::Counter::kIsRate);
}

template <class Data>
void TimeLoop(benchmark::State& state, void (*fill)(Data&), void (*loop)(Data&, std::int32_t),
              TestKind kind, std::uint32_t seed) {
  // The program's control word: the traps are set as in a real run.
  FpuControlScope run(kFpuControlRun);
  const std::int32_t passes =
      state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0)) : IterationCounts[Index(kind)];
  RandomSeed = seed;
  Data data;
  fill(data);
  const Data filled = data;
  for (auto _ : state) {
    // The string loop changes its targets; each timing starts from the fill.
    state.PauseTiming();
    data = filled;
    state.ResumeTiming();
    loop(data, passes);
    benchmark::DoNotOptimize(data);
  }
  ReportPerPass(state, passes);
}

void BM_Int16Loop(benchmark::State& state) {
  TimeLoop<Int16Data>(state, FillInt16Data, RunInt16Loop, TestKind::Int16Ops, 42);
}
void BM_Int32Loop(benchmark::State& state) {
  TimeLoop<Int32Data>(state, FillInt32Data, RunInt32Loop, TestKind::Int32Ops, 2833021866u);
}
void BM_StringLoop(benchmark::State& state) {
  TimeLoop<StringData>(state, FillStringData, RunStringLoop, TestKind::StringOps, 3290560298u);
}
void BM_Real48Loop(benchmark::State& state) {
  TimeLoop<Real48Data>(state, FillReal48Data, RunReal48Loop, TestKind::Real48Ops, 42);
}
void BM_Comp64Loop(benchmark::State& state) {
  TimeLoop<Comp64Data>(state, FillComp64Data, RunComp64Loop, TestKind::Comp64Ops, 2833021866u);
}
void BM_Ext80Loop(benchmark::State& state) {
  TimeLoop<Ext80Data>(state, FillExt80Data, RunExt80Loop, TestKind::Ext80Ops, 3290560298u);
}

// 0 stands for the kernel's own pass count.
BENCHMARK(BM_Int16Loop)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Int32Loop)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringLoop)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Real48Loop)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Comp64Loop)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ext80Loop)->Arg(0)->Unit(benchmark::kMillisecond);

// Time in proportion to the passes: the per-pass figure stays flat.
BENCHMARK(BM_Int16Loop)->RangeMultiplier(8)->Range(1000, 512000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Real48Loop)->RangeMultiplier(8)->Range(100, 51200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quibex

BENCHMARK_MAIN();
