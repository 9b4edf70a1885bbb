// The run's metrics.
#include "batch/report/report_prometheus.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "batch/report/compare.h"
#include "batch/text/prometheus.h"

namespace quibex::batch {

namespace {

enum class RunMetric : std::uint8_t {
  LevelRate,
  LevelUncertainty,
  SpeedChange,
  PerCycle,
  Clock,
  Score,
  ScoreUncertainty,
  RunTime
};

struct MetricEntry {
  RunMetric metric;
  std::string_view name;
  std::string_view help;
};

// The names follow Prometheus' own rules: the program's prefix, base
// units, a fraction named a ratio.
// clang-format off
constexpr auto kRunMetrics = std::to_array<MetricEntry>({
  {RunMetric::LevelRate,        "quibex_level_rate_operations_per_second",
   "A test's level rate: its operations over the median time of its fastest block of repetitions; for several threads their total."},
  {RunMetric::LevelUncertainty, "quibex_level_uncertainty_ratio",
   "How far a rerun's level rate may lie from this one, as a fraction of it."},
  {RunMetric::SpeedChange,      "quibex_speed_change_ratio",
   "How far the test's blocks lay above its level, as a fraction; above 0.03 the machine changed speed during the run."},
  {RunMetric::PerCycle,         "quibex_level_operations_per_cycle",
   "The level over the core's clock: operations per reference cycle, which a clock that moves between runs does not move."},
  {RunMetric::Clock,            "quibex_clock_hertz",
   "The core's clock in the run's fastest block, as the reference loops beside its calls measured it."},
  {RunMetric::Score,            "quibex_score",
   "The run's composite score from the level times; for several threads the multi-core score."},
  {RunMetric::ScoreUncertainty, "quibex_score_uncertainty_ratio",
   "How far a rerun's score may lie from this one, as a fraction of it."},
  {RunMetric::RunTime,          "quibex_run_timestamp_seconds",
   "When the run was written, in seconds since 1970-01-01 UTC."},
});
// clang-format on

constexpr bool MetricRowsInOrder() {
  for (std::size_t i = 0; i < kRunMetrics.size(); ++i) {
    if (static_cast<std::size_t>(kRunMetrics[i].metric) != i) return false;
  }
  return kRunMetrics.size() == static_cast<std::size_t>(RunMetric::RunTime) + 1;
}
static_assert(MetricRowsInOrder(), "kRunMetrics in RunMetric order");

std::vector<PrometheusLabel> Labels(const std::string& test, RunMode run, int threads) {
  std::vector<PrometheusLabel> labels;
  if (!test.empty()) labels.push_back({"test", test});
  labels.push_back({"run", std::string(RunEntryOf(run).json_name)});
  labels.push_back({"threads", std::to_string(threads)});
  return labels;
}

}  // namespace

void WritePrometheusReport(std::ostream& out, const BenchReport& report,
                           const std::optional<std::int64_t>& run_time_unix_s) {
  std::array<PrometheusFamily, kRunMetrics.size()> families{};
  for (std::size_t i = 0; i < kRunMetrics.size(); ++i) {
    families[i].name = kRunMetrics[i].name;
    families[i].help = kRunMetrics[i].help;
  }
  auto add = [&families](RunMetric metric, std::vector<PrometheusLabel> labels,
                         const std::optional<double>& value) {
    if (!value) return;
    families[static_cast<std::size_t>(metric)].samples.push_back({std::move(labels), *value});
  };
  for (const StepReport& step : report.steps) {
    for (const TestReport& test : step.tests) {
      const std::string name(Catalogue(test.kind).name);
      add(RunMetric::LevelRate, Labels(name, report.run, step.threads), test.rate_level);
      add(RunMetric::LevelUncertainty, Labels(name, report.run, step.threads),
          test.level.uncertainty);
      add(RunMetric::SpeedChange, Labels(name, report.run, step.threads), test.level.speed_change);
      add(RunMetric::PerCycle, Labels(name, report.run, step.threads), test.per_cycle);
      add(RunMetric::Clock, Labels(name, report.run, step.threads), test.clock_hz);
    }
    add(RunMetric::Score, Labels("", report.run, step.threads), step.score_level);
    const std::optional<TestReport> composite = CompositeScoreFigures(report.run, step);
    add(RunMetric::ScoreUncertainty, Labels("", report.run, step.threads),
        composite ? composite->level.uncertainty : std::nullopt);
  }
  if (run_time_unix_s) {
    add(RunMetric::RunTime, Labels("", report.run, report.steps.back().threads),
        static_cast<double>(*run_time_unix_s));
  }
  WritePrometheusFamilies(out, families);
}

}  // namespace quibex::batch
