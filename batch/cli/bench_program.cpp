// The batch front end's top level.
#include "batch/cli/bench_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/atomic_output.h"
#include "batch/report/bench_chart.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/compare_action.h"
#include "batch/cli/fleet_action.h"
#include "batch/cli/format_registry.h"
#include "batch/fleet/fleet_writers.h"
#include "batch/cli/history_actions.h"
#include "batch/report/compare.h"
#include "batch/verify/dump.h"
#include "batch/text/message_text.h"
#include "batch/report/report.h"
#include "batch/report/report_json.h"
#include "batch/report/report_writers.h"
#include "batch/report/run_warnings.h"
#include "batch/measure/soak.h"
#include "batch/text/text_table.h"
#include "batch/report/thread_report.h"
#include "batch/measure/thread_runner.h"
#include "batch/measure/topology.h"
#include "batch/verify/verify.h"
#include "batch/measure/worker_pool.h"
#include "platform/linux_platform.h"
#include "platform/quit_signals.h"
#include "platform/services.h"
#include "platform/svg_png/svg_png.h"
#include "core/build_tag.h"
#include "util/clock_keys.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kProgramName = "quibex-bench: ";
constexpr std::string_view kQuitMessage = "stopped by a request to quit; nothing written";
// The start of a fallback file's name.
constexpr std::string_view kFallbackStem = "quibex-bench";

// An action writes to its output stream only once it can no longer fail, so
// that a failed action leaves its output empty.
struct ActionResult {
  int exit_code = kExitSuccess;
  // Set when the action failed with a one-line error.
  std::string error;
  // Set when a run's figures cannot stand (a loop that did not do its
  // passes, a rate no x87 could reach): one line per test, no output, exit 1.
  std::vector<std::string> refusals;
  // The chart's SVG document, when one was asked for.
  std::string chart;
  // A run's warnings, the shown ones printed on standard error before
  // anything else of it.
  std::vector<RunWarning> warnings;
  // What goes to standard error after the warnings: the comparison of
  // --against for the formats that a program reads.
  std::string error_text;
  // Lines for standard error after the output is written, without the
  // program's name.
  std::vector<std::string> notes;
  // Set when a quit request ended an action that still has its output to
  // write (what a soak counted): the line after it, and exit code 2.
  std::string stopped;
  // A run's report, for the comparison with --against and the history.
  std::optional<BenchReport> report;
  // The gate of --fail-if-slower, and the comparison as the history keeps it.
  GateOutcome gate;
  std::optional<HistoryComparison> comparison;
  // Set when the error came after the output was made (a baseline that the
  // run's own figures cannot be compared with): the output is still written.
  bool output_before_error = false;
};

std::string SvgOf(const Chart& chart) {
  std::ostringstream svg;
  WriteChartSvg(svg, chart);
  return svg.str();
}

// The report a source names, for a comparison: a refusal or a quit request
// as the action's error; none_yet set when last or best found no run yet.
std::optional<LoadedReport> LoadForComparison(const ReportSource& source, const HistoryUse& history,
                                              const HistoryRunKind* kind, std::string_view what,
                                              std::string& error, bool* none_yet = nullptr) {
  LoadResult load = LoadReportSource(source, history.path, history.no_path_reason, kind);
  if (load.loaded) return std::move(load.loaded);
  error = load.stopped ? std::string(kQuitMessage) : std::string(what) + load.error;
  if (none_yet != nullptr) *none_yet = load.none_yet;
  return std::nullopt;
}

ActionResult Compare(const BenchOptions& options, const HistoryUse& history, std::ostream& out) {
  ActionResult result;
  std::optional<LoadedReport> loaded[2];
  const std::string* arguments[2] = {&options.compare_a_path, &options.compare_b_path};
  for (int i = 0; i < 2; ++i) {
    std::string ignored;
    const ReportSource source = *ReportSourceOf(*arguments[i], SourceWords::IdOrFile, ignored);
    loaded[i] = LoadForComparison(source, history, nullptr, "", result.error);
    if (!loaded[i]) return result;
  }
  const LoadedReport& a = *loaded[0];
  const LoadedReport& b = *loaded[1];
  for (const LoadedReport* report : {&a, &b}) {
    if (std::optional<std::string> note = UncheckedWorkNote(*report)) {
      result.notes.push_back("--compare " + std::move(*note));
    }
  }
  std::string error;
  const std::optional<ComparedRuns> compared = CompareLoaded(a, b, options.compare_basis, error);
  if (!compared) {
    result.error = "--compare: " + error;
    return result;
  }
  if (options.fail_if_slower_pct) {
    result.gate = JudgeComparedRuns(*compared, *options.fail_if_slower_pct);
  }
  WriteComparedRuns(out, *compared, a, b, options.fail_if_slower_pct ? &result.gate : nullptr,
                    options.format, options.width);
  result.comparison =
      ComparisonRecord(*compared, &a, &b, options.fail_if_slower_pct, result.gate);
  if (!options.chart_path.empty()) {
    result.chart = SvgOf(ComparisonChart(a.report, b.report, compared->single, compared->multi_core,
                                         EscapedText(options.compare_a_path, 40),
                                         EscapedText(options.compare_b_path, 40)));
  }
  return result;
}

ActionResult Verify(const BenchOptions& options, const BenchEnvironment& env, std::ostream& out) {
  ActionResult result;
  bool agrees = true;
  if (options.verify_scope == VerifyScope::Modes) {
    const ModesOutcome outcome = VerifyModes(env.seams);
    WriteModesOutcome(out, outcome);
    agrees = outcome.Agrees();
  } else {
    const VerifyOutcome outcome = VerifyKernels(env.seams);
    WriterOrSheets(&FormatRow::verify, options.format)(out, outcome);
    agrees = outcome.Agrees();
  }
  result.exit_code = agrees ? kExitSuccess : kExitDifferences;
  return result;
}

bool PinToProcessor(const Processors& processors, int cpu, std::string& error) {
  if (const std::optional<std::string> reason = processors.pin(cpu)) {
    error = "--pin " + std::to_string(cpu) + ": this process cannot run on that processor (" +
            *reason + ")";
    return false;
  }
  return true;
}

// Progress lines are shown only on a terminal.
enum class ProgressDisplay { Shown, Hidden };

// A length of time as the progress line says it: "4.2 s", "42 s",
// "5 min 07 s", "2 h 05 min".
std::string DurationText(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  if (seconds < 9.95) return FixedText(seconds, 1) + " s";
  const auto whole = static_cast<std::int64_t>(std::llround(seconds));
  const auto two_digits = [](std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
  };
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + two_digits(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + two_digits(whole / 60 % 60) + " min";
}

// What a run is to last: its repetitions as the measurer plans them, or
// the kernels' time of each of its thread counts.
struct ProgressPlan {
  std::optional<double> min_time_s;
  std::size_t steps = 1;
};

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, ProgressDisplay display, std::function<std::int64_t()> clock_ns,
               ProgressPlan plan = {})
      : err_(err), display_(display), clock_ns_(std::move(clock_ns)), plan_(plan) {}

  // False when a quit was requested: the measurement stops.
  bool Report(TestKind test, std::int32_t repetition, std::int32_t planned) {
    if (QuitRequested()) return false;
    Show(test, repetition, planned, 0);
    return true;
  }

  // Only the line, for a worker thread: a quit request reaches the workers
  // from the thread where its handler ran. The time that passed since the
  // first line, and once the warm-ups have shown how long a repetition
  // takes, how long the run is planned to take.
  void Show(TestKind test, std::int32_t repetition, std::int32_t planned, int threads) {
    if (display_ == ProgressDisplay::Hidden) return;
    const double elapsed_s = ElapsedSeconds();
    std::string line;
    if (threads > 0) line += std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ");
    if (repetition < 0) {
      line += "checking the results";
    } else if (repetition == 0) {
      line += "warm-up";
    } else {
      if (!planned_s_) planned_s_ = PlannedSeconds(elapsed_s, planned);
      line += "repetition " + std::to_string(repetition);
      if (planned > 0) {
        line += '/';
        line += std::to_string(planned);
      }
    }
    line += ", " + std::string(Catalogue(test).name) + ", " + DurationText(elapsed_s);
    if (planned_s_ && repetition >= 0) line += " of about " + DurationText(*planned_s_);
    ShowLine(line);
  }

  // The seconds since the first line.
  double ElapsedSeconds() {
    const std::int64_t now_ns = clock_ns_();
    if (!start_ns_) start_ns_ = now_ns;
    return static_cast<double>(now_ns - *start_ns_) / 1e9;
  }

  // The line after the program's name, over the one before it.
  void ShowLine(std::string_view text) {
    if (display_ == ProgressDisplay::Hidden) return;
    std::string line = "quibex-bench: " + std::string(text);
    const std::size_t length = line.size();
    if (length < width_) line.append(width_ - length, ' ');
    width_ = length;
    err_ << '\r' << line << std::flush;
  }

  void Clear() {
    if (display_ == ProgressDisplay::Hidden || width_ == 0) return;
    err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
  }

 private:
  // The run's length as the warm-ups, one repetition of each thread count,
  // foretell it: its repetitions, or each count's kernels' time and at
  // least the repetitions a timed run makes.
  double PlannedSeconds(double warm_up_s, std::int32_t planned) const {
    if (planned > 0) return warm_up_s * (static_cast<double>(planned) + 1);
    const double timed_s = plan_.min_time_s.value_or(0) * static_cast<double>(plan_.steps);
    return warm_up_s + std::max(timed_s, warm_up_s * kMinTimeRepetitions);
  }

  std::ostream& err_;
  ProgressDisplay display_;
  std::function<std::int64_t()> clock_ns_;
  ProgressPlan plan_;
  std::optional<std::int64_t> start_ns_;
  std::optional<double> planned_s_;
  std::size_t width_ = 0;
};

std::string MinTimeBeyondCapError(double min_time_s, std::int64_t warm_up_ns) {
  const double warm_up_s = static_cast<double>(warm_up_ns) / 1e9;
  return "--min-time " + FixedText(min_time_s, 0) +
         ": at this machine's pace it needs more than the " + std::to_string(kMaxRepetitions) +
         " repetitions a run may record; at most about " +
         FixedText(warm_up_s * kMaxRepetitions, 0) + " s here";
}

std::string ThreadsOptionText(const BenchOptions& options) {
  if (!options.threads) return "--scaling";
  switch (options.threads->count) {
    case ThreadCount::Cores:
      return "--threads cores";
    case ThreadCount::All:
      return "--threads all";
    case ThreadCount::Number:
      break;
  }
  return "--threads " + std::to_string(options.threads->number);
}

// Where a run's threads go: one thread (pinned with --pin, else where the
// system puts it), or with --threads or --scaling one per processor of the
// placement, and the thread counts to measure. None with the error set when
// the machine cannot take them.
struct RunPlacement {
  std::vector<int> cpus;
  std::vector<int> cores;
  std::vector<int> counts;
  // For a run of several threads: the machine as the placement saw it.
  std::optional<Topology> topology;
  // Warnings of the placement, beside the measurement's.
  std::vector<RunWarning> warnings;
};

std::optional<RunPlacement> PlaceRun(const BenchOptions& options, const BenchEnvironment& env,
                                     std::string& error) {
  RunPlacement placement;
  if (options.thread_mode == ThreadMode::Single) {
    if (options.pin_cpu && !PinToProcessor(env.processors, *options.pin_cpu, error)) {
      return std::nullopt;
    }
    placement.cpus = {options.pin_cpu.value_or(kAnyProcessor)};
    placement.counts = {1};
    return placement;
  }
  const std::optional<std::vector<int>> allowed = env.processors.allowed(error);
  if (!allowed) return std::nullopt;
  const Topology topology = ReadTopology(*allowed, env.roots);
  // A scaling curve goes up to every processor the quota allows.
  const int threads = ThreadsFor(
      topology, options.threads.value_or(ThreadRequest{ThreadCount::All, 0}));
  if (const std::optional<std::string> refused =
          ThreadsRefused(topology, threads, ThreadsOptionText(options))) {
    error = *refused;
    return std::nullopt;
  }
  if (!topology.quota_warning.empty()) {
    placement.warnings.push_back(QuotaUnreadableWarning(topology.quota_warning));
  }
  if (topology.quota_cpus && threads > *topology.quota_cpus) {
    placement.warnings.push_back(
        ThreadsBeyondQuotaWarning(ThreadsOptionText(options), *topology.quota_cpus));
  }
  placement.cpus = PlaceThreads(topology, threads).cpus;
  placement.cores = CoreNumbers(topology, placement.cpus);
  if (options.thread_mode == ThreadMode::Scaling) {
    placement.counts = ScalingCounts(threads, topology.physical_cores);
  } else {
    placement.counts = threads == 1 ? std::vector<int>{1} : std::vector<int>{1, threads};
  }
  placement.topology = topology;
  return placement;
}

// --against, after the run: the run's report against the baseline, the
// table for after the run's output for the sheet and Markdown, and on
// standard error for the formats that a program reads, so that their files
// stay whole; then the gate. A baseline that the figures cannot be compared
// with is an error that leaves the run's output in place.
std::optional<ComparedRuns> CompareWithBaseline(const BenchOptions& options,
                                                const LoadedReport& baseline,
                                                const LoadedReport& candidate,
                                                ActionResult& result, std::string& table_in_output) {
  if (std::optional<std::string> note = UncheckedWorkNote(baseline)) {
    result.notes.push_back("--against " + std::move(*note));
  }
  const bool in_output =
      options.format == OutputFormat::Sheet || options.format == OutputFormat::Markdown;
  std::string error;
  std::optional<ComparedRuns> compared =
      CompareLoaded(baseline, candidate, options.compare_basis, error);
  if (!compared) {
    result.error = "--against " + EscapedText(baseline.name, kPathCharacters) + ": " + error;
    result.output_before_error = true;
    return std::nullopt;
  }
  if (options.fail_if_slower_pct) {
    result.gate = JudgeComparedRuns(*compared, *options.fail_if_slower_pct);
  }
  std::ostringstream table;
  table << "\n";
  if (options.format != OutputFormat::Markdown) {
    table << "this run (B) against " << EscapedText(baseline.name, kPathCharacters) << " (A):\n";
  }
  // Markdown and the page as themselves, every other format as the text
  // table; the run's JSON holds the comparison of its own.
  const bool as_itself =
      options.format == OutputFormat::Markdown || options.format == OutputFormat::Html;
  WriteComparedRuns(table, *compared, baseline, candidate,
                    options.fail_if_slower_pct ? &result.gate : nullptr,
                    as_itself ? options.format : OutputFormat::Sheet, options.width);
  if (in_output) {
    table_in_output = table.str();
  } else {
    result.error_text = table.str().substr(1);
  }
  result.comparison =
      ComparisonRecord(*compared, &baseline, nullptr, options.fail_if_slower_pct, result.gate);
  return compared;
}

// A run: where its threads go, the one measurement, the report, the
// warnings, the output and the chart.
ActionResult Run(const BenchOptions& options, std::span<const std::string_view> arguments,
                 const BenchEnvironment& env, const LoadedReport* baseline, std::ostream& out) {
  ActionResult result;
  const std::optional<RunPlacement> placement = PlaceRun(options, env, result.error);
  if (!placement) return result;
  // The check comes before the measurement, so that a machine that
  // computes wrongly is told in the report whatever its figures are.
  std::optional<VerificationRecord> verification;
  if (options.verify_first == VerifyFirst::Yes) {
    verification = VerificationRecordOf(VerifyKernels(env.seams));
  }
  const bool several = placement->topology.has_value();
  const std::string option = several ? ThreadsOptionText(options) : std::string();
  ThreadRunnerSettings settings;
  settings.runner.run = options.run;
  settings.runner.repetitions = options.min_time_s ? kMaxRepetitions : options.repetitions;
  settings.runner.min_time_s = options.min_time_s;
  settings.cpus = placement->cpus;
  settings.cores = placement->cores;
  settings.counts = placement->counts;
  settings.probes = env.probes;
  settings.pin = env.processors.pin;
  settings.seams = env.seams;
  ProgressLine progress(*env.err,
                        env.err_is_terminal ? ProgressDisplay::Shown : ProgressDisplay::Hidden,
                        env.progress_ns, {options.min_time_s, settings.counts.size()});
  PlatformClock clock;
  const WorkerClocks clocks = [&clock](std::size_t) -> BenchClock& { return clock; };
  const StopSource quit([] { return QuitRequested(); }, QuitWakeDescriptor());
  const ThreadMeasurement measurement = MeasureThreads(
      settings, clocks,
      [&progress, several](int count, TestKind test, std::int32_t repetition,
                           std::int32_t planned) {
        // A run of one thread does not say how many threads it has.
        progress.Show(test, repetition, planned, several ? count : 0);
        return true;
      },
      quit);
  progress.Clear();
  if (!measurement.error.empty()) {
    result.error = (several ? option + ": " : std::string()) + measurement.error;
    return result;
  }
  if (measurement.stopped) {
    result.error = std::string(kQuitMessage);
    return result;
  }
  if (measurement.min_time_beyond_cap) {
    // The count whose warm-up was quickest reaches the cap first.
    std::int64_t quickest = measurement.steps.front().warm_up_ns;
    for (const ThreadStep& step : measurement.steps) {
      if (step.warm_up_ns > 0) quickest = std::min(quickest, step.warm_up_ns);
    }
    result.error = MinTimeBeyondCapError(*options.min_time_s, quickest);
    return result;
  }
  // A loop that did not do its passes gives no rate, and the run's score
  // would stand on it: nothing is written.
  result.refusals = PassesNotRun(measurement);
  if (!result.refusals.empty()) {
    result.exit_code = kExitDifferences;
    return result;
  }
  MachineInfo machine = ReadMachineInfo(env.roots);
  const int cpu = several ? measurement.workers.front().cpu : options.pin_cpu.value_or(0);
  const FrequencySettings frequency = ReadFrequencySettings(cpu, env.roots);
  machine.governor = frequency.governor;
  machine.boost_on = frequency.boost_on;
  std::string request = "scaling";
  if (options.thread_mode == ThreadMode::Threads) {
    request = option.substr(std::string_view("--threads ").size());
  }
  BenchReport report =
      several ? MakeThreadsBenchReport(measurement, machine, *placement->topology, request)
              : MakeBenchReport(measurement, machine);
  result.refusals = ImplausibleRates(report);
  if (!result.refusals.empty()) {
    result.exit_code = kExitDifferences;
    return result;
  }
  report.loops_checked = true;
  const std::int64_t run_time_unix_s = env.utc_seconds();
  report.details.time_utc = UtcTimeText(run_time_unix_s);
  report.details.arguments = std::vector<std::string>(arguments.begin(), arguments.end());
  report.details.build = ThisBuild();
  // Every warning as a record: the placement's, the measurement's end and
  // the report's figures; RunAndCommit prints those shown.
  result.warnings = placement->warnings;
  for (RunWarning& warning : ReportWarnings(report, frequency, cpu)) {
    result.warnings.push_back(std::move(warning));
  }
  if (measurement.cap_reached_first) {
    result.warnings.push_back(RepetitionCapWarning(
        *options.min_time_s,
        several ? std::nullopt
                : std::optional<double>(
                      static_cast<double>(measurement.steps.front().timed_ns) / 1e9)));
  }
  if (measurement.run_length_limit_reached) {
    std::int64_t undisturbed_ns = measurement.steps.front().undisturbed_ns;
    for (const ThreadStep& step : measurement.steps) {
      undisturbed_ns = std::min(undisturbed_ns, step.undisturbed_ns);
    }
    result.warnings.push_back(RunDisturbedWarning(
        static_cast<double>(undisturbed_ns) / 1e9, *options.min_time_s,
        static_cast<double>(measurement.measured_span_ns) / 1e9));
  }
  result.notes = OutcomeDifferences(measurement);
  if (verification) {
    for (const KernelVerification& kernel : verification->kernels) {
      if (kernel.agrees) continue;
      result.notes.push_back("--verify-first: " + std::string(Catalogue(kernel.kind).name) +
                             " differs from the reference: " + kernel.difference);
    }
    report.verification = std::move(verification);
  }
  if (!result.notes.empty()) result.exit_code = kExitDifferences;
  WriteSettings settings_of_writers;
  settings_of_writers.boxes =
      options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8;
  settings_of_writers.date_text = GetDateText();
  settings_of_writers.time_text = GetTimeText();
  settings_of_writers.width = options.width;
  settings_of_writers.run_time_unix_s = run_time_unix_s;
  settings_of_writers.warnings = ShownWarningLines(result.warnings);
  // --against compares before the output is written, so that the run's JSON
  // holds the comparison.
  const LoadedReport candidate{report, "this run", std::nullopt, {}, {}};
  std::string table_in_output;
  std::optional<ComparedRuns> compared;
  if (baseline != nullptr) {
    compared = CompareWithBaseline(options, *baseline, candidate, result, table_in_output);
  }
  std::optional<ComparisonDocument> against;
  if (compared && options.format == OutputFormat::Json) {
    against = ComparisonDocument{&*compared,
                                 {&baseline->report, baseline->name, baseline->history_id},
                                 {&candidate.report, candidate.name, std::nullopt},
                                 options.fail_if_slower_pct ? &result.gate : nullptr,
                                 options.width};
    settings_of_writers.against = &*against;
  }
  std::ostringstream text;
  WriteReport(text, report, options.format, settings_of_writers);
  out << text.view() << table_in_output;
  if (options.format == OutputFormat::Json) {
    if (std::optional<std::string> warning = ReportTooLargeWarning(text.view().size())) {
      result.notes.push_back(std::move(*warning));
    }
  }
  if (!options.chart_path.empty()) {
    std::ostringstream svg;
    WriteChartForm(svg, report, settings_of_writers);
    result.chart = svg.str();
  }
  result.report = report;
  return result;
}

// --fleet: the nodes' reports read, each skipped one named on standard
// error with why, the fleet written in its form and drawn; exit 3 when a
// node lies outside the fleet or computed wrongly.
ActionResult Fleet(const BenchOptions& options, const std::vector<FileIdentity>& written,
                   std::ostream& out, std::ostream& err) {
  ActionResult result;
  FleetReading reading = ReadFleet(options.fleet_inputs, written, options.fleet_allowance_pct,
                                   options.expected_nodes);
  if (reading.stopped) {
    result.error = std::string(kQuitMessage);
    return result;
  }
  if (reading.fleet) {
    for (const SkippedInput& skipped : reading.fleet->skipped) {
      err << kProgramName << "--fleet: skipped " << PathText(skipped.file) << ": "
          << skipped.reason << "\n";
    }
    for (const MissingNode& missing : reading.fleet->missing) {
      err << kProgramName << "--fleet: expected node " << NodeNameText(missing.name) << ": "
          << missing.reason << "\n";
    }
  }
  if (!reading.error.empty()) {
    result.error = reading.error;
    return result;
  }
  const FleetReport& fleet = *reading.fleet;
  WriterOrSheets(&FormatRow::fleet, options.format)(out, fleet);
  if (!options.chart_path.empty()) {
    std::ostringstream svg;
    WriteFleetChart(svg, fleet);
    result.chart = svg.str();
  }
  if (fleet.Failed()) result.exit_code = kExitOutsideFleet;
  return result;
}

// The soak: where its threads go, the run, its report.
ActionResult Soak(const BenchOptions& options, const BenchEnvironment& env, std::ostream& out) {
  ActionResult result;
  SoakSettings settings;
  settings.duration_s = options.soak_s;
  settings.tests = TestsOfRun(FpuIndicator() != 0 ? RunMode::FullRun : RunMode::CpuMix);
  settings.seams = env.seams;
  std::string option = "--soak";
  if (options.pin_cpu) {
    settings.cpus = {*options.pin_cpu};
    option = "--pin " + std::to_string(*options.pin_cpu);
  } else {
    const std::optional<std::vector<int>> allowed = env.processors.allowed(result.error);
    if (!allowed) return result;
    if (options.thread_mode == ThreadMode::Threads) {
      const Topology topology = ReadTopology(*allowed, env.roots);
      const int threads = ThreadsFor(topology, *options.threads);
      option = ThreadsOptionText(options);
      if (const std::optional<std::string> refused = ThreadsRefused(topology, threads, option)) {
        result.error = *refused;
        return result;
      }
      settings.cpus = PlaceThreads(topology, threads).cpus;
    } else {
      settings.cpus = {allowed->front()};
    }
  }
  settings.pin = env.processors.pin;
  ProgressLine progress(*env.err,
                        env.err_is_terminal ? ProgressDisplay::Shown : ProgressDisplay::Hidden,
                        env.progress_ns);
  PlatformClock clock;
  const StopSource quit([] { return QuitRequested(); }, QuitWakeDescriptor());
  const SoakOutcome outcome = RunSoak(
      settings, clock,
      [&](double elapsed_s, std::int64_t calls, std::int64_t diverged) {
        progress.ShowLine("soak, " + DurationText(elapsed_s) + " of " +
                          DurationText(options.soak_s) + ", " +
                          DurationText(options.soak_s - elapsed_s) + " left, " +
                          CountText(calls, "call checked", "calls checked") + ", " +
                          std::to_string(diverged) + " diverged");
      },
      quit);
  progress.Clear();
  if (!outcome.error.empty()) {
    result.error = option + ": " + outcome.error;
    return result;
  }
  WriteSoakOutcome(out, settings, outcome);
  if (outcome.diverged > 0) result.exit_code = kExitDifferences;
  if (outcome.stopped) {
    result.stopped = "stopped by a request to quit after " + FixedText(outcome.elapsed_s, 1) +
                     " s of the " + FixedText(options.soak_s, 1) + " s asked";
  }
  return result;
}

// The text written to standard output and flushed; false with the reason
// when it could not be written (a full disk, a closed pipe), and the error
// number where the system gave one.
bool WriteStandardOutput(std::ostream& out, std::string_view text, std::string& error,
                         int& error_number) {
  // A reader that went away is an EPIPE to tell apart, as for any output,
  // not a SIGPIPE that ends the program in the middle of its work.
  PipeSignalHeld pipe_signal_held;
  errno = 0;
  out << text << std::flush;
  if (out) return true;
  error_number = errno;
  if (error_number == EPIPE) pipe_signal_held.TakeBackRaisedSignal();
  error = "cannot write to standard output";
  if (error_number != 0) error += std::string(": ") + std::strerror(error_number);
  return false;
}

// What became of an output.
enum class Committed { Written, Failed, ReaderGone };

// A reader of the caller's pipe that went away (quibex-bench | head -1) has
// taken what it wanted: the program ends quietly by SIGPIPE once its other
// work is done, as a write without the signal held would have ended it, and
// keeps no fallback file, since nobody is left to want the output. Where
// SIGPIPE was ignored at start, the caller asked to be told instead: the
// one line, and exit 2.
Committed EndForAReaderGone(std::ostream& err, const std::string& line) {
  if (!SignalIgnoredAtStart(SIGPIPE)) return Committed::ReaderGone;
  err << kProgramName << line << "\n";
  return Committed::Failed;
}

// The output on standard output or in its file, with the error on standard
// error when it could not be put where it was asked.
Committed CommitOutput(const BenchOptions& options, std::optional<OutputFile>& output,
                       std::string_view text, const BenchEnvironment& env,
                       const std::string& output_name) {
  std::ostream& err = *env.err;
  std::string error;
  int error_number = 0;
  if (!output) {
    if (WriteStandardOutput(*env.out, text, error, error_number)) return Committed::Written;
    if (error_number == EPIPE) return EndForAReaderGone(err, error);
    err << kProgramName << error << "\n";
    return Committed::Failed;
  }
  if (CommitOutputText(*output, text, error)) return Committed::Written;
  if (output->Failure().step == OutputStep::ReaderGone) {
    return EndForAReaderGone(err, output_name + ": " + error);
  }
  // The work is done: it goes to a file of its own rather than being lost.
  std::string where;
  if (const std::optional<std::string> fallback =
          WriteFallbackFile(text, options.output_path, kFallbackStem)) {
    where = "; the output is in " + PathText(*fallback);
  } else {
    std::string ignored;
    where = WriteStandardOutput(*env.out, text, ignored, error_number)
                ? "; the output is on standard output"
                : "; the output is lost";
  }
  err << kProgramName << output_name << ": " << error << where << "\n";
  return Committed::Failed;
}

// The chart in its file, drawn as PNG where its name asks, or in a file of
// its own when it could not be put in place. A PNG that cannot be drawn
// leaves the SVG in a file of its own, so that the chart is not lost.
Committed CommitChart(const BenchOptions& options, OutputFile& chart, std::string_view svg,
                      const BenchEnvironment& env, const std::string& chart_name) {
  std::string error;
  std::optional<std::string> png;
  if (options.chart_format == ChartFormat::Png) {
    png = PngOfSvg(svg, error);
    if (!png) {
      const std::optional<std::string> fallback = WriteFallbackFile(
          svg, options.chart_path.substr(0, options.chart_path.rfind('.')) + ".svg",
          kFallbackStem);
      *env.err << kProgramName << chart_name << ": " << error
               << (fallback ? "; the chart is in " + PathText(*fallback) : "; the chart is lost")
               << "\n";
      return Committed::Failed;
    }
  }
  const std::string_view bytes = png ? std::string_view(*png) : svg;
  if (CommitOutputText(chart, bytes, error)) return Committed::Written;
  if (chart.Failure().step == OutputStep::ReaderGone) {
    return EndForAReaderGone(*env.err, chart_name + ": " + error);
  }
  const std::optional<std::string> fallback =
      WriteFallbackFile(bytes, options.chart_path, kFallbackStem);
  *env.err << kProgramName << chart_name << ": " << error
           << (fallback ? "; the chart is in " + PathText(*fallback) : "; the chart is lost")
           << "\n";
  return Committed::Failed;
}

// The history this invocation uses, its store checked as a file kept in
// place; false with the error set.
bool PlanHistory(const BenchOptions& options, const BenchEnvironment& env,
                 std::optional<HistoryUse>& history, StorePlan& store, std::string& error) {
  const BenchAction action = options.action;
  if (action != BenchAction::Run && action != BenchAction::Compare &&
      action != BenchAction::History && action != BenchAction::HistoryShow &&
      action != BenchAction::HistoryDelete && action != BenchAction::HistoryKeep) {
    return true;
  }
  history = PlanHistoryUse(options, env.history, error);
  if (!history) return false;
  store = PlanStore(options, *history);
  if (!store.refusal.empty()) {
    error = store.refusal;
    return false;
  }
  return true;
}

// The files of the store as the same-file check names them.
std::vector<KeptOrReadFile> StoreFiles(const StorePlan& store) {
  std::vector<KeptOrReadFile> files;
  for (std::size_t i = 0; i < store.files.size(); ++i) {
    const std::string& path = store.files[i].path;
    files.push_back({(i == 0 ? "the history " : "the history's journal ") + PathText(path),
                     store.files[i].identity});
  }
  return files;
}

// The baseline of --against loaded and checked against the run the options
// ask for; false with the error set. The first run of its kind that a CI
// job makes with --against last or best has nothing to compare with: it is
// told so in one line and runs, and is recorded, without a comparison,
// unless --require-baseline asks for the refusal.
bool PrepareBaseline(const BenchOptions& options, const BenchEnvironment& env,
                     const HistoryUse& history, std::optional<LoadedReport>& baseline,
                     std::string& error) {
  if (options.action != BenchAction::Run || !options.against) return true;
  const MachineInfo machine = ReadMachineInfo(env.roots);
  const HistoryRunKind kind = KindOfThisRun(options, machine, HostOf(machine));
  bool none_yet = false;
  baseline = LoadForComparison(*options.against, history, &kind, "--against ", error, &none_yet);
  if (!baseline && none_yet && options.require_baseline == RequireBaseline::No) {
    *env.err << kProgramName << error << ": nothing to compare this run with"
             << (options.fail_if_slower_pct ? " or to gate" : "") << "\n";
    error.clear();
    return true;
  }
  if (!baseline) return false;
  const std::string what = "--against " + EscapedText(baseline->name, kPathCharacters);
  if (const std::optional<std::string> refused = BaselineRefusal(*baseline, kind, what)) {
    error = *refused;
    return false;
  }
  return true;
}

// The action and the commit of its outputs; the exit code, and in
// end_signal SIGPIPE when a reader went away and the program is to end by it.
int RunAndCommit(std::span<const std::string_view> arguments, const BenchEnvironment& env,
                 int& end_signal) {
  std::ostream& err = *env.err;
  const ParsedOptions parsed = ParseBenchOptions(arguments, FpuIndicator() != 0);
  if (!parsed.options) {
    err << kProgramName << parsed.error << "\n";
    return kExitUsage;
  }
  const BenchOptions& options = *parsed.options;
  std::string error;
  if (options.action == BenchAction::Help || options.action == BenchAction::Version) {
    const std::string text =
        options.action == BenchAction::Help
            ? std::string(BenchUsageText())
            : "quibex-bench " + std::string(QUIBEX_VERSION) + " (build " + std::string(BuildTag) +
                  ")\n";
    int error_number = 0;
    if (!WriteStandardOutput(*env.out, text, error, error_number)) {
      err << kProgramName << error << "\n";
      return kExitUsage;
    }
    return kExitSuccess;
  }
  // Every check of the output and the chart runs first, so that a bad path
  // costs no run.
  const std::string output_name = "--output " + PathText(options.output_path);
  const std::string chart_name = "--chart " + PathText(options.chart_path);
  // None for no path; false when the path cannot take the output.
  auto prepare = [&](const std::string& path, const std::string& name,
                     std::optional<OutputFile>& file) {
    if (path.empty()) return true;
    file = PrepareOutput(path, error);
    if (file) return true;
    err << kProgramName << name << ": " << error << "\n";
    return false;
  };
  std::optional<OutputFile> output;
  std::optional<OutputFile> chart;
  if (!prepare(options.output_path, output_name, output) ||
      !prepare(options.chart_path, chart_name, chart)) {
    return kExitUsage;
  }
  // The history's store is checked as a file kept in place.
  std::optional<HistoryUse> history;
  StorePlan store;
  if (!PlanHistory(options, env, history, store, error)) {
    err << kProgramName << error << "\n";
    return kExitUsage;
  }
  // Likewise an output that would destroy an input, the history or the
  // other output, and a standard output that cannot take the output (closed
  // at start).
  const int standard_output = output ? -1 : env.out_descriptor;
  const std::vector<KeptOrReadFile> kept =
      history ? StoreFiles(store) : std::vector<KeptOrReadFile>{};
  if (const std::optional<std::string> refused =
          SameFileRefusal(options, output, chart, standard_output, kept)) {
    err << kProgramName << *refused << "\n";
    return kExitUsage;
  }
  if (options.action == BenchAction::Fleet) {
    for (const auto& [path, name] : {std::pair{&options.output_path, &output_name},
                                     std::pair{&options.chart_path, &chart_name}}) {
      if (path->empty()) continue;
      if (const std::optional<std::string> refused = FleetOutputRefusal(options.fleet_inputs, *path)) {
        err << kProgramName << *name << " " << *refused << "\n";
        return kExitUsage;
      }
    }
  }
  if (standard_output >= 0 && !DescriptorOpenForWriting(standard_output)) {
    err << kProgramName << "cannot write to standard output: " << std::strerror(EBADF) << "\n";
    return kExitUsage;
  }
  // The baseline of --against is checked before any work too: a baseline
  // that cannot stand against this run costs no run.
  std::optional<LoadedReport> baseline;
  if (history && !PrepareBaseline(options, env, *history, baseline, error)) {
    err << kProgramName << error << "\n";
    return kExitUsage;
  }
  // The output is gathered here and committed whole once the action is done:
  // standard output is written after the chart too, and only there, where a
  // reader that went away is told apart.
  std::ostringstream output_text;
  std::ostream& out = output_text;
  ActionResult result;
  switch (options.action) {
    case BenchAction::Compare:
      result = Compare(options, *history, out);
      break;
    case BenchAction::History:
      ListHistory(*history, options.format, options.width, out, result.error);
      break;
    case BenchAction::HistoryShow:
      ShowHistoryRun(*history, options.history_show_id, options.format,
                     options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8,
                     options.width, out, result.error);
      break;
    case BenchAction::HistoryDelete:
      DeleteHistoryRuns(*history, options.history_delete_ids, out, result.error);
      break;
    case BenchAction::HistoryKeep:
      KeepLatestHistoryRuns(*history, options.history_keep, out, result.error);
      break;
    case BenchAction::Verify:
      result = Verify(options, env, out);
      break;
    case BenchAction::Soak:
      result = Soak(options, env, out);
      break;
    case BenchAction::Dump:
      WriteKernelDump(out);
      break;
    case BenchAction::Fleet: {
      std::vector<FileIdentity> written;
      if (output) written.push_back(output->Identity());
      if (chart) written.push_back(chart->Identity());
      result = Fleet(options, written, out, err);
      break;
    }
    case BenchAction::Run:
      result = Run(options, arguments, env, baseline ? &*baseline : nullptr, out);
      break;
    case BenchAction::Help:
    case BenchAction::Version:
      break;
  }
  // The run's warnings come first, so that on a terminal they stand above
  // the report; the one place they are printed.
  for (const std::string& line : ShownWarningLines(result.warnings)) {
    err << kProgramName << line << "\n";
  }
  err << result.error_text;
  if (!result.error.empty() && !result.output_before_error) {
    err << kProgramName << result.error << "\n";
    return kExitUsage;
  }
  if (!result.refusals.empty()) {
    for (const std::string& line : result.refusals) err << kProgramName << line << "\n";
    return result.exit_code;
  }
  int exit_code = result.exit_code;
  // The chart first, then the output. A reader gone from one still leaves
  // the other to be put in place and the run to be recorded; the program
  // ends by SIGPIPE after all that.
  const Committed chart_committed =
      chart ? CommitChart(options, *chart, result.chart, env, chart_name) : Committed::Written;
  const Committed output_committed =
      CommitOutput(options, output, output_text.view(), env, output_name);
  for (const Committed committed : {chart_committed, output_committed}) {
    if (committed == Committed::ReaderGone) end_signal = SIGPIPE;
    if (committed != Committed::Written) exit_code = kExitUsage;
  }
  for (const std::string& note : result.notes) err << kProgramName << note << "\n";
  // A completed run is recorded, with the comparison it made; a store that
  // fails costs a warning line, never the run.
  std::optional<std::string> not_recorded;
  if (result.report) {
    not_recorded = RecordRunInHistory(*history, *result.report, result.comparison);
  } else if (result.comparison) {
    not_recorded = RecordComparisonInHistory(*history, *result.comparison);
  }
  if (not_recorded) err << kProgramName << *not_recorded << "\n";
  if (options.fail_if_slower_pct && result.error.empty() &&
      (options.action == BenchAction::Compare || baseline)) {
    for (const std::string& line : GateLines(result.gate)) err << kProgramName << line << "\n";
    err << kProgramName << GateSummary(result.gate) << "\n";
    // A gate that failed says so unless something worse went wrong.
    if (result.gate.failed && exit_code == kExitSuccess) exit_code = kExitSlower;
  }
  if (result.output_before_error) {
    err << kProgramName << result.error << "\n";
    exit_code = kExitUsage;
  }
  if (!result.stopped.empty()) {
    err << kProgramName << result.stopped << "\n";
    exit_code = kExitUsage;
  }
  return exit_code;
}

}  // namespace

BenchEnding RunQuibexBench(std::span<const std::string_view> arguments,
                           const BenchEnvironment& env) {
  BenchEnding ending;
  ending.exit_code = RunAndCommit(arguments, env, ending.signal_number);
  // A quit signal ends the program once the outputs are written, as it would
  // have ended it uncaught: a shell loop stops on Ctrl+C as it stops for any
  // program.
  if (QuitRequestSignal() != 0) ending.signal_number = QuitRequestSignal();
  return ending;
}

int QuibexBenchMain(int argc, char** argv) {
  // The platform first puts a descriptor on a closed standard one.
  LinuxPlatform platform;
  InstallPlatform(&platform);
  // Ctrl+C ends a measurement between two kernels like SIGTERM does, so that
  // no temporary output file is left behind. An interrupt that the caller
  // chose to ignore (a background job of a shell) stays ignored.
  platform.SetInterruptHandling(InterruptHandling::QuitRequest);

  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  BenchEnvironment env;
  env.out = &platform.Console();
  env.out_descriptor = STDOUT_FILENO;
  env.err = &platform.ErrorConsole();
  env.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  env.roots = HostMachineRoots();
  env.processors = HostProcessors();
  env.probes = [roots = env.roots] { return MakeMachineCallProbe(roots); };
  env.history = HistorySettingsOf(ProcessHistoryEnvironment());
  const BenchEnding ending = RunQuibexBench(arguments, env);
  if (ending.signal_number != 0) {
    platform.Console().flush();
    platform.ErrorConsole().flush();
    EndBySignal(ending.signal_number);
  }
  return ending.exit_code;
}

}  // namespace quibex::batch
