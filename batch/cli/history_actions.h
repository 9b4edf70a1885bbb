// What quibex-bench does with its history: which store this invocation
// uses and whether it records, --history and --history-show, and recording
// a run or a comparison after it, where a store that fails costs only a
// warning line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "batch/cli/action_outcome.h"
#include "batch/cli/bench_options.h"
#include "batch/history/history_location.h"
#include "batch/history/history_store.h"
#include "batch/measure/machine_info.h"
#include "batch/measure/stop_source.h"
#include "batch/report/report.h"
#include "batch/report/report_writers.h"

namespace quibex::batch {

// Whether this invocation records its run or comparison.
enum class Recording { On, Off };
// Whether the store is the default one, whose folders are made as needed,
// or one that --history-file names.
enum class StorePlace { Default, Named };

struct HistoryUse {
  // Empty when no store can be named, and then why.
  std::string path;
  std::string no_path_reason;
  StorePlace place = StorePlace::Default;
  Recording recording = Recording::Off;
};

// The store and the recording the command line and the environment ask
// for: --no-history records nothing, --history-file names the store and
// records into it, else the environment decides. None with the error set
// when QUIBEX_HISTORY holds a wrong value and the command line leaves the
// choice to it.
std::optional<HistoryUse> PlanHistoryUse(const BenchOptions& options,
                                         const HistorySettings& settings, std::string& error);

// Whether this invocation opens the store: to record into it, to list or
// show its runs, or to read a baseline or a side of a comparison from it.
bool UsesStore(const BenchOptions& options, const HistoryUse& use);
// The store as a message names it: "--history-file h.sqlite", or for the
// default one "the history /home/me/.local/share/quibex/history.sqlite".
std::string StoreWords(const HistoryUse& use);
// The store's refusal when one of the checks of a file kept in place fails
// (its name first), and otherwise the files it and SQLite keep beside it, as
// the same-file check names them. Nothing when the invocation uses no store.
struct StorePlan {
  std::string refusal;
  std::vector<HistoryFileCheck::File> files;
};
StorePlan PlanStore(const BenchOptions& options, const HistoryUse& use);

// This machine's name, as the history stores it.
std::string HostName();
// A run's host: the machine's name as its report holds it, else this
// machine's.
std::string HostOf(const MachineInfo& machine);

// The kind of run the options ask for on this machine.
HistoryRunKind KindOfThisRun(const BenchOptions& options, const MachineInfo& machine,
                             const std::string& host);

// --history: the runs, newest first, in the format's entry point of the
// registry of formats (text, Markdown or a page). False with the error set
// when the store cannot be read.
bool ListHistory(const HistoryUse& use, OutputFormat format, TableWidth width, std::ostream& out,
                 std::string& error);

// --history-show: the stored run in the format asked, once its report has
// passed the checks of a report read from a file, by the format's entry
// point in the registry of formats. The stop (the program's) ends the
// reading of the stored report.
bool ShowHistoryRun(const HistoryUse& use, std::int64_t id, OutputFormat format, BoxCharset boxes,
                    TableWidth width, const StopSource& stop, std::ostream& out,
                    std::string& error);

// A recorded run as --history-show shows it: the stored run, its report read
// back and checked, the run's writer of the format asked, and the sheet's
// settings.
struct ShownRun {
  const HistoryRun* stored = nullptr;
  const BenchReport* report = nullptr;
  void (*write)(std::ostream& out, const BenchReport& report,
                const WriteSettings& settings) = nullptr;
  BoxCharset boxes = BoxCharset::Utf8;
  TableWidth width = TableWidth::Fit80;
};

// The run from its samples, as a run computes its output, by the writer.
void ShowFromSamples(std::ostream& out, const ShownRun& shown);
// The JSON document exactly as the run stored it; that of an older build
// with bytes that are not UTF-8 as the reader took it, so that every JSON
// reader takes it.
void ShowStoredDocument(std::ostream& out, const ShownRun& shown);

// --history-delete: deletes the runs with the ids, all of them or none, and
// says which went. False with the error set when one is not there or the
// store fails; nothing is deleted then.
bool DeleteHistoryRuns(const HistoryUse& use, std::span<const std::int64_t> ids, std::ostream& out,
                       std::string& error);

// --history-keep: deletes every run but the latest per_kind of each run,
// threads and host, and says which went. False with the error set when the
// store fails; nothing is deleted then.
bool KeepLatestHistoryRuns(const HistoryUse& use, std::int64_t per_kind, std::ostream& out,
                           std::string& error);

// The actions of --history, --history-show, --history-delete and
// --history-keep over the use, as the options ask: each the outcome of the
// function above that does it.
ActionOutcome HistoryListAction(const BenchOptions& options, const HistoryUse& use);
ActionOutcome HistoryShowAction(const BenchOptions& options, const HistoryUse& use);
ActionOutcome HistoryDeleteAction(const BenchOptions& options, const HistoryUse& use);
ActionOutcome HistoryKeepAction(const BenchOptions& options, const HistoryUse& use);

// Records the run (and the comparison it made) when the use records: its
// facts from the report, and report_json, the report's JSON document as the
// run laid it out (ReportJsonText), stored as it is. The warning line when
// the store could not be written, without the program's name.
std::optional<std::string> RecordRunInHistory(const HistoryUse& use, const BenchReport& report,
                                              const std::string& report_json,
                                              const std::optional<HistoryComparison>& comparison);
std::optional<std::string> RecordComparisonInHistory(const HistoryUse& use,
                                                     const HistoryComparison& comparison);

}  // namespace quibex::batch
