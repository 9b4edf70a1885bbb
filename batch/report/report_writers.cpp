// The writers of the table: each is the report's own writer of that form,
// with the steps of several threads after the single thread's.
#include "batch/report/report_writers.h"

#include "batch/report/bench_chart.h"
#include "batch/report/chart.h"
#include "batch/report/comparison_writers.h"
#include "batch/report/report_json_write.h"
#include "batch/report/report_html.h"
#include "batch/report/report_markdown.h"
#include "batch/report/report_prometheus.h"
#include "batch/report/report_trackers.h"
#include "batch/report/run_facts.h"
#include "batch/report/thread_report.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace quibex::batch {

void WriteSheetForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings) {
  WriteSheetReport(out, report, settings.boxes, settings.date_text, settings.time_text,
                   settings.width);
  if (report.threads) WriteThreadsSheet(out, report, settings.width);
  // How the run came about, after its figures.
  out << "\n";
  WriteRunFacts(out, report, settings.width);
}

void WriteCsvForm(std::ostream& out, const BenchReport& report, const WriteSettings&) {
  if (report.threads) {
    WriteThreadsCsv(out, report);
  } else {
    WriteCsvReport(out, report);
  }
}

void WriteJsonForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings) {
  std::optional<ReportJsonText> laid_out;
  const ReportJsonText& json = settings.json != nullptr ? *settings.json : laid_out.emplace(report);
  if (settings.against == nullptr) {
    json.Write(out);
    return;
  }
  const nlohmann::ordered_json comparison = ComparisonJson(*settings.against);
  json.Write(out, &comparison);
}

void WriteChartForm(std::ostream& out, const BenchReport& report, const WriteSettings&) {
  WriteChartSvg(out, RunChart(report));
}

void WriteMarkdownForm(std::ostream& out, const BenchReport& report, const WriteSettings&) {
  WriteMarkdownReport(out, report);
}

void WriteBencherForm(std::ostream& out, const BenchReport& report, const WriteSettings&) {
  WriteBencherReport(out, report);
}

void WriteGithubBenchmarkForm(std::ostream& out, const BenchReport& report,
                              const WriteSettings&) {
  WriteGithubBenchmarkReport(out, report);
}

void WritePrometheusForm(std::ostream& out, const BenchReport& report,
                         const WriteSettings& settings) {
  WritePrometheusReport(out, report, settings.run_time_unix_s);
}

void WriteHtmlForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings) {
  WriteHtmlReport(out, report, settings.warnings);
}

void WriteReport(std::ostream& out, const BenchReport& report, OutputFormat format,
                 const WriteSettings& settings) {
  kReportWriters[static_cast<std::size_t>(format)].write(out, report, settings);
}

}  // namespace quibex::batch
