// The batch front end's top level.
#include "batch/cli/bench_program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "batch/cli/action_outcome.h"
#include "batch/cli/atomic_output.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/check_actions.h"
#include "batch/cli/compare_action.h"
#include "batch/cli/fleet_action.h"
#include "batch/cli/history_actions.h"
#include "batch/cli/program_stop.h"
#include "batch/cli/run_action.h"
#include "batch/measure/machine_info.h"
#include "batch/text/message_text.h"
#include "batch/verify/dump.h"
#include "core/build_tag.h"
#include "platform/linux_platform.h"
#include "platform/quit_signals.h"
#include "platform/services.h"
#include "platform/svg_png/svg_png.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kProgramName = "quibex-bench: ";
// The start of a fallback file's name.
constexpr std::string_view kFallbackStem = "quibex-bench";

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
  // best has nothing to compare with: it is told so in one line before the
  // run, and runs, and is recorded, without a comparison, unless
  // --require-baseline asks for the refusal.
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
  switch (options.action) {
    case BenchAction::Compare:
      return Compare(options, *history);
    case BenchAction::History:
      return HistoryListAction(options, *history);
    case BenchAction::HistoryShow:
      return HistoryShowAction(options, *history);
    case BenchAction::HistoryDelete:
      return HistoryDeleteAction(options, *history);
    case BenchAction::HistoryKeep:
      return HistoryKeepAction(options, *history);
    case BenchAction::Verify:
      return Verify(options, env);
    case BenchAction::Soak:
      return Soak(options, env);
    case BenchAction::Dump:
      return OutcomeOfWriting([](std::ostream& out, std::string&) { WriteKernelDump(out); });
    case BenchAction::Fleet: {
      std::vector<FileIdentity> identities;
      if (outputs.output) identities.push_back(outputs.output->Identity());
      if (outputs.chart) identities.push_back(outputs.chart->Identity());
      return Fleet(options, identities);
    }
    case BenchAction::Run:
      return Run(options, arguments, env, *machine,
                 baseline.report ? &*baseline.report : nullptr);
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
  TellBeforeWork(err, baseline.none_yet);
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
