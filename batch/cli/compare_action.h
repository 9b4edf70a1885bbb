// What --compare and --against share: reading a report from a JSON file or
// from the history, the comparison's tables (text or Markdown), the gate of
// --fail-if-slower, and the verdicts as the history keeps them; and the
// action of --compare.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "batch/cli/action_outcome.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/history_actions.h"
#include "batch/history/history_store.h"
#include "batch/measure/stop_source.h"
#include "batch/report/compare.h"
#include "batch/report/compared_runs.h"
#include "batch/report/comparison_writers.h"
#include "batch/report/gate.h"
#include "batch/report/report.h"

namespace quibex::batch {

// Any file a comparison reads is held to the size of the largest report
// --compare reads.
std::size_t MaxInputBytes();

// A report and where it came from.
struct LoadedReport {
  BenchReport report;
  // As the tables name it: the file's name, escaped, or "id:12".
  std::string name;
  // A stored run's id; none for a file.
  std::optional<std::int64_t> history_id;
  // A file's name as given; empty for a stored run.
  std::string file;
  // A stored run's host; empty for a file, which does not say.
  std::string host;
};

struct LoadResult {
  std::optional<LoadedReport> loaded;
  // One line without the program's name, when nothing was loaded.
  std::string error;
  // True when the stop ended the reading.
  bool stopped = false;
  // True when last or best found no earlier run of the kind in a history
  // that could be read: nothing to compare with yet.
  bool none_yet = false;
};

// The report a source names. A file is read whole (a FIFO waited for until
// a quit request); a stored run, or the latest or best run of kind, from the
// store at store_path (no_store_reason says why there is none when it is
// empty). kind is needed for Last and Best only. The stop (the program's)
// ends the reading; stopped then says so.
LoadResult LoadReportSource(const ReportSource& source, const std::string& store_path,
                            const std::string& no_store_reason, const HistoryRunKind* kind,
                            const StopSource& stop);

// For a report that does not say that its timed loops did their passes (one
// of an earlier build): one line naming it and saying that its work was not
// checked; none for a report that says so.
std::optional<std::string> UncheckedWorkNote(const LoadedReport& loaded);

// The kind of run a report is ("1" for one thread); its host is the stored
// run's, empty for a file.
HistoryRunKind KindOfReport(const LoadedReport& loaded);

// Why the baseline cannot stand against a run of the kind: another run,
// other threads, another processor or host, or other work (pass counts);
// none when it can. what names the baseline ("--against id:3").
std::optional<std::string> BaselineRefusal(const LoadedReport& baseline,
                                           const HistoryRunKind& kind, std::string_view what);

// B against A on the basis asked (per cycle where both runs can, or
// absolute); none with the error set when the two cannot be compared.
std::optional<ComparedRuns> CompareLoaded(const LoadedReport& a, const LoadedReport& b,
                                          CompareBasis basis, std::string& error);

// The comparison in the format (text unless markdown, json or html; text in
// 80 columns unless wide), with the gate where it was judged.
void WriteComparedRuns(std::ostream& out, const ComparedRuns& compared, const LoadedReport& a,
                       const LoadedReport& b, const GateOutcome* gate, OutputFormat format,
                       TableWidth width);

// The verdicts as the history keeps them, the baseline A and the candidate
// B as stored runs or files.
HistoryComparison ComparisonRecord(const ComparedRuns& compared, const LoadedReport* a,
                                   const LoadedReport* b,
                                   const std::optional<double>& allowed_pct,
                                   const GateOutcome& gate);

// The report a source names, for a comparison: a refusal or a quit request
// as the action's error; none_yet set when last or best found no run yet.
std::optional<LoadedReport> LoadForComparison(const ReportSource& source, const HistoryUse& history,
                                              const HistoryRunKind* kind, std::string_view what,
                                              std::string& error, bool* none_yet = nullptr);

// --compare: B against A, from files or the history, in the format asked,
// with the gate where --fail-if-slower asks for it.
ActionOutcome Compare(const BenchOptions& options, const HistoryUse& history);

}  // namespace quibex::batch
