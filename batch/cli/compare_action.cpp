// Reading, comparing and judging reports.
#include "batch/cli/compare_action.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

#include "batch/cli/action_texts.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/program_stop.h"
#include "batch/cli/report_source.h"
#include "batch/report/bench_chart.h"
#include "batch/report/chart.h"
#include "batch/report/report_json_read.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"
#include "platform/quit_signals.h"
#include "platform/services.h"

namespace quibex::batch {

namespace {

// Turns a named source into a parsed report and compares two of them. LoadReportSource sends a
// file to LoadFile, which reads it in pieces under a size cap, and other sources to LoadStored,
// which asks the history; both parse with ReadJsonReport and return a LoadedReport that remembers
// its origin. Compare loads A, then B, computes the comparison, judges it when a threshold was
// given, and derives the output, the history record and the chart from that one result.
// KindOfReport and BaselineRefusal settle whether a baseline may stand against a run.
enum class ReadOutcome { Read, Failed, Stopped };

// Waits until the descriptor can be read (or tells what is wrong with it)
// or a quit is requested.
bool WaitReadable(int descriptor) {
  // Anything but Woken counts as readable, so an error on the descriptor is left for the read that
  // follows to report.
  return WaitForDescriptorOrQuit(descriptor, POLLIN, -1) != DescriptorWait::Woken;
}

// The whole file, at most MaxInputBytes(). A FIFO or a terminal is waited
// for without blocking, so that a quit request ends the wait.
ReadOutcome ReadInputFile(const std::string& path, const StopSource& stop, std::string& text,
                          std::string& error) {
  const std::size_t max_bytes = MaxInputBytes();
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal named here from becoming the controlling one.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return ReadOutcome::Failed;
  }
  // Zeroed, so that after a failed fstat the file counts as not regular and is waited for before
  // each read.
  struct stat status {};
  // Opening a directory for reading succeeds, so it has to be caught here; fstat set no errno,
  // hence EISDIR by name.
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    error = std::string("cannot read it: ") + std::strerror(EISDIR);
    return ReadOutcome::Failed;
  }
  // A regular file's text is held once, not grown by doubling.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    // The size is only a hint for the reservation: the file may grow while it is read, so the loop
    // below checks the cap again.
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), max_bytes));
  }
  std::vector<char> buffer(1 << 16);
  ReadOutcome outcome = ReadOutcome::Read;
  for (;;) {
    // Asked before each piece, because a regular file never passes through WaitReadable and would
    // otherwise be read to its end after a quit request.
    if (stop.Asked()) {
      outcome = ReadOutcome::Stopped;
      break;
    }
    // A FIFO nobody has written to yet reads as its end: wait for data first.
    if (!S_ISREG(status.st_mode) && !WaitReadable(descriptor)) {
      outcome = ReadOutcome::Stopped;
      break;
    }
    const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // The descriptor does not block, so a read can find nothing even after the wait; going round
      // again repeats the stop check and the wait.
      if (errno == EINTR || errno == EAGAIN) continue;
      error = std::string("cannot read it: ") + std::strerror(errno);
      outcome = ReadOutcome::Failed;
      break;
    }
    // Checked before appending, so the text never exceeds the cap, while a file of exactly
    // max_bytes still passes. The shift turns bytes into MiB: 67108864 would print as 64.
    if (text.size() + static_cast<std::size_t>(got) > max_bytes) {
      error = "larger than " + std::to_string(max_bytes >> 20) + " MiB, not a quibex-bench result";
      outcome = ReadOutcome::Failed;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return outcome;
}

// Reads the whole file, then parses it, and puts the path before whatever went wrong. A stopped
// read sets no message of its own, so the error is then just the path and a colon: callers must
// look at stopped first, as LoadForComparison does.
LoadResult LoadFile(const std::string& path, const StopSource& stop) {
  LoadResult result;
  std::string text;
  const ReadOutcome outcome = ReadInputFile(path, stop, text, result.error);
  if (outcome != ReadOutcome::Read) {
    result.stopped = outcome == ReadOutcome::Stopped;
    // The missing file is recognised by its message, so the text compared here must stay the same
    // as the one ReadInputFile builds. With no file 12, the hint added is "(a recorded run is
    // named id:12)".
    const bool digits = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    // A number that names no file was most likely meant as a history id.
    if (digits && result.error == std::string("cannot read it: ") + std::strerror(ENOENT)) {
      result.error += " (a recorded run is named id:" + path + ")";
    }
    result.error = PathText(path) + ": " + result.error;
    return result;
  }
  ReadReportResult read = ReadJsonReport(text, stop);
  if (!read.report) {
    // The parser watches the same stop, so a failed parse counts as stopped when a quit has been
    // asked for.
    result.stopped = stop.Asked();
    result.error = PathText(path) + ": " + read.error;
    return result;
  }
  result.loaded = LoadedReport{std::move(*read.report), path, std::nullopt, path, {}};
  return result;
}

// Puts a thread request into words for messages: "1" becomes "one thread", "scaling" becomes
// "--scaling", "4" becomes "--threads 4". The request may come from a report's text, so the last
// case is escaped.
std::string ThreadsWords(const std::string& threads) {
  if (threads == "1") return "one thread";
  if (threads == "scaling") return "--scaling";
  return "--threads " + EscapedText(threads);
}

// File leaves the switch for the return below it. With no default label, a compiler that checks
// switches over enums can point out a kind added later.
std::string SourceName(const ReportSource& source) {
  switch (source.kind) {
    case ReportSourceKind::Last:
      return "last";
    case ReportSourceKind::Best:
      return "best";
    case ReportSourceKind::HistoryId:
      return std::string(kHistoryIdPrefix) + std::to_string(source.id);
    case ReportSourceKind::File:
      break;
  }
  return source.path;
}

// Finds a run in the history by id, or by choice among the runs of a kind, and parses its stored
// report. For Last and Best kind must not be null, as it is dereferenced unchecked; a HistoryId
// never touches it.
LoadResult LoadStored(const ReportSource& source, const std::string& store_path,
                      const std::string& no_store_reason, const HistoryRunKind* kind,
                      const StopSource& stop) {
  LoadResult result;
  const std::string name = SourceName(source);
  if (store_path.empty()) {
    result.error = name + ": no history: " + no_store_reason;
    return result;
  }
  std::string error;
  std::optional<HistoryStore> store = HistoryStore::Open(store_path, HistoryAccess::Read, error);
  if (!store) {
    result.error = name + ": the history " + PathText(store_path) + ": " + error;
    return result;
  }
  std::optional<HistoryRun> run;
  if (source.kind == ReportSourceKind::HistoryId) {
    run = store->FindRun(source.id, error);
  } else {
    run = store->FindBaseline(source.kind == ReportSourceKind::Last ? BaselineChoice::Last
                                                                    : BaselineChoice::Best,
                              *kind, error);
  }
  if (!run) {
    // No run can mean two things: a message in error says the lookup failed, an empty one that
    // nothing matched.
    if (!error.empty()) {
      result.error = name + ": the history " + PathText(store_path) + ": " + error;
    } else if (source.kind == ReportSourceKind::HistoryId) {
      result.error = name + ": the history " + PathText(store_path) + " holds no such run";
    } else {
      // Set only for Last and Best, so that a caller can tell a history with no run of this kind
      // yet from a real failure. An unknown id stays a plain error.
      result.none_yet = true;
      result.error = name + ": the history " + PathText(store_path) + " holds no " +
                     EscapedText(kind->run) + " run of " + ThreadsWords(kind->threads) +
                     " on this machine yet";
    }
    return result;
  }
  ReadReportResult read = ReadJsonReport(run->report, stop);
  if (!read.report) {
    result.stopped = stop.Asked();
    result.error = name + ": the stored report is not valid: " + read.error;
    return result;
  }
  // The name is built from the run found, so what was asked for as last or best appears from here
  // on as an id, such as id:12.
  result.loaded = LoadedReport{std::move(*read.report),
                               std::string(kHistoryIdPrefix) + std::to_string(run->id), run->id,
                               {}, run->facts.host};
  return result;
}

// Appends to the list it is given: the single and the multi-core rows share one list, and part
// tells them apart. A comparison without a score adds just its test rows.
void AddFigures(const ReportComparison& comparison, std::string_view part,
                std::vector<HistoryFigureVerdict>& figures) {
  for (const TestComparison& row : comparison.tests) {
    figures.push_back({std::string(part), std::string(Catalogue(row.kind).name), row.ratio,
                       std::string(VerdictWord(row.verdict)), row.u_test.p_value});
  }
  if (comparison.score) {
    figures.push_back({std::string(part), comparison.score_label + " score", comparison.score_ratio,
                       std::string(VerdictWord(comparison.score->verdict)),
                       comparison.score->u_test.p_value});
  }
}

}  // namespace

std::size_t MaxInputBytes() { return kMaxReportBytes; }

// A file needs neither a store nor a kind, so callers that read only files may pass empty strings
// and null for them.
LoadResult LoadReportSource(const ReportSource& source, const std::string& store_path,
                            const std::string& no_store_reason, const HistoryRunKind* kind,
                            const StopSource& stop) {
  if (source.kind == ReportSourceKind::File) return LoadFile(source.path, stop);
  return LoadStored(source, store_path, no_store_reason, kind, stop);
}

// A note and not a refusal: Compare adds it to its notes and goes on.
std::optional<std::string> UncheckedWorkNote(const LoadedReport& loaded) {
  if (loaded.report.loops_checked) return std::nullopt;
  return loaded.name +
         ": the work was not checked: the report does not say that its timed loops did their "
         "passes (a build that did not count them)";
}

// A report without a threads section counts as a request of "1", so it matches a one-thread run in
// BaselineRefusal.
HistoryRunKind KindOfReport(const LoadedReport& loaded) {
  const BenchReport& report = loaded.report;
  // A stored run's host is the history's; a file's is what its report says,
  // where it says.
  std::string host = loaded.host;
  if (host.empty() && report.machine.host) host = WellFormedText(*report.machine.host);
  return {std::string(RunEntryOf(report.run).json_name),
          report.threads ? report.threads->request : std::string("1"), host,
          report.machine.cpu};
}

// Returns the first mismatch found, so a baseline that differs in several ways is refused for one
// reason: run, threads, processor, host, then pass counts.
std::optional<std::string> BaselineRefusal(const LoadedReport& baseline,
                                           const HistoryRunKind& kind, std::string_view what) {
  const HistoryRunKind other = KindOfReport(baseline);
  const std::string named(what);
  if (other.run != kind.run) {
    return named + " is a " + EscapedText(other.run) + " run, and this is a " +
           EscapedText(kind.run) + " run";
  }
  if (other.threads != kind.threads) {
    return named + " is a run of " + ThreadsWords(other.threads) + ", and this one of " +
           ThreadsWords(kind.threads);
  }
  if (other.cpu != kind.cpu) {
    return named + " ran on another processor (" + EscapedText(other.cpu) + ", here " +
           EscapedText(kind.cpu) + ")";
  }
  // A report written before reports held their host does not say it.
  if (!other.host.empty() && other.host != kind.host) {
    return named + " ran on another host (" + EscapedText(other.host) + ", here " +
           EscapedText(kind.host) + ")";
  }
  for (const TestReport& test : baseline.report.Single().tests) {
    // Times are comparable only for equal work: if the baseline did 1000 passes and this build
    // does 2000, an unchanged kernel would seem twice as slow.
    if (test.passes != IterationCounts[Index(test.kind)]) {
      return named + ": " + std::string(Catalogue(test.kind).name) +
             "'s pass count differs from this build's, so the work differs";
    }
  }
  return std::nullopt;
}

// The error is written only when there is no result; on success it keeps what the caller had in
// it.
std::optional<ComparedRuns> CompareLoaded(const LoadedReport& a, const LoadedReport& b,
                                          CompareBasis basis, std::string& error) {
  ComparedRunsResult compared = CompareRuns(a.report, b.report, basis);
  if (!compared.runs) error = std::move(compared.error);
  return std::move(compared.runs);
}

void WriteComparedRuns(std::ostream& out, const ComparedRuns& compared, const LoadedReport& a,
                       const LoadedReport& b, const GateOutcome* gate, OutputFormat format,
                       TableWidth width) {
  // The document holds pointers to the comparison and both reports, so it must not outlive this
  // call.
  const ComparisonDocument document{&compared, {&a.report, a.name, a.history_id},
                                    {&b.report, b.name, b.history_id}, gate, width};
  // The option parser lets a comparison take only the formats it has a writer for.
  WriterOrSheets(&FormatRow::comparison, format)(out, document);
}

// Either side may be null, which leaves that side's run and file unset in the record.
HistoryComparison ComparisonRecord(const ComparedRuns& compared, const LoadedReport* a,
                                   const LoadedReport* b,
                                   const std::optional<double>& allowed_pct,
                                   const GateOutcome& gate) {
  HistoryComparison record;
  record.time_utc = HistoryTimeText(std::time(nullptr));
  if (a != nullptr) {
    record.baseline_run = a->history_id;
    record.baseline_file = a->file;
  }
  if (b != nullptr) {
    record.candidate_run = b->history_id;
    record.candidate_file = b->file;
  }
  record.fail_if_slower_pct = allowed_pct;
  // Without a threshold nothing was judged and the gate stays unset; otherwise the default
  // GateOutcome that Compare passes would be recorded as a verdict.
  if (allowed_pct) record.gate = gate.failed ? "failed" : "passed";
  AddFigures(compared.single, "single", record.figures);
  if (compared.multi_core) AddFigures(*compared.multi_core, "multi-core", record.figures);
  return record;
}

namespace {

std::string SvgOf(const Chart& chart) {
  std::ostringstream svg;
  WriteChartSvg(svg, chart);
  return svg.str();
}

}  // namespace

// Turns a LoadResult into a report or an action's error, with the quit message in place of
// whatever a stopped load said. The error follows what directly, so what must bring its own
// separator. none_yet is written only when loading failed, so the caller has to initialise it.
std::optional<LoadedReport> LoadForComparison(const ReportSource& source, const HistoryUse& history,
                                              const HistoryRunKind* kind, std::string_view what,
                                              std::string& error, bool* none_yet) {
  LoadResult load =
      LoadReportSource(source, history.path, history.no_path_reason, kind, ProgramStop());
  if (load.loaded) return std::move(load.loaded);
  error = load.stopped ? std::string(kQuitMessage) : std::string(what) + load.error;
  if (none_yet != nullptr) *none_yet = load.none_yet;
  return std::nullopt;
}

ActionOutcome Compare(const BenchOptions& options, const HistoryUse& history) {
  ActionOutcome outcome;
  std::optional<LoadedReport> loaded[2];
  const std::string* arguments[2] = {&options.compare_a_path, &options.compare_b_path};
  // A is loaded before B, and B is not read at all when A fails.
  for (int i = 0; i < 2; ++i) {
    std::string ignored;
    // Both arguments must already be known to name a source: the result is dereferenced unchecked
    // and the message is dropped.
    const ReportSource source = *ReportSourceOf(*arguments[i], SourceWords::IdOrFile, ignored);
    // No kind is passed, so only a file or an id can be loaded here; LoadStored needs one for Last
    // and Best.
    loaded[i] = LoadForComparison(source, history, nullptr, "", outcome.error);
    if (!loaded[i]) return outcome;
  }
  const LoadedReport& a = *loaded[0];
  const LoadedReport& b = *loaded[1];
  // Gathered before the comparison, so the notes are kept even when the two reports turn out not
  // to be comparable.
  for (const LoadedReport* report : {&a, &b}) {
    if (std::optional<std::string> note = UncheckedWorkNote(*report)) {
      outcome.notes.push_back("--compare " + std::move(*note));
    }
  }
  std::string error;
  const std::optional<ComparedRuns> compared = CompareLoaded(a, b, options.compare_basis, error);
  if (!compared) {
    outcome.error = "--compare: " + error;
    return outcome;
  }
  // The gate stays empty without a threshold, and the writer below then gets a null pointer for
  // it.
  if (options.fail_if_slower_pct) {
    outcome.gate = JudgeComparedRuns(*compared, *options.fail_if_slower_pct);
  }
  std::ostringstream out;
  WriteComparedRuns(out, *compared, a, b, outcome.gate ? &*outcome.gate : nullptr, options.format,
                    options.width);
  outcome.output = std::move(out).str();
  outcome.comparison = ComparisonRecord(*compared, &a, &b, options.fail_if_slower_pct,
                                        outcome.gate.value_or(GateOutcome{}));
  // The SVG is only composed here and handed back in the outcome. Its two sides are labelled with
  // the arguments as typed, not with the names of the loaded reports.
  if (!options.chart_path.empty()) {
    outcome.chart = SvgOf(ComparisonChart(
        a.report, b.report, compared->single, compared->multi_core,
        EscapedText(options.compare_a_path, 40), EscapedText(options.compare_b_path, 40)));
  }
  return outcome;
}

}  // namespace quibex::batch
