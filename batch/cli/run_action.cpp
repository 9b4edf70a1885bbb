// The run's steps.
#include "batch/cli/run_action.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/action_texts.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/program_stop.h"
#include "batch/cli/progress_line.h"
#include "batch/measure/thread_runner.h"
#include "batch/measure/topology.h"
#include "batch/measure/worker_pool.h"
#include "batch/report/report.h"
#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "batch/report/report_writers.h"
#include "batch/report/run_warnings.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"
#include "batch/verify/verify.h"
#include "platform/services.h"
#include "util/clock_keys.h"

namespace quibex::batch {

namespace {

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
  ReportJsonText json(report);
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
  outcome.report_json = std::move(json).TakeText();
}

}  // namespace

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

}  // namespace quibex::batch
