// The pages from the fixtures.
#include "tests/batch/html_support.h"

#include <sstream>
#include <vector>

#include "batch/fleet/fleet_writers.h"
#include "batch/history/history_listing.h"
#include "batch/report/compare.h"
#include "batch/report/report_html.h"
#include "batch/report/run_warnings.h"
#include "batch/report/report_json_read.h"
#include "batch/report/thread_report.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/fleet_support.h"

namespace quibex::batch {

namespace {

BenchReport Read(const std::string& name, PageInput input) {
  BenchReport report = *ReadJsonReport(ReadFileText(Fixture(name)), StopSource{}).report;
  if (input == PageInput::Hostile) {
    report.machine.cpu = LongName(kHostileCpu);
    report.machine.kernel = kHostileKernel;
    report.machine.compiler = "GCC & \"friends\" 'quoted'";
    for (StepReport& step : report.steps) step.placement = std::string(kHostileKernel) + " cpus";
  }
  return report;
}

}  // namespace

std::string LongName(std::string_view start) {
  std::string name(start);
  for (int i = 0; name.size() < 250; ++i) name += "_long" + std::to_string(i % 10);
  name.resize(250);
  return name;
}

std::string FixturePage(HtmlPageKind kind, PageInput input) {
  std::ostringstream page;
  switch (kind) {
    case HtmlPageKind::Run: {
      const BenchReport report = Read("schema2_cpu_threads2.json", input);
      std::vector<std::string> warnings =
          ShownWarningLines(ReportWarnings(report, FrequencySettings{}, 0));
      if (input == PageInput::Hostile) warnings.push_back("warning: <b>bold</b> & a\x1b[31m red");
      WriteHtmlReport(page, report, warnings);
      break;
    }
    case HtmlPageKind::Comparison: {
      const BenchReport a = Read("cpu_a.json", input);
      const BenchReport b = Read("cpu_b.json", input);
      const CompareResult compared = CompareReports(a, b);
      WriteHtmlComparison(page, *compared.comparison, std::nullopt, a, b, "cpu_a.json",
                          input == PageInput::Hostile ? kHostileName : "cpu_b.json");
      break;
    }
    case HtmlPageKind::History: {
      std::vector<HistoryRun> runs;
      for (int id = 3; id >= 1; --id) {
        HistoryRun run;
        run.id = id;
        run.facts = {"2026-12-0" + std::to_string(id) + "T10:00:00Z",
                     input == PageInput::Hostile ? kHostileHost : "bench-host",
                     input == PageInput::Hostile ? kHostileCpu : "Fixture CPU",
                     id == 2 ? "fpu" : "cpu",
                     id == 3 ? "4" : "1",
                     410000.0 + 1000 * id,
                     "3.1"};
        runs.push_back(run);
      }
      WriteHistoryHtml(page, runs);
      break;
    }
    case HtmlPageKind::Fleet: {
      std::vector<std::pair<std::string, BenchReport>> reports = MixedFleet();
      if (input == PageInput::Hostile) {
        reports.back().first = kHostileNode;
        for (auto& [name, report] : reports) {
          report.machine.cpu = LongName("Fleet_processor");
          // The slow node lies outside the fleet: its name is in the table
          // and beside its points in the chart.
          if (name == "slow") name = LongName("slow");
        }
      }
      WriteFleetHtml(page, Judged(reports));
      break;
    }
  }
  return page.str();
}

}  // namespace quibex::batch
