// The trackers' JSON.
#include "batch/report/report_trackers.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/report/compare.h"
#include "batch/report/thread_report.h"
#include "batch/text/json.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

using OrderedJson = nlohmann::ordered_json;

enum class FigureKind { Rate, Score };

// One figure a tracker is given: a test's level rate or a score.
struct TrackedFigure {
  std::string name;
  FigureKind kind = FigureKind::Rate;
  double value = 0;
  std::optional<double> uncertainty;
  std::int32_t repetitions = 0;
};

void AddStep(RunMode run, const StepReport& step, const std::string& suffix,
             const std::string& score_name, std::vector<TrackedFigure>& figures) {
  for (const TestReport& test : step.tests) {
    if (!test.rate_level) continue;
    figures.push_back({std::string(Catalogue(test.kind).name) + suffix, FigureKind::Rate,
                       *test.rate_level, test.level.uncertainty, step.repetitions});
  }
  if (!step.score_level) return;
  const std::optional<TestReport> composite = CompositeScoreFigures(run, step);
  figures.push_back({score_name + suffix, FigureKind::Score, *step.score_level,
                     composite ? composite->level.uncertainty : std::nullopt, step.repetitions});
}

// The single thread's tests and score, then each step's totals.
std::vector<TrackedFigure> TrackedFigures(const BenchReport& report) {
  std::vector<TrackedFigure> figures;
  AddStep(report.run, report.Single(), "", std::string(RunLabel(report.run)) + " score", figures);
  for (const StepReport& step : report.MultiThreadSteps()) {
    AddStep(report.run, step, ", " + std::to_string(step.threads) + " threads",
            MultiCoreScoreName(report.run) + " score", figures);
  }
  return figures;
}

}  // namespace

void WriteBencherReport(std::ostream& out, const BenchReport& report) {
  OrderedJson document = OrderedJson::object();
  for (const TrackedFigure& figure : TrackedFigures(report)) {
    OrderedJson metric = OrderedJson::object();
    metric["value"] = figure.value;
    if (figure.uncertainty) {
      metric["lower_value"] = figure.value / (1 + *figure.uncertainty);
      metric["upper_value"] = figure.value * (1 + *figure.uncertainty);
    }
    OrderedJson measures = OrderedJson::object();
    measures[figure.kind == FigureKind::Rate ? "throughput" : "score"] = std::move(metric);
    document[figure.name] = std::move(measures);
  }
  WriteJsonDocument(out, document);
}

void WriteGithubBenchmarkReport(std::ostream& out, const BenchReport& report) {
  OrderedJson document = OrderedJson::array();
  for (const TrackedFigure& figure : TrackedFigures(report)) {
    OrderedJson entry = OrderedJson::object();
    entry["name"] = figure.name;
    entry["unit"] = figure.kind == FigureKind::Rate ? "ops/s" : "score";
    entry["value"] = figure.value;
    std::string extra = "level of " + std::to_string(figure.repetitions) +
                        (figure.repetitions == 1 ? " repetition" : " repetitions");
    if (figure.uncertainty) {
      // The action reads a range as "± number" in the value's unit.
      entry["range"] = "\xC2\xB1 " + JsonNumber(figure.value * *figure.uncertainty);
      extra += "; uncertainty " + FixedText(*figure.uncertainty * 100, 1) +
               "%: a rerun may lie from value / (1 + u) to value x (1 + u)";
    }
    entry["extra"] = extra;
    document.push_back(std::move(entry));
  }
  WriteJsonDocument(out, document);
}

}  // namespace quibex::batch
