// The one registry of quibex-bench's formats: per --format its word and the
// entry point that writes it for each action: a run, a recorded run
// (--history-show), a comparison, a fleet, the history's list and --verify,
// none where the action does not take the format. The option parser, the
// usage text and the refusals read it, and a test holds the manual's lists
// of formats to it. The chart is no format: --chart draws it beside any.
// It sits with the command line because the writers it names live in the
// report, fleet, history and verify libraries, which only this one sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/bench_options.h"
#include "batch/cli/history_actions.h"
#include "batch/fleet/fleet_writers.h"
#include "batch/history/history_listing.h"
#include "batch/report/comparison_writers.h"
#include "batch/report/report_writers.h"
#include "batch/verify/verify.h"

namespace quibex::batch {

using RunWrite = decltype(ReportWriter::write);
using ComparisonWrite = void (*)(std::ostream& out, const ComparisonDocument& document);
using FleetWrite = void (*)(std::ostream& out, const FleetReport& fleet);
using HistoryListWrite = void (*)(std::ostream& out, std::span<const HistoryRun> runs,
                                  TableWidth width);
using HistoryShowWrite = void (*)(std::ostream& out, const ShownRun& shown);
using VerifyWrite = void (*)(std::ostream& out, const VerifyOutcome& outcome);

// Whether an action takes a format that --format names, or writes it only
// as its default, when no --format is given: a comparison, the history's
// list and --verify write their text so, and refuse --format sheet.
enum class Naming : std::uint8_t { ByName, DefaultOnly };

// An action's entry point for a format; none where the action does not
// take it.
// Whether it has one is said apart from the pointer: a sanitizing compiler
// does not compare a function's address at compile time, and the checks
// below run there.
template <class Write>
struct ActionWriter {
  constexpr ActionWriter() = default;
  constexpr ActionWriter(Write entry, Naming how = Naming::ByName)
      : write(entry), naming(how), present(true) {}
  Write write = nullptr;
  Naming naming = Naming::ByName;
  bool present = false;
};

// Where a run's comparison of --against goes: after the run's output in the
// format's own comparison (the sheet, Markdown), inside the run's document
// (JSON), or on standard error as the text table, so that the formats a
// program reads stay one document.
enum class AgainstPlace : std::uint8_t { AfterOutput, InDocument, StandardError };

struct FormatRow {
  OutputFormat format;
  // What --format takes for it.
  std::string_view word;
  // The run's writer: the row of kReportWriters.
  RunWrite run;
  // A recorded run: from its samples through the run's writer, or the
  // document it stored.
  HistoryShowWrite history_show;
  ActionWriter<ComparisonWrite> comparison;
  ActionWriter<FleetWrite> fleet;
  ActionWriter<HistoryListWrite> history_list;
  ActionWriter<VerifyWrite> verify;
  AgainstPlace against;
};

// The history's list as Markdown and as a page, in the list's signature.
void ListHistoryMarkdown(std::ostream& out, std::span<const HistoryRun> runs, TableWidth width);
void ListHistoryHtml(std::ostream& out, std::span<const HistoryRun> runs, TableWidth width);

inline constexpr Naming kDefaultOnly = Naming::DefaultOnly;

// clang-format off
inline constexpr auto kFormats = std::to_array<FormatRow>({
  // format                       word                run writer                history-show
  //   comparison                               fleet                 history list                        verify
  //   --against
  {OutputFormat::Sheet,           "sheet",            WriteSheetForm,           ShowFromSamples,
     {WriteComparisonText, kDefaultOnly},     {WriteFleetText},     {WriteHistoryListing, kDefaultOnly}, {WriteVerifyOutcome, kDefaultOnly},
     AgainstPlace::AfterOutput},
  {OutputFormat::Json,            "json",             WriteJsonForm,            ShowStoredDocument,
     {WriteComparisonJson},                   {WriteFleetJson},     {},                                  {},
     AgainstPlace::InDocument},
  {OutputFormat::Csv,             "csv",              WriteCsvForm,             ShowFromSamples,
     {},                                      {WriteFleetCsv},      {},                                  {},
     AgainstPlace::StandardError},
  {OutputFormat::Markdown,        "markdown",         WriteMarkdownForm,        ShowFromSamples,
     {WriteComparisonMarkdown},               {WriteFleetMarkdown}, {ListHistoryMarkdown},               {},
     AgainstPlace::AfterOutput},
  {OutputFormat::Bencher,         "bencher",          WriteBencherForm,         ShowFromSamples,
     {},                                      {},                   {},                                  {},
     AgainstPlace::StandardError},
  {OutputFormat::GithubBenchmark, "github-benchmark", WriteGithubBenchmarkForm, ShowFromSamples,
     {},                                      {},                   {},                                  {},
     AgainstPlace::StandardError},
  {OutputFormat::Prometheus,      "prometheus",       WritePrometheusForm,      ShowFromSamples,
     {},                                      {},                   {},                                  {WriteVerifyMetrics},
     AgainstPlace::StandardError},
  {OutputFormat::Html,            "html",             WriteHtmlForm,            ShowFromSamples,
     {WriteComparisonHtml},                   {WriteFleetHtml},     {ListHistoryHtml},                   {},
     AgainstPlace::StandardError},
});
// clang-format on

// Each row at its format's index, every format with its row, each with the
// run's writer that the report's own table gives it (the columns are given
// in order, so a row cannot leave out the way to show a recorded run); only the sheet, the default, may be written by default
// alone, and every action that takes a format writes the sheet.
constexpr bool FormatRowsComplete() {
  if (kFormats.size() != static_cast<std::size_t>(OutputFormat::Html) + 1) return false;
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    const FormatRow& row = kFormats[i];
    if (static_cast<std::size_t>(row.format) != i) return false;
    // The same function compares at compile time everywhere; two that
    // differ stop a sanitizing compiler here, which fails the build too.
    if (row.run != kReportWriters[i].write) return false;
    // The comparison after the output is the format's own, and only JSON
    // has a document to hold it.
    if (row.against == AgainstPlace::AfterOutput && !row.comparison.present) return false;
    if ((row.against == AgainstPlace::InDocument) != (row.format == OutputFormat::Json)) {
      return false;
    }
    if (row.format != OutputFormat::Sheet &&
        (row.comparison.naming == kDefaultOnly || row.fleet.naming == kDefaultOnly ||
         row.history_list.naming == kDefaultOnly || row.verify.naming == kDefaultOnly)) {
      return false;
    }
    if (row.format == OutputFormat::Sheet &&
        (!row.comparison.present || !row.fleet.present || !row.history_list.present ||
         !row.verify.present)) {
      return false;
    }
  }
  return true;
}
static_assert(FormatRowsComplete(), "kFormats: one complete row per OutputFormat, in its order");

// The order in which a refusal and the manual name the formats an action
// takes; the usage text names them all in the registry's order.
// clang-format off
inline constexpr auto kFormatListOrder = std::to_array<OutputFormat>({
  OutputFormat::Sheet, OutputFormat::Markdown, OutputFormat::Json, OutputFormat::Csv,
  OutputFormat::Html, OutputFormat::Bencher, OutputFormat::GithubBenchmark,
  OutputFormat::Prometheus,
});
// clang-format on

constexpr bool FormatListOrderNamesEachOnce() {
  std::array<int, kFormats.size()> seen{};
  for (const OutputFormat format : kFormatListOrder) ++seen[static_cast<std::size_t>(format)];
  for (const int count : seen) {
    if (count != 1) return false;
  }
  return kFormatListOrder.size() == kFormats.size();
}
static_assert(FormatListOrderNamesEachOnce(), "kFormatListOrder names every format once");

constexpr const FormatRow& FormatRowOf(OutputFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

// The word --format takes for it.
constexpr std::string_view FormatWord(OutputFormat format) { return FormatRowOf(format).word; }

// How an action takes a format: not at all, as its default alone, or when
// --format names it. A benchmark run and --history-show take every format;
// an action without a column of the registry takes none.
enum class FormatTaken : std::uint8_t { No, AsDefault, ByName };

constexpr FormatTaken FormatTakenBy(BenchAction action, OutputFormat format) {
  const FormatRow& row = FormatRowOf(format);
  const auto taken = [](const auto& writer) {
    if (!writer.present) return FormatTaken::No;
    return writer.naming == kDefaultOnly ? FormatTaken::AsDefault : FormatTaken::ByName;
  };
  switch (action) {
    case BenchAction::Run:
    case BenchAction::HistoryShow:
      return FormatTaken::ByName;
    case BenchAction::Compare:
      return taken(row.comparison);
    case BenchAction::Fleet:
      return taken(row.fleet);
    case BenchAction::History:
      return taken(row.history_list);
    case BenchAction::Verify:
      return taken(row.verify);
    default:
      return FormatTaken::No;
  }
}

// Whether --format is a setting of the action at all.
constexpr bool ActionTakesFormats(BenchAction action) {
  return FormatTakenBy(action, OutputFormat::Sheet) != FormatTaken::No;
}

// Every format's word joined, in the registry's order: "sheet|json|..." for
// the usage text, "sheet, json, ... or html" for a message.
constexpr std::string FormatWords(std::string_view separator, std::string_view last_separator) {
  std::string list;
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (i > 0) list += i + 1 == kFormats.size() ? last_separator : separator;
    list += kFormats[i].word;
  }
  return list;
}

// The words of the formats that --format may name for the action, in
// kFormatListOrder: "markdown, json or html".
std::string FormatWordsNamedBy(BenchAction action, std::string_view separator,
                               std::string_view last_separator);

// The action's writer of the format; the sheet's where the format has none
// for the action, which the option parser does not let through.
template <class Write>
Write WriterOrSheets(ActionWriter<Write> FormatRow::*column, OutputFormat format) {
  const Write write = (FormatRowOf(format).*column).write;
  return write != nullptr ? write : (FormatRowOf(OutputFormat::Sheet).*column).write;
}

}  // namespace quibex::batch
