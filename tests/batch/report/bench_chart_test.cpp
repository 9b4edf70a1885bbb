// Protects the charts of --chart as built from reports: a run's level rates
// as points with the uncertainty as whiskers (rate / (1 + u) to rate x
// (1 + u)) on a logarithmic axis, a multi-thread run's total beside its
// single thread, a scaling run's efficiency by thread count with the ideal
// at 1, a comparison relative to A with both machines' multi-core totals; labelled axes, legends and the machine facts
// as the caption. Built from fixed measurements, rendered and compared with
// golden pictures (QUIBEX_UPDATE_GOLDEN=1 writes them instead and fails).
#include "batch/report/bench_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/report/compare.h"
#include "batch/report/thread_report.h"
#include "platform/scratch_directory_support.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/chart_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class BenchChartTest : public testing::ProgramControlWordTest {
 protected:
  testing::ScratchDirectory directory_{"bench-chart"};
};

MachineInfo FixtureMachine() {
  return TestMachine("Fixture CPU 3000 @ 3.00GHz", 8, "Linux 6.1.0", "GCC 12.2.0");
}

// A machine of four cores with two SMT siblings each (cpu c and c + 4).
Topology FourCoresTwoSiblings() {
  Topology topology;
  for (int cpu = 0; cpu < 8; ++cpu) {
    topology.online.push_back(cpu);
    topology.allowed.push_back(cpu);
    topology.processors.push_back(ProcessorFacts{cpu, 0, {cpu % 4, cpu % 4 + 4}, {}});
  }
  topology.cores_known = true;
  topology.physical_cores = 4;
  topology.packages = 1;
  return topology;
}

// Sixteen repetitions per thread count: blocks of four, the last two
// blocks slower by `wander`. Thread w of a count of n runs at
// base x (1 + load x (n - 1) / 8) x (1 + 0.02 w), the load a quarter more
// for each test after the first, and the two threads of a core each at
// half speed.
ThreadMeasurement Scaling(RunMode run, std::vector<int> counts, double load, double wander) {
  ThreadMeasurement measurement;
  measurement.run = run;
  measurement.passes = IterationCounts;
  const std::vector<int> order = ProcessorOrder(FourCoresTwoSiblings());
  for (int w = 0; w < counts.back(); ++w) {
    measurement.workers.push_back(WorkerFacts{order[static_cast<std::size_t>(w)], 0, {}});
  }
  const std::array<double, kTestCount> base_s = {0.028, 0.003, 0.006, 0.033, 0.003, 0.028};
  for (const int threads : counts) {
    ThreadStep step;
    step.threads = threads;
    step.repetitions = 16;
    step.workers.resize(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
      const bool on_sibling = w >= 4 || w + 4 < threads;
      for (const TestKind test : TestsOfRun(run)) {
        for (int r = 0; r < 16; ++r) {
          const double test_load = load * (1 + 0.25 * static_cast<double>(Index(test)));
          const double seconds = base_s[Index(test)] * (1 + test_load * (threads - 1) / 8.0) *
                                 (1 + 0.02 * w) * (on_sibling ? 2.0 : 1.0) *
                                 (r >= 8 ? 1 + wander : 1.0) * (1 + 0.002 * (r % 4));
          WorkerSamples& samples = step.workers[static_cast<std::size_t>(w)];
          samples.elapsed_ns[Index(test)].push_back(static_cast<std::int64_t>(seconds * 1e9));
          samples.start_ns[Index(test)].push_back(1000000000LL * (r + 1));
        }
      }
    }
    measurement.steps.push_back(std::move(step));
  }
  return measurement;
}

BenchReport ReportOf(const ThreadMeasurement& measurement, const std::string& request) {
  BenchReport report =
      MakeThreadsBenchReport(measurement, FixtureMachine(), FourCoresTwoSiblings(), request);
  report.version = "3.1";  // the picture does not change with the version
  return report;
}

TEST_F(BenchChartTest, ARunsLevelRatesWithTheirUncertainties) {
  BenchReport plain = ReportOf(Scaling(RunMode::FullRun, {1}, 0, 0.03), "1");
  plain.threads.reset();
  const Chart chart = RunChart(plain);
  EXPECT_EQ(chart.scale, ChartScale::Logarithmic);
  EXPECT_EQ(chart.marks, ChartMarks::Points);
  EXPECT_EQ(chart.categories, (std::vector<std::string>{"Int16Ops", "Int32Ops", "StringOps",
                                                        "Real48Ops", "Comp64Ops", "Ext80Ops"}));
  ASSERT_EQ(chart.series.size(), 1u);
  EXPECT_EQ(chart.series[0].name, "this machine");
  for (std::size_t i = 0; i < plain.Single().tests.size(); ++i) {
    const TestReport& test = plain.Single().tests[i];
    const std::optional<ChartValue>& value = chart.series[0].values[i];
    ASSERT_TRUE(value && test.rate_level && test.level.uncertainty);
    EXPECT_EQ(value->value, *test.rate_level);
    EXPECT_DOUBLE_EQ(*value->low, *test.rate_level / (1 + *test.level.uncertainty));
    EXPECT_DOUBLE_EQ(*value->high, *test.rate_level * (1 + *test.level.uncertainty));
  }
  EXPECT_EQ(chart.caption.front(), "Fixture CPU 3000 @ 3.00GHz, 8 logical processors online");
  // No uncertainty, no whisker; no rate, no bar.
  EXPECT_EQ(RateValue(5.0, std::nullopt)->low, std::nullopt);
  EXPECT_EQ(RateValue(std::nullopt, 0.1), std::nullopt);
  EXPECT_DOUBLE_EQ(*RateValue(5.0, 4.0)->low, 1.0);
}

TEST_F(BenchChartTest, AMultiThreadRunsTotalBesideItsSingleThread) {
  const BenchReport report = ReportOf(Scaling(RunMode::FullRun, {1, 4}, 0.1, 0.03), "4");
  const Chart chart = RunChart(report);
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].name, "1 thread, cpu 0");
  EXPECT_EQ(chart.series[1].name, "4 threads together");
  EXPECT_EQ(chart.series[1].values[0]->value, *report.steps[1].tests[0].rate_level);
  ExpectValidXml(SvgOf(chart), directory_.path());
  ExpectRendersAsGolden(SvgOf(chart), "chart-bench-threads", directory_.path());
}

TEST_F(BenchChartTest, AScalingRunsEfficiencyByThreadCountWithTheIdealAtOne) {
  const BenchReport report =
      ReportOf(Scaling(RunMode::FullRun, {1, 2, 4, 8}, 0.1, 0.03), "scaling");
  const Chart chart = RunChart(report);
  EXPECT_EQ(chart.marks, ChartMarks::Lines);
  EXPECT_EQ(chart.scale, ChartScale::Linear);
  EXPECT_EQ(chart.categories, (std::vector<std::string>{"1", "2", "4", "8"}));
  EXPECT_EQ(chart.category_values, (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(chart.category_axis, "Threads (SMT siblings from 8 on)");
  EXPECT_EQ(chart.reference, 1.0);
  ASSERT_EQ(chart.series.size(), 6u);
  for (std::size_t t = 0; t < chart.series.size(); ++t) {
    const ChartSeries& series = chart.series[t];
    ASSERT_EQ(series.values.size(), 4u);
    EXPECT_EQ(series.values[0]->value, 1.0);
    for (std::size_t s = 0; s < report.MultiThreadSteps().size(); ++s) {
      const StepReport& step = report.MultiThreadSteps()[s];
      const ThreadEfficiency& efficiency = step.efficiency[t];
      ASSERT_TRUE(efficiency.value && efficiency.uncertainty);
      EXPECT_EQ(series.values[s + 1]->value, *efficiency.value) << series.name;
      EXPECT_DOUBLE_EQ(*series.values[s + 1]->low,
                       *efficiency.value / (1 + *efficiency.uncertainty));
    }
    // Two threads of one core each at half speed: the fall at 8 is plain.
    EXPECT_LT(series.values[3]->value, 0.75 * series.values[2]->value) << series.name;
  }
  EXPECT_EQ(chart.caption[2], "largest step: " + report.steps.back().placement);
  ExpectValidXml(SvgOf(chart), directory_.path());
  ExpectRendersAsGolden(SvgOf(chart), "chart-bench-scaling", directory_.path());
}

TEST_F(BenchChartTest, AComparisonRelativeToAWithBothMultiCoreTotals) {
  const BenchReport a = ReportOf(Scaling(RunMode::FullRun, {1, 4}, 0.1, 0.02), "4");
  const BenchReport b = ReportOf(Scaling(RunMode::FullRun, {1, 8}, 0.3, 0.05), "8");
  const CompareResult single = CompareReports(a, b);
  const CompareResult multi =
      CompareReports(StepAsReport(a, a.steps.back()), StepAsReport(b, b.steps.back()));
  ASSERT_TRUE(single.comparison && multi.comparison);
  const Chart chart =
      ComparisonChart(a, b, *single.comparison, multi.comparison, "a.json", "b.json");
  EXPECT_EQ(chart.reference, 1.0);
  EXPECT_EQ(chart.value_axis, "Level rate relative to A");
  ASSERT_EQ(chart.series.size(), 4u);
  EXPECT_EQ(chart.series[0].name, "A: a.json");
  EXPECT_EQ(chart.series[3].name, "B, 8 threads");
  for (std::size_t i = 0; i < chart.categories.size(); ++i) {
    EXPECT_EQ(chart.series[0].values[i]->value, 1.0);
    EXPECT_EQ(chart.series[1].values[i]->value, *single.comparison->tests[i].ratio);
    EXPECT_EQ(chart.series[3].values[i]->value, *multi.comparison->tests[i].ratio);
  }
  // Without both multi-core totals, only the single threads.
  EXPECT_EQ(ComparisonChart(a, b, *single.comparison, std::nullopt, "a", "b").series.size(), 2u);
  ExpectValidXml(SvgOf(chart), directory_.path());
  ExpectRendersAsGolden(SvgOf(chart), "chart-bench-compare", directory_.path());
}

}  // namespace
}  // namespace quibex::batch
