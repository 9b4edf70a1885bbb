// The history's use by the program.
#include "batch/cli/history_actions.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <system_error>

#include "batch/cli/action_texts.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/program_stop.h"
#include "batch/history/history_listing.h"
#include "batch/report/report_json_read.h"
#include "batch/report/run_warnings.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

std::string NotUpdated(const HistoryUse& use, const std::string& reason) {
  return "warning: the history was not updated: " +
         (use.path.empty() ? reason : PathText(use.path) + ": " + reason);
}

// The sheet's date and time texts for a stored run: its UTC time as the
// local time the sheet shows, " 5.03.96" and " 9:05"; and that time as the
// metrics give it.
void SheetTimeTexts(const std::string& time_utc, WriteSettings& settings) {
  std::tm utc{};
  if (std::sscanf(time_utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
    return;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  const std::time_t time = timegm(&utc);
  settings.run_time_unix_s = static_cast<std::int64_t>(time);
  std::tm local{};
  localtime_r(&time, &local);
  char date[32];
  char clock[32];
  std::snprintf(date, sizeof date, "%2d.%02d.%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100);
  std::snprintf(clock, sizeof clock, "%2d:%02d", local.tm_hour, local.tm_min);
  settings.date_text = std::string_view(date);
  settings.time_text = std::string_view(clock);
}

// The ids as the command line writes them, a run of consecutive ids as
// one range: "id:3, id:5-9".
std::string IdsText(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t last = i;
    while (last + 1 < ids.size() && ids[last + 1] == ids[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += kHistoryIdPrefix;
    text += std::to_string(ids[i]);
    if (last > i) {
      text += '-';
      text += std::to_string(ids[last]);
    }
    i = last + 1;
  }
  return text;
}

// The store for a deletion: one that is not there yet is read as the empty
// history it is, and not made.
std::optional<HistoryStore> OpenForDeletion(const HistoryUse& use, std::string& error) {
  std::error_code ignored;
  const HistoryAccess access =
      std::filesystem::exists(use.path, ignored) ? HistoryAccess::Write : HistoryAccess::Read;
  return HistoryStore::Open(use.path, access, error);
}

}  // namespace

std::optional<HistoryUse> PlanHistoryUse(const BenchOptions& options,
                                         const HistorySettings& settings, std::string& error) {
  HistoryUse use;
  if (!options.history_file.empty()) {
    use.path = options.history_file;
    use.place = StorePlace::Named;
    use.recording = Recording::On;
  } else {
    use.path = settings.default_path;
    use.no_path_reason = settings.no_path_reason;
    if (options.recording != HistoryRecording::Off && !settings.variable_error.empty()) {
      error = settings.variable_error;
      return std::nullopt;
    }
    use.recording =
        settings.recording == EnvironmentRecording::On ? Recording::On : Recording::Off;
  }
  if (options.recording == HistoryRecording::Off) use.recording = Recording::Off;
  return use;
}

bool UsesStore(const BenchOptions& options, const HistoryUse& use) {
  if (use.path.empty()) return false;
  auto stored = [](const ReportSource& source) { return source.kind != ReportSourceKind::File; };
  switch (options.action) {
    case BenchAction::History:
    case BenchAction::HistoryShow:
      return true;
    case BenchAction::Run:
      return use.recording == Recording::On || (options.against && stored(*options.against));
    case BenchAction::Compare: {
      std::string ignored;
      for (const std::string* side : {&options.compare_a_path, &options.compare_b_path}) {
        const std::optional<ReportSource> source =
            ReportSourceOf(*side, SourceWords::IdOrFile, ignored);
        if (source && stored(*source)) return true;
      }
      return use.recording == Recording::On;
    }
    default:
      return false;
  }
}

std::string StoreWords(const HistoryUse& use) {
  return (use.place == StorePlace::Named ? "--history-file " : "the history ") + PathText(use.path);
}

StorePlan PlanStore(const BenchOptions& options, const HistoryUse& use) {
  StorePlan plan;
  if (!UsesStore(options, use)) return plan;
  HistoryFileCheck check = CheckHistoryFile(use.path);
  if (check.refusal.empty()) {
    if (std::optional<std::string> other = StoreOfAnotherKind(check)) check.refusal = *other;
  }
  if (!check.refusal.empty()) {
    plan.refusal = StoreWords(use) + ": " + check.refusal;
    return plan;
  }
  plan.files = std::move(check.files);
  return plan;
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return WellFormedText(name);
}

std::string HostOf(const MachineInfo& machine) {
  return machine.host ? WellFormedText(*machine.host) : HostName();
}

HistoryRunKind KindOfThisRun(const BenchOptions& options, const MachineInfo& machine,
                             const std::string& host) {
  std::string threads = "1";
  if (options.thread_mode == ThreadMode::Scaling) {
    threads = "scaling";
  } else if (options.thread_mode == ThreadMode::Threads && options.threads) {
    switch (options.threads->count) {
      case ThreadCount::Cores:
        threads = "cores";
        break;
      case ThreadCount::All:
        threads = "all";
        break;
      case ThreadCount::Number:
        threads = std::to_string(options.threads->number);
        break;
    }
  }
  return {std::string(RunEntryOf(options.run).json_name), threads, host, machine.cpu};
}

bool ListHistory(const HistoryUse& use, OutputFormat format, TableWidth width, std::ostream& out,
                 std::string& error) {
  if (use.path.empty()) {
    error = "--history: no history: " + use.no_path_reason;
    return false;
  }
  std::optional<HistoryStore> store = HistoryStore::Open(use.path, HistoryAccess::Read, error);
  std::optional<std::vector<HistoryRun>> runs;
  if (store) runs = store->ListRuns(error);
  if (!runs) {
    error = "--history: " + PathText(use.path) + ": " + error;
    return false;
  }
  WriterOrSheets(&FormatRow::history_list, format)(out, *runs, width);
  return true;
}

bool ShowHistoryRun(const HistoryUse& use, std::int64_t id, OutputFormat format, BoxCharset boxes,
                    TableWidth width, const StopSource& stop, std::ostream& out,
                    std::string& error) {
  const std::string what = "--history-show " + std::string(kHistoryIdPrefix) + std::to_string(id);
  if (use.path.empty()) {
    error = what + ": no history: " + use.no_path_reason;
    return false;
  }
  std::optional<HistoryStore> store = HistoryStore::Open(use.path, HistoryAccess::Read, error);
  std::optional<HistoryRun> run;
  if (store) run = store->FindRun(id, error);
  if (!run) {
    error = what + ": the history " + PathText(use.path) + ": " +
            (error.empty() ? "holds no such run" : error);
    return false;
  }
  // A stored report is read as a file's would be, whatever form it is
  // shown in: a row changed behind the program's back is refused in the one
  // line a file would get, never passed on to a terminal or a parser.
  ReadReportResult read = ReadJsonReport(run->report, stop);
  if (!read.report) {
    // A stop is no fault of the stored report.
    error = stop.Asked() ? std::string(kQuitMessage)
                         : what + ": the stored report is not valid: " + read.error;
    return false;
  }
  const FormatRow& row = FormatRowOf(format);
  row.history_show(out, ShownRun{&*run, &*read.report, row.run, boxes, width});
  return true;
}

void ShowStoredDocument(std::ostream& out, const ShownRun& shown) {
  const std::string& document = shown.stored->report;
  if (IsWellFormedUtf8(document)) {
    out << document;
  } else {
    out << WellFormedText(document, ByteEscape::InJsonString);
  }
}

void ShowFromSamples(std::ostream& out, const ShownRun& shown) {
  WriteSettings settings;
  settings.boxes = shown.boxes;
  settings.width = shown.width;
  SheetTimeTexts(shown.stored->facts.time_utc, settings);
  // What the samples tell of the machine; the frequency settings it had
  // then are not stored.
  const BenchReport& report = *shown.report;
  const int cpu = report.threads ? report.threads->single_cpu : 0;
  settings.warnings = ShownWarningLines(ReportWarnings(report, FrequencySettings{}, cpu));
  shown.write(out, report, settings);
}

namespace {

// The deletion that delete asks of the store, for the action named what;
// none with the error set, naming the action and the store.
std::optional<HistoryDeletion> DeleteFromHistory(
    const HistoryUse& use, const std::string& what,
    const std::function<std::optional<HistoryDeletion>(HistoryStore&, std::string&)>& remove,
    std::string& error) {
  if (use.path.empty()) {
    error = what + ": no history: " + use.no_path_reason;
    return std::nullopt;
  }
  std::optional<HistoryStore> store = OpenForDeletion(use, error);
  std::optional<HistoryDeletion> deletion;
  if (store) deletion = remove(*store, error);
  if (!deletion) error = what + ": " + PathText(use.path) + ": " + error;
  return deletion;
}

// "deleted 2 of 5 runs: id:3, id:4".
std::string DeletedText(const HistoryDeletion& deletion) {
  return "deleted " + std::to_string(deletion.deleted.size()) + " of " +
         CountText(deletion.runs_before, "run", "runs") + ": " + IdsText(deletion.deleted);
}

}  // namespace

bool DeleteHistoryRuns(const HistoryUse& use, std::span<const std::int64_t> ids, std::ostream& out,
                       std::string& error) {
  const std::string what = "--history-delete";
  const std::optional<HistoryDeletion> deletion = DeleteFromHistory(
      use, what,
      [ids](HistoryStore& store, std::string& failed) { return store.DeleteRuns(ids, failed); },
      error);
  if (!deletion) return false;
  if (deletion->missing) {
    error = what + ": the history " + PathText(use.path) + " holds no run " +
            std::string(kHistoryIdPrefix) + std::to_string(*deletion->missing) +
            "; nothing was deleted";
    return false;
  }
  out << DeletedText(*deletion) << "\n";
  return true;
}

bool KeepLatestHistoryRuns(const HistoryUse& use, std::int64_t per_kind, std::ostream& out,
                           std::string& error) {
  const std::optional<HistoryDeletion> deletion = DeleteFromHistory(
      use, "--history-keep",
      [per_kind](HistoryStore& store, std::string& failed) {
        return store.KeepLatestRuns(per_kind, failed);
      },
      error);
  if (!deletion) return false;
  out << "kept the latest " << per_kind << " of each run, threads and host: ";
  if (deletion->deleted.empty()) {
    out << "deleted none of " << CountText(deletion->runs_before, "run", "runs") << "\n";
  } else {
    out << DeletedText(*deletion) << "\n";
  }
  return true;
}

ActionOutcome HistoryListAction(const BenchOptions& options, const HistoryUse& use) {
  return OutcomeOfWriting([&](std::ostream& out, std::string& error) {
    ListHistory(use, options.format, options.width, out, error);
  });
}

ActionOutcome HistoryShowAction(const BenchOptions& options, const HistoryUse& use) {
  return OutcomeOfWriting([&](std::ostream& out, std::string& error) {
    ShowHistoryRun(use, options.history_show_id, options.format,
                   options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8,
                   options.width, ProgramStop(), out, error);
  });
}

ActionOutcome HistoryDeleteAction(const BenchOptions& options, const HistoryUse& use) {
  return OutcomeOfWriting([&](std::ostream& out, std::string& error) {
    DeleteHistoryRuns(use, options.history_delete_ids, out, error);
  });
}

ActionOutcome HistoryKeepAction(const BenchOptions& options, const HistoryUse& use) {
  return OutcomeOfWriting([&](std::ostream& out, std::string& error) {
    KeepLatestHistoryRuns(use, options.history_keep, out, error);
  });
}

std::optional<std::string> RecordRunInHistory(const HistoryUse& use, const BenchReport& report,
                                              const std::string& report_json,
                                              const std::optional<HistoryComparison>& comparison) {
  if (use.recording == Recording::Off) return std::nullopt;
  if (use.path.empty()) return NotUpdated(use, use.no_path_reason);
  std::string error;
  if (use.place == StorePlace::Default && !MakeHistoryFolders(use.path, error)) {
    return NotUpdated(use, error);
  }
  // The row says what the report says of its time and host.
  HistoryRunFacts facts;
  facts.time_utc = report.details.time_utc.value_or(HistoryTimeText(std::time(nullptr)));
  facts.host = HostOf(report.machine);
  facts.cpu = report.machine.cpu;
  facts.run = std::string(RunEntryOf(report.run).json_name);
  facts.threads = report.threads ? report.threads->request : std::string("1");
  facts.score_level = report.Single().score_level;
  facts.version = report.version;
  std::optional<HistoryStore> store = HistoryStore::Open(use.path, HistoryAccess::Write, error);
  if (!store || !store->RecordRun(facts, report_json, comparison, error)) {
    return NotUpdated(use, error);
  }
  return std::nullopt;
}

std::optional<std::string> RecordComparisonInHistory(const HistoryUse& use,
                                                     const HistoryComparison& comparison) {
  if (use.recording == Recording::Off) return std::nullopt;
  if (use.path.empty()) return NotUpdated(use, use.no_path_reason);
  std::string error;
  if (use.place == StorePlace::Default && !MakeHistoryFolders(use.path, error)) {
    return NotUpdated(use, error);
  }
  std::optional<HistoryStore> store = HistoryStore::Open(use.path, HistoryAccess::Write, error);
  if (!store || !store->RecordComparison(comparison, error)) return NotUpdated(use, error);
  return std::nullopt;
}

}  // namespace quibex::batch
