// Charts from reports.
#include "batch/report/bench_chart.h"

#include <algorithm>

#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

std::vector<std::string> TestNames(const BenchReport& report) {
  std::vector<std::string> names;
  for (const TestReport& test : report.Single().tests)
    names.emplace_back(Catalogue(test.kind).name);
  return names;
}

std::string RunTitle(RunMode run) { return std::string(RunEntryOf(run).chart_title); }

// B's rate over A's, its range that of B's uncertainty.
std::optional<ChartValue> RatioValue(const TestComparison& row) {
  if (!row.ratio) return std::nullopt;
  return RateValue(*row.ratio, row.uncertainty_b);
}

std::optional<ChartValue> BaselineValue(const TestComparison& row) {
  if (!row.rate_a) return std::nullopt;
  return RateValue(1.0, row.uncertainty_a);
}

// The efficiency by thread count: each test's total level rate over the
// thread count times its single thread's, 1 where every thread ran as fast
// as one alone, so that where it falls, and for which test, is plain.
Chart ScalingChart(const BenchReport& report) {
  const std::span<const StepReport> steps = report.MultiThreadSteps();
  const std::vector<TestReport>& single = report.Single().tests;
  Chart chart;
  chart.title = "Quibex " + RunTitle(report.run) + " on many processors: efficiency";
  // Where the siblings of a core begin to take threads, the axis says so.
  chart.category_axis = "Threads";
  for (const StepReport& step : steps) {
    if (step.siblings == 0) continue;
    chart.category_axis += " (SMT siblings from " + std::to_string(step.threads) + " on)";
    break;
  }
  chart.value_axis = "Total level rate over threads x one thread's";
  chart.marks = ChartMarks::Lines;
  // The counts at their true places on a logarithmic axis of base 2, the
  // efficiency from zero, so that a fall shows in proportion.
  chart.scale = ChartScale::Linear;
  chart.placement = CategoryPlacement::LogarithmicBase2;
  chart.categories.push_back("1");
  chart.category_values.push_back(1);
  for (const StepReport& step : steps) {
    chart.categories.push_back(std::to_string(step.threads));
    chart.category_values.push_back(step.threads);
  }
  for (std::size_t i = 0; i < single.size(); ++i) {
    ChartSeries series;
    series.name = std::string(Catalogue(single[i].kind).name);
    series.values.push_back(
        RateValue(single[i].rate_level ? std::optional<double>(1.0) : std::nullopt,
                  single[i].level.uncertainty));
    for (const StepReport& step : steps) {
      const ThreadEfficiency& efficiency = step.efficiency[i];
      series.values.push_back(RateValue(efficiency.value, efficiency.uncertainty));
    }
    chart.series.push_back(std::move(series));
  }
  chart.reference = 1;
  chart.reference_label = "ideal: each thread as fast as one alone";
  chart.caption = ReportCaption(report);
  chart.caption.insert(chart.caption.begin() + 2, "largest step: " + steps.back().placement);
  return chart;
}

}  // namespace

std::optional<ChartValue> RateValue(const std::optional<double>& rate,
                                    const std::optional<double>& uncertainty) {
  if (!rate) return std::nullopt;
  ChartValue value;
  value.value = *rate;
  if (uncertainty) {
    value.low = *rate / (1 + *uncertainty);
    value.high = *rate * (1 + *uncertainty);
  }
  return value;
}

std::vector<std::string> ReportCaption(const BenchReport& report) {
  std::vector<std::string> caption;
  caption.push_back(report.machine.cpu + ", " +
                    CountText(report.machine.logical_cpus, "logical processor online",
                              "logical processors online"));
  if (report.threads) caption.push_back(report.threads->topology);
  caption.push_back(report.machine.kernel + ", " + report.machine.compiler + "; quibex-bench " +
                    report.version + ", " +
                    CountText(report.Single().repetitions, "repetition", "repetitions") +
                    (report.threads ? " of each thread count" : ""));
  caption.push_back("whiskers: u the level's uncertainty, from rate / (1 + u) to rate x (1 + u)");
  return caption;
}

Chart RunChart(const BenchReport& report) {
  if (report.threads && report.MultiThreadSteps().size() >= 2) return ScalingChart(report);
  Chart chart;
  chart.title = "Quibex " + RunTitle(report.run) + ": level rates";
  chart.category_axis = "Test";
  chart.value_axis = "Operations per second";
  // The tests' rates lie orders of magnitude apart: points on a
  // logarithmic axis, where a bar's length would mean nothing.
  chart.scale = ChartScale::Logarithmic;
  chart.marks = ChartMarks::Points;
  chart.categories = TestNames(report);
  ChartSeries single;
  single.name = report.threads ? "1 thread, cpu " + std::to_string(report.threads->single_cpu)
                               : "this machine";
  for (const TestReport& test : report.Single().tests) {
    single.values.push_back(RateValue(test.rate_level, test.level.uncertainty));
  }
  chart.series.push_back(std::move(single));
  if (report.threads && !report.MultiThreadSteps().empty()) {
    const StepReport& step = report.MultiThreadSteps().front();
    ChartSeries total;
    total.name = std::to_string(step.threads) + " threads together";
    for (const TestReport& test : step.tests) {
      total.values.push_back(RateValue(test.rate_level, test.level.uncertainty));
    }
    chart.series.push_back(std::move(total));
  }
  chart.caption = ReportCaption(report);
  return chart;
}

Chart ComparisonChart(const BenchReport& a, const BenchReport& b,
                      const ReportComparison& comparison,
                      const std::optional<ReportComparison>& multi_core, const std::string& name_a,
                      const std::string& name_b) {
  Chart chart;
  chart.title = "Quibex " + RunTitle(a.run) + ": B relative to A";
  chart.category_axis = "Test";
  chart.value_axis = "Level rate relative to A";
  chart.categories = TestNames(a);
  chart.reference = 1;
  chart.reference_label = "as fast as A";
  enum class Side { A, B };
  auto add = [&chart](std::string name, const ReportComparison& rows, Side side) {
    ChartSeries series;
    series.name = std::move(name);
    for (const TestComparison& row : rows.tests) {
      series.values.push_back(side == Side::A ? BaselineValue(row) : RatioValue(row));
    }
    chart.series.push_back(std::move(series));
  };
  add("A: " + name_a, comparison, Side::A);
  add("B: " + name_b, comparison, Side::B);
  if (multi_core && a.threads && b.threads) {
    const int threads_a = a.MultiThreadSteps().back().threads;
    const int threads_b = b.MultiThreadSteps().back().threads;
    add("A, " + std::to_string(threads_a) + " threads", *multi_core, Side::A);
    add("B, " + std::to_string(threads_b) + " threads", *multi_core, Side::B);
  }
  chart.caption.push_back("A: " + a.machine.cpu + "; " + a.machine.kernel + ", " +
                          CountText(a.Single().repetitions, "repetition", "repetitions"));
  chart.caption.push_back("B: " + b.machine.cpu + "; " + b.machine.kernel + ", " +
                          CountText(b.Single().repetitions, "repetition", "repetitions"));
  chart.caption.push_back(
      "whiskers: each side's uncertainty u as --compare weighs it, ratio / (1 + u) to ratio x "
      "(1 + u)");
  return chart;
}

}  // namespace quibex::batch
