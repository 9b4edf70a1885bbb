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
#include <tuple>
#include <vector>

#include "batch/cli/action_outcome.h"
#include "batch/cli/atomic_output.h"
#include "batch/report/bench_chart.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/compare_action.h"
#include "batch/cli/program_stop.h"
#include "batch/cli/fleet_action.h"
#include "batch/cli/format_registry.h"
#include "batch/fleet/fleet_writers.h"
#include "batch/cli/history_actions.h"
#include "batch/cli/progress_line.h"
#include "batch/report/compare.h"
#include "batch/verify/dump.h"
#include "batch/text/message_text.h"
#include "batch/report/report.h"
#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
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
  LoadResult load =
      LoadReportSource(source, history.path, history.no_path_reason, kind, ProgramStop());
  if (load.loaded) return std::move(load.loaded);
  error = load.stopped ? std::string(kQuitMessage) : std::string(what) + load.error;
  if (none_yet != nullptr) *none_yet = load.none_yet;
  return std::nullopt;
}

// --compare: B against A, from files or the history, in the format asked,
// with the gate where --fail-if-slower asks for it.
ActionOutcome Compare(const BenchOptions& options, const HistoryUse& history) {
  ActionOutcome outcome;
  std::optional<LoadedReport> loaded[2];
  const std::string* arguments[2] = {&options.compare_a_path, &options.compare_b_path};
  for (int i = 0; i < 2; ++i) {
    std::string ignored;
    const ReportSource source = *ReportSourceOf(*arguments[i], SourceWords::IdOrFile, ignored);
    loaded[i] = LoadForComparison(source, history, nullptr, "", outcome.error);
    if (!loaded[i]) return outcome;
  }
  const LoadedReport& a = *loaded[0];
  const LoadedReport& b = *loaded[1];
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
  if (options.fail_if_slower_pct) {
    outcome.gate = JudgeComparedRuns(*compared, *options.fail_if_slower_pct);
  }
  std::ostringstream out;
  WriteComparedRuns(out, *compared, a, b, outcome.gate ? &*outcome.gate : nullptr, options.format,
                    options.width);
  outcome.output = std::move(out).str();
  outcome.comparison = ComparisonRecord(*compared, &a, &b, options.fail_if_slower_pct,
                                        outcome.gate.value_or(GateOutcome{}));
  if (!options.chart_path.empty()) {
    outcome.chart = SvgOf(ComparisonChart(
        a.report, b.report, compared->single, compared->multi_core,
        EscapedText(options.compare_a_path, 40), EscapedText(options.compare_b_path, 40)));
  }
  return outcome;
}

// --verify: the kernels or the modes against the reference; differences
// are exit 1.
ActionOutcome Verify(const BenchOptions& options, const BenchEnvironment& env) {
  ActionOutcome outcome;
  std::ostringstream out;
  if (options.verify_scope == VerifyScope::Modes) {
    const ModesOutcome modes = VerifyModes(env.seams);
    WriteModesOutcome(out, modes);
    outcome.differences = !modes.Agrees();
  } else {
    const VerifyOutcome kernels = VerifyKernels(env.seams);
    WriterOrSheets(&FormatRow::verify, options.format)(out, kernels);
    outcome.differences = !kernels.Agrees();
  }
  outcome.output = std::move(out).str();
  return outcome;
}

bool PinToProcessor(const Processors& processors, int cpu, std::string& error) {
  if (const std::optional<std::string> reason = processors.pin(cpu)) {
    error = "--pin " + std::to_string(cpu) + ": this process cannot run on that processor (" +
            *reason + ")";
    return false;
  }
  return true;
}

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

// The comparison of --against: the figures compared, where the table goes,
// and the document the run's JSON holds.
struct AgainstBaseline {
  LoadedReport candidate;
  ComparedRuns compared;
  // The table after the run's output, for the sheet and Markdown.
  std::string table_in_output;
};

// --against, after the run: the run's report against the baseline, the
// table for after the run's output for the sheet and Markdown, and on
// standard error for the formats that a program reads, so that their files
// stay whole; then the gate. A baseline that the figures cannot be compared
// with fails the run after its output, which is still written.
std::optional<AgainstBaseline> CompareWithBaseline(const BenchOptions& options,
                                                   const LoadedReport& baseline,
                                                   const BenchReport& report,
                                                   ActionOutcome& outcome) {
  if (std::optional<std::string> note = UncheckedWorkNote(baseline)) {
    outcome.notes.push_back("--against " + std::move(*note));
  }
  LoadedReport candidate{report, "this run", std::nullopt, {}, {}};
  const AgainstPlace place = FormatRowOf(options.format).against;
  std::string error;
  std::optional<ComparedRuns> compared =
      CompareLoaded(baseline, candidate, options.compare_basis, error);
  if (!compared) {
    outcome.failed_after_output =
        "--against " + EscapedText(baseline.name, kPathCharacters) + ": " + error;
    return std::nullopt;
  }
  if (options.fail_if_slower_pct) {
    outcome.gate = JudgeComparedRuns(*compared, *options.fail_if_slower_pct);
  }
  const GateOutcome* gate = outcome.gate ? &*outcome.gate : nullptr;
  std::ostringstream table;
  table << "\n";
  if (options.format != OutputFormat::Markdown) {
    table << "this run (B) against " << EscapedText(baseline.name, kPathCharacters) << " (A):\n";
  }
  // After the output in the format's own comparison; on standard error as
  // the text table, which a reader of the terminal or a log reads (the
  // run's JSON holds the comparison of its own, and has it there too).
  WriteComparedRuns(table, *compared, baseline, candidate, gate,
                    place == AgainstPlace::AfterOutput ? options.format : OutputFormat::Sheet,
                    options.width);
  AgainstBaseline against{std::move(candidate), std::move(*compared), {}};
  if (place == AgainstPlace::AfterOutput) {
    against.table_in_output = table.str();
  } else {
    outcome.against_table = table.str().substr(1);
  }
  outcome.comparison =
      ComparisonRecord(against.compared, &baseline, nullptr, options.fail_if_slower_pct,
                       outcome.gate.value_or(GateOutcome{}));
  return against;
}

// --verify-first: the check comes before the measurement, so that a
// machine that computes wrongly is told in the report whatever its figures
// are.
std::optional<VerificationRecord> VerifyFirstIfAsked(const BenchOptions& options,
                                                     const BenchEnvironment& env) {
  if (options.verify_first != VerifyFirst::Yes) return std::nullopt;
  return VerificationRecordOf(VerifyKernels(env.seams));
}

// The one measurement, on the placement's threads, with the progress line
// on a terminal.
ThreadMeasurement MeasureRun(const BenchOptions& options, const BenchEnvironment& env,
                             const RunPlacement& placement) {
  const bool several = placement.topology.has_value();
  ThreadRunnerSettings settings;
  settings.runner.run = options.run;
  settings.runner.repetitions = options.min_time_s ? kMaxRepetitions : options.repetitions;
  settings.runner.min_time_s = options.min_time_s;
  settings.cpus = placement.cpus;
  settings.cores = placement.cores;
  settings.counts = placement.counts;
  settings.probes = env.probes;
  settings.pin = env.processors.pin;
  settings.seams = env.seams;
  ProgressLine progress(*env.err,
                        env.err_is_terminal ? ProgressDisplay::Shown : ProgressDisplay::Hidden,
                        env.progress_ns, {options.min_time_s, settings.counts.size()});
  PlatformClock clock;
  const WorkerClocks clocks = [&clock](std::size_t) -> BenchClock& { return clock; };
  const StopSource quit = ProgramStop();
  ThreadMeasurement measurement = MeasureThreads(
      settings, clocks,
      [&progress, several](int count, TestKind test, std::int32_t repetition,
                           std::int32_t planned) {
        // A run of one thread does not say how many threads it has.
        progress.Show(test, repetition, planned, several ? count : 0);
        return true;
      },
      quit);
  progress.Clear();
  return measurement;
}

// Whether the measurement's figures may make a report: not when a worker
// failed, a quit stopped it, --min-time needs more repetitions than a run
// records, or a loop did not do its passes (no rate, and the score would
// stand on it). The error or the refusals set when not.
bool MeasurementStands(const BenchOptions& options, const RunPlacement& placement,
                       const ThreadMeasurement& measurement, ActionOutcome& outcome) {
  const bool several = placement.topology.has_value();
  if (!measurement.error.empty()) {
    outcome.error =
        (several ? ThreadsOptionText(options) + ": " : std::string()) + measurement.error;
    return false;
  }
  if (measurement.stopped) {
    outcome.error = std::string(kQuitMessage);
    return false;
  }
  if (measurement.min_time_beyond_cap) {
    // The count whose warm-up was quickest reaches the cap first.
    std::int64_t quickest = measurement.steps.front().warm_up_ns;
    for (const ThreadStep& step : measurement.steps) {
      if (step.warm_up_ns > 0) quickest = std::min(quickest, step.warm_up_ns);
    }
    outcome.error = MinTimeBeyondCapError(*options.min_time_s, quickest);
    return false;
  }
  outcome.refusals = PassesNotRun(measurement);
  return outcome.refusals.empty();
}

// The processor whose frequency settings the report gives: the first
// worker's for several threads, else the one pinned to.
int MeasuredCpu(const BenchOptions& options, const RunPlacement& placement,
                const ThreadMeasurement& measurement) {
  return placement.topology ? measurement.workers.front().cpu : options.pin_cpu.value_or(0);
}

// The report of the measurement on this machine, before it is stamped.
BenchReport ReportOfMeasurement(const BenchOptions& options, MachineInfo machine,
                                const FrequencySettings& frequency, const RunPlacement& placement,
                                const ThreadMeasurement& measurement) {
  machine.governor = frequency.governor;
  machine.boost_on = frequency.boost_on;
  if (!placement.topology) return MakeBenchReport(measurement, machine);
  std::string request = "scaling";
  if (options.thread_mode == ThreadMode::Threads) {
    request = ThreadsOptionText(options).substr(std::string_view("--threads ").size());
  }
  return MakeThreadsBenchReport(measurement, machine, *placement.topology, request);
}

// What a report that stands says of itself: its loops checked, when it
// was made, by which command line and build.
void StampReport(BenchReport& report, std::int64_t run_time_unix_s,
                 std::span<const std::string_view> arguments) {
  report.loops_checked = true;
  report.details.time_utc = UtcTimeText(run_time_unix_s);
  report.details.arguments = std::vector<std::string>(arguments.begin(), arguments.end());
  report.details.build = ThisBuild();
}

// Every warning of a run as a record: the placement's, the report's
// figures, and how the measurement ended.
std::vector<RunWarning> WarningsOfRun(const BenchOptions& options, const RunPlacement& placement,
                                      const ThreadMeasurement& measurement,
                                      const BenchReport& report, const FrequencySettings& frequency,
                                      int cpu) {
  std::vector<RunWarning> warnings = placement.warnings;
  for (RunWarning& warning : ReportWarnings(report, frequency, cpu)) {
    warnings.push_back(std::move(warning));
  }
  if (measurement.cap_reached_first) {
    warnings.push_back(RepetitionCapWarning(
        *options.min_time_s,
        placement.topology ? std::nullopt
                           : std::optional<double>(
                                 static_cast<double>(measurement.steps.front().timed_ns) / 1e9)));
  }
  if (measurement.run_length_limit_reached) {
    std::int64_t undisturbed_ns = measurement.steps.front().undisturbed_ns;
    for (const ThreadStep& step : measurement.steps) {
      undisturbed_ns = std::min(undisturbed_ns, step.undisturbed_ns);
    }
    warnings.push_back(
        RunDisturbedWarning(static_cast<double>(undisturbed_ns) / 1e9, *options.min_time_s,
                            static_cast<double>(measurement.measured_span_ns) / 1e9));
  }
  return warnings;
}

// The differences a run found, each a note and exit 1: a thread that
// computed differently from one thread alone, a kernel that --verify-first
// found differing from the reference, which the report then holds.
void TakeDifferences(const ThreadMeasurement& measurement,
                     std::optional<VerificationRecord> verification, BenchReport& report,
                     ActionOutcome& outcome) {
  outcome.notes = OutcomeDifferences(measurement);
  if (verification) {
    for (const KernelVerification& kernel : verification->kernels) {
      if (kernel.agrees) continue;
      outcome.notes.push_back("--verify-first: " + std::string(Catalogue(kernel.kind).name) +
                              " differs from the reference: " + kernel.difference);
    }
    report.verification = std::move(verification);
  }
  outcome.differences = !outcome.notes.empty();
}

// The run's output in its format (with the table of --against after it for
// the sheet and Markdown, and in the JSON as its own member), and its chart.
void WriteRunOutputs(const BenchOptions& options, const BenchReport& report,
                     std::int64_t run_time_unix_s, const LoadedReport* baseline,
                     const std::optional<AgainstBaseline>& against, ActionOutcome& outcome) {
  WriteSettings settings;
  settings.boxes = options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8;
  settings.date_text = GetDateText();
  settings.time_text = GetTimeText();
  settings.width = options.width;
  settings.run_time_unix_s = run_time_unix_s;
  settings.warnings = ShownWarningLines(outcome.warnings);
  std::optional<ComparisonDocument> document;
  if (against && FormatRowOf(options.format).against == AgainstPlace::InDocument) {
    document =
        ComparisonDocument{&against->compared,
                           {&baseline->report, baseline->name, baseline->history_id},
                           {&against->candidate.report, against->candidate.name, std::nullopt},
                           outcome.gate ? &*outcome.gate : nullptr,
                           options.width};
    settings.against = &*document;
  }
  // The report's JSON is laid out once: the JSON form writes it, and the
  // history stores it.
  const ReportJsonText json(report);
  settings.json = &json;
  std::ostringstream text;
  WriteReport(text, report, options.format, settings);
  if (options.format == OutputFormat::Json) {
    if (std::optional<std::string> warning = ReportTooLargeWarning(text.view().size())) {
      outcome.notes.push_back(std::move(*warning));
    }
  }
  outcome.output = std::move(text).str();
  if (against) outcome.output += against->table_in_output;
  if (!options.chart_path.empty()) {
    std::ostringstream svg;
    WriteChartForm(svg, report, settings);
    outcome.chart = std::move(svg).str();
  }
  outcome.report_json = json.Text();
}

// A run, in its steps: where its threads go, the check before it, the one
// measurement, the report on this machine's facts (read once, before any
// work), its warnings and differences, the comparison with --against
// (before the output, so that the run's JSON holds it), the output and the
// chart; the report then asks to be recorded.
ActionOutcome Run(const BenchOptions& options, std::span<const std::string_view> arguments,
                  const BenchEnvironment& env, const MachineInfo& machine,
                  const LoadedReport* baseline) {
  ActionOutcome outcome;
  const std::optional<RunPlacement> placement = PlaceRun(options, env, outcome.error);
  if (!placement) return outcome;
  std::optional<VerificationRecord> verification = VerifyFirstIfAsked(options, env);
  const ThreadMeasurement measurement = MeasureRun(options, env, *placement);
  if (!MeasurementStands(options, *placement, measurement, outcome)) return outcome;
  const int cpu = MeasuredCpu(options, *placement, measurement);
  const FrequencySettings frequency = ReadFrequencySettings(cpu, env.roots);
  BenchReport report = ReportOfMeasurement(options, machine, frequency, *placement, measurement);
  outcome.refusals = ImplausibleRates(report);
  if (!outcome.refusals.empty()) return outcome;
  const std::int64_t run_time_unix_s = env.utc_seconds();
  StampReport(report, run_time_unix_s, arguments);
  outcome.warnings = WarningsOfRun(options, *placement, measurement, report, frequency, cpu);
  TakeDifferences(measurement, std::move(verification), report, outcome);
  std::optional<AgainstBaseline> against;
  if (baseline != nullptr) against = CompareWithBaseline(options, *baseline, report, outcome);
  WriteRunOutputs(options, report, run_time_unix_s, baseline, against, outcome);
  outcome.report = std::move(report);
  return outcome;
}

// --fleet: the nodes' reports read, each skipped or missing one a notice
// with why, the fleet written in its form and drawn; exit 3 when a node
// lies outside the fleet or computed wrongly.
ActionOutcome Fleet(const BenchOptions& options, const std::vector<FileIdentity>& written) {
  ActionOutcome outcome;
  FleetReading reading = ReadFleet(options.fleet_inputs, written, ProgramStop(),
                                   options.fleet_allowance_pct, options.expected_nodes);
  if (reading.stopped) {
    outcome.error = std::string(kQuitMessage);
    return outcome;
  }
  if (reading.fleet) {
    for (const SkippedInput& skipped : reading.fleet->skipped) {
      outcome.notices.push_back("--fleet: skipped " + PathText(skipped.file) + ": " +
                                skipped.reason);
    }
    for (const MissingNode& missing : reading.fleet->missing) {
      outcome.notices.push_back("--fleet: expected node " + NodeNameText(missing.name) + ": " +
                                missing.reason);
    }
  }
  if (!reading.error.empty()) {
    outcome.error = reading.error;
    return outcome;
  }
  const FleetReport& fleet = *reading.fleet;
  std::ostringstream out;
  WriterOrSheets(&FormatRow::fleet, options.format)(out, fleet);
  outcome.output = std::move(out).str();
  if (!options.chart_path.empty()) {
    std::ostringstream svg;
    WriteFleetChart(svg, fleet);
    outcome.chart = std::move(svg).str();
  }
  outcome.outside_fleet = fleet.Failed();
  return outcome;
}

// The soak: where its threads go, the run, its report.
ActionOutcome Soak(const BenchOptions& options, const BenchEnvironment& env) {
  ActionOutcome outcome;
  SoakSettings settings;
  settings.duration_s = options.soak_s;
  settings.tests = TestsOfRun(FpuIndicator() != 0 ? RunMode::FullRun : RunMode::CpuMix);
  settings.seams = env.seams;
  std::string option = "--soak";
  if (options.pin_cpu) {
    settings.cpus = {*options.pin_cpu};
    option = "--pin " + std::to_string(*options.pin_cpu);
  } else {
    const std::optional<std::vector<int>> allowed = env.processors.allowed(outcome.error);
    if (!allowed) return outcome;
    if (options.thread_mode == ThreadMode::Threads) {
      const Topology topology = ReadTopology(*allowed, env.roots);
      const int threads = ThreadsFor(topology, *options.threads);
      option = ThreadsOptionText(options);
      if (const std::optional<std::string> refused = ThreadsRefused(topology, threads, option)) {
        outcome.error = *refused;
        return outcome;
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
  const StopSource quit = ProgramStop();
  const SoakOutcome soak = RunSoak(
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
  if (!soak.error.empty()) {
    outcome.error = option + ": " + soak.error;
    return outcome;
  }
  std::ostringstream out;
  WriteSoakOutcome(out, settings, soak);
  outcome.output = std::move(out).str();
  outcome.differences = soak.diverged > 0;
  if (soak.stopped) {
    outcome.failed_after_output = "stopped by a request to quit after " +
                                  FixedText(soak.elapsed_s, 1) + " s of the " +
                                  FixedText(options.soak_s, 1) + " s asked";
  }
  return outcome;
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

// The baseline of --against, loaded and checked against the run the options
// ask for before any work.
struct Baseline {
  std::optional<LoadedReport> report;
  // The first run of its kind that a CI job makes with --against last or
  // best has nothing to compare with: it is told so in one notice and
  // runs, and is recorded, without a comparison, unless --require-baseline
  // asks for the refusal.
  std::optional<std::string> none_yet;
};

// The baseline for a run on this machine; false with the error set when it
// cannot be loaded or cannot stand against the run.
bool PrepareBaseline(const BenchOptions& options, const MachineInfo& machine,
                     const HistoryUse& history, Baseline& baseline, std::string& error) {
  const HistoryRunKind kind = KindOfThisRun(options, machine, HostOf(machine));
  bool none_yet = false;
  baseline.report =
      LoadForComparison(*options.against, history, &kind, "--against ", error, &none_yet);
  if (!baseline.report && none_yet && options.require_baseline == RequireBaseline::No) {
    baseline.none_yet = error + ": nothing to compare this run with" +
                        (options.fail_if_slower_pct ? " or to gate" : "");
    error.clear();
    return true;
  }
  if (!baseline.report) return false;
  const std::string what = "--against " + EscapedText(baseline.report->name, kPathCharacters);
  if (const std::optional<std::string> refused = BaselineRefusal(*baseline.report, kind, what)) {
    error = *refused;
    return false;
  }
  return true;
}

// The outputs prepared before any work, and their names as messages say
// them.
struct PreparedOutputs {
  std::optional<OutputFile> output;
  std::optional<OutputFile> chart;
  std::string output_name;
  std::string chart_name;
};

// The checks before any work, so that a bad path, store or baseline costs
// no run: the output and the chart can be written, the history's store is
// kept in place, no output destroys an input, the history or the other
// output, standard output is open (closed at start), and a baseline can
// stand against this run. The error line when one fails.
std::optional<std::string> CheckBeforeWork(const BenchOptions& options, const BenchEnvironment& env,
                                           const std::optional<MachineInfo>& machine,
                                           PreparedOutputs& outputs,
                                           std::optional<HistoryUse>& history, Baseline& baseline) {
  std::string error;
  for (const auto& [path, name, file] :
       {std::tuple{&options.output_path, &outputs.output_name, &outputs.output},
        std::tuple{&options.chart_path, &outputs.chart_name, &outputs.chart}}) {
    if (path->empty()) continue;
    *file = PrepareOutput(*path, error);
    if (!*file) return *name + ": " + error;
  }
  StorePlan store;
  if (!PlanHistory(options, env, history, store, error)) return error;
  const int standard_output = outputs.output ? -1 : env.out_descriptor;
  const std::vector<KeptOrReadFile> kept =
      history ? StoreFiles(store) : std::vector<KeptOrReadFile>{};
  if (const std::optional<std::string> refused =
          SameFileRefusal(options, outputs.output, outputs.chart, standard_output, kept)) {
    return refused;
  }
  if (options.action == BenchAction::Fleet) {
    for (const auto& [path, name] : {std::pair{&options.output_path, &outputs.output_name},
                                     std::pair{&options.chart_path, &outputs.chart_name}}) {
      if (path->empty()) continue;
      if (const std::optional<std::string> refused =
              FleetOutputRefusal(options.fleet_inputs, *path, ProgramStop())) {
        return *name + " " + *refused;
      }
    }
  }
  if (standard_output >= 0 && !DescriptorOpenForWriting(standard_output)) {
    return "cannot write to standard output: " + std::string(std::strerror(EBADF));
  }
  if (history && options.action == BenchAction::Run && options.against &&
      !PrepareBaseline(options, *machine, *history, baseline, error)) {
    return error;
  }
  return std::nullopt;
}

// The action the options name, done: its outcome.
ActionOutcome DoAction(const BenchOptions& options, std::span<const std::string_view> arguments,
                       const BenchEnvironment& env, const PreparedOutputs& outputs,
                       const std::optional<HistoryUse>& history,
                       const std::optional<MachineInfo>& machine, const Baseline& baseline) {
  // What writes into a stream and reports an error in a string.
  const auto written = [](auto write) {
    ActionOutcome outcome;
    std::ostringstream out;
    write(out, outcome.error);
    outcome.output = std::move(out).str();
    return outcome;
  };
  switch (options.action) {
    case BenchAction::Compare:
      return Compare(options, *history);
    case BenchAction::History:
      return written([&](std::ostream& out, std::string& error) {
        ListHistory(*history, options.format, options.width, out, error);
      });
    case BenchAction::HistoryShow:
      return written([&](std::ostream& out, std::string& error) {
        ShowHistoryRun(*history, options.history_show_id, options.format,
                       options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8,
                       options.width, ProgramStop(), out, error);
      });
    case BenchAction::HistoryDelete:
      return written([&](std::ostream& out, std::string& error) {
        DeleteHistoryRuns(*history, options.history_delete_ids, out, error);
      });
    case BenchAction::HistoryKeep:
      return written([&](std::ostream& out, std::string& error) {
        KeepLatestHistoryRuns(*history, options.history_keep, out, error);
      });
    case BenchAction::Verify:
      return Verify(options, env);
    case BenchAction::Soak:
      return Soak(options, env);
    case BenchAction::Dump:
      return written([](std::ostream& out, std::string&) { WriteKernelDump(out); });
    case BenchAction::Fleet: {
      std::vector<FileIdentity> identities;
      if (outputs.output) identities.push_back(outputs.output->Identity());
      if (outputs.chart) identities.push_back(outputs.chart->Identity());
      return Fleet(options, identities);
    }
    case BenchAction::Run: {
      ActionOutcome outcome =
          Run(options, arguments, env, *machine, baseline.report ? &*baseline.report : nullptr);
      if (baseline.none_yet) outcome.notices.insert(outcome.notices.begin(), *baseline.none_yet);
      return outcome;
    }
    case BenchAction::Help:
    case BenchAction::Version:
      break;
  }
  return {};
}

// The invocation: the options parsed, the checks before any work, the
// action, then its outcome told and committed in the order that
// action_outcome.h gives. The exit code, and in end_signal SIGPIPE when a
// reader went away and the program is to end by it.
int RunAndCommit(std::span<const std::string_view> arguments, const BenchEnvironment& env,
                 int& end_signal) {
  std::ostream& err = *env.err;
  // A refusal before any work is an outcome of its error alone.
  const auto refuse = [&err](std::string line) {
    ActionOutcome refused;
    refused.error = std::move(line);
    TellBeforeOutput(err, refused);
    return ExitCodeOf(refused);
  };
  const ParsedOptions parsed = ParseBenchOptions(arguments, FpuIndicator() != 0);
  if (!parsed.options) return refuse(parsed.error);
  const BenchOptions& options = *parsed.options;
  if (options.action == BenchAction::Help || options.action == BenchAction::Version) {
    const std::string text = options.action == BenchAction::Help
                                 ? std::string(BenchUsageText())
                                 : "quibex-bench " + std::string(QUIBEX_VERSION) + " (build " +
                                       std::string(BuildTag) + ")\n";
    std::string error;
    int error_number = 0;
    if (!WriteStandardOutput(*env.out, text, error, error_number)) return refuse(error);
    return kExitSuccess;
  }
  // A run's machine facts are read once, for the baseline's check and the
  // report.
  std::optional<MachineInfo> machine;
  if (options.action == BenchAction::Run) machine = ReadMachineInfo(env.roots);
  PreparedOutputs outputs;
  outputs.output_name = "--output " + PathText(options.output_path);
  outputs.chart_name = "--chart " + PathText(options.chart_path);
  std::optional<HistoryUse> history;
  Baseline baseline;
  if (const std::optional<std::string> refused =
          CheckBeforeWork(options, env, machine, outputs, history, baseline)) {
    return refuse(*refused);
  }
  const ActionOutcome outcome =
      DoAction(options, arguments, env, outputs, history, machine, baseline);
  if (TellBeforeOutput(err, outcome)) return ExitCodeOf(outcome);
  // The chart first, then the output, each committed whole: standard output
  // is written only here, where a reader that went away is told apart. A
  // reader gone from one still leaves the other to be put in place and the
  // run to be recorded; the program ends by SIGPIPE after all that.
  const Committed chart_committed =
      outputs.chart ? CommitChart(options, *outputs.chart, outcome.chart, env, outputs.chart_name)
                    : Committed::Written;
  const Committed output_committed =
      CommitOutput(options, outputs.output, outcome.output, env, outputs.output_name);
  OutputsCommitted committed = OutputsCommitted::Written;
  for (const Committed one : {chart_committed, output_committed}) {
    if (one == Committed::ReaderGone) end_signal = SIGPIPE;
    if (one != Committed::Written) committed = OutputsCommitted::Failed;
  }
  // A completed run is recorded, with the comparison it made; a store that
  // fails costs a line, never the run.
  std::optional<std::string> not_recorded;
  if (outcome.report) {
    not_recorded =
        RecordRunInHistory(*history, *outcome.report, outcome.report_json, outcome.comparison);
  } else if (outcome.comparison) {
    not_recorded = RecordComparisonInHistory(*history, *outcome.comparison);
  }
  TellAfterOutput(err, outcome, not_recorded);
  return ExitCodeOf(outcome, committed);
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
