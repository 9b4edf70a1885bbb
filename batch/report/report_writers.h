// The one table of the formats a run is written in: the results sheet with
// its tables, JSON, CSV, GitHub-flavoured Markdown tables, the JSON that
// Bencher and github-action-benchmark take, a Prometheus textfile and a
// self-contained HTML page, each working from the one report model for a
// run of one thread and of several alike; and, apart from them, the SVG
// chart that --chart draws beside any of them. Adding a format is a value
// of OutputFormat, a row here and a writer of its own, and a row of the
// program's registry of formats (batch/cli/format_registry.h), which says
// what it writes for the actions other than a run.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/report/report.h"
#include "platform/bounded_string.h"
#include "util/results_file.h"

namespace quibex::batch {

struct ComparisonDocument;
class ReportJsonText;

// The formats of --format, in the order the usage text lists their words.
enum class OutputFormat : std::uint8_t {
  Sheet,
  Json,
  Csv,
  Markdown,
  Bencher,
  GithubBenchmark,
  Prometheus,
  Html
};

// What a writer needs beyond the report.
struct WriteSettings {
  BoxCharset boxes = BoxCharset::Utf8;
  // The sheet's header: the date and time the run was written.
  BoundedString<8> date_text;
  BoundedString<5> time_text;
  // The text tables in 80 columns, or in full.
  TableWidth width = TableWidth::Fit80;
  // When the run was written, in seconds since 1970; none where not known.
  std::optional<std::int64_t> run_time_unix_s;
  // The run's warnings as the program gave them, for the page that shows
  // them in words.
  std::vector<std::string> warnings;
  // The comparison of --against, which the run's JSON holds; none without.
  const ComparisonDocument* against = nullptr;
  // The report's JSON as the run laid it out once, for the history too:
  // the JSON form writes it rather than lay the report out again. None
  // lays it out.
  const ReportJsonText* json = nullptr;
};

struct ReportWriter {
  OutputFormat format;
  void (*write)(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
};

void WriteSheetForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
void WriteCsvForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
void WriteJsonForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
void WriteMarkdownForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
void WriteBencherForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);
void WriteGithubBenchmarkForm(std::ostream& out, const BenchReport& report,
                              const WriteSettings& settings);
void WritePrometheusForm(std::ostream& out, const BenchReport& report,
                         const WriteSettings& settings);
void WriteHtmlForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);

// clang-format off
inline constexpr auto kReportWriters = std::to_array<ReportWriter>({
  {OutputFormat::Sheet,           WriteSheetForm},
  {OutputFormat::Json,            WriteJsonForm},
  {OutputFormat::Csv,             WriteCsvForm},
  {OutputFormat::Markdown,        WriteMarkdownForm},
  {OutputFormat::Bencher,         WriteBencherForm},
  {OutputFormat::GithubBenchmark, WriteGithubBenchmarkForm},
  {OutputFormat::Prometheus,      WritePrometheusForm},
  {OutputFormat::Html,            WriteHtmlForm},
});
// clang-format on

constexpr bool ReportWritersInFormatOrder() {
  for (std::size_t i = 0; i < kReportWriters.size(); ++i) {
    if (static_cast<std::size_t>(kReportWriters[i].format) != i) return false;
  }
  return kReportWriters.size() == static_cast<std::size_t>(OutputFormat::Html) + 1;
}
static_assert(ReportWritersInFormatOrder(), "kReportWriters in OutputFormat order");

// Writes the report in the format.
void WriteReport(std::ostream& out, const BenchReport& report, OutputFormat format,
                 const WriteSettings& settings);

// The run's chart as an SVG document, which --chart writes beside the
// output of any format.
void WriteChartForm(std::ostream& out, const BenchReport& report, const WriteSettings& settings);

}  // namespace quibex::batch
