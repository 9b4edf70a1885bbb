// The command line of quibex-bench: what to do, which run, how long to
// measure and where the output goes. Parsing never exits; a wrong option or
// value comes back as one line naming it, for the caller to print.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/report_source.h"
#include "batch/fleet/fleet.h"
#include "batch/measure/runner.h"
#include "batch/report/compare.h"
#include "batch/measure/topology.h"
#include "batch/report/report_writers.h"
#include "core/catalogue.h"

namespace quibex::batch {

enum class BenchAction {
  Run,
  Verify,
  Dump,
  Compare,
  Soak,
  History,
  HistoryShow,
  HistoryDelete,
  HistoryKeep,
  Fleet,
  Version,
  Help
};
// --verify alone checks every kernel in the program's mode; --modes adds
// the floating-point kernels under every precision and rounding mode.
enum class VerifyScope { Kernels, Modes };
enum class SheetBoxes { Utf8, Cp437 };
// What --chart writes, by its file name's extension.
enum class ChartFormat { Svg, Png };
// Whether a run checks its kernels against the reference before it
// measures, and keeps the outcome in its report.
enum class VerifyFirst { No, Yes };
// One thread (the program's own, as before), a run on several threads beside
// one thread, or the curve over 1, 2, 4, ... threads.
enum class ThreadMode { Single, Threads, Scaling };

// Whether a run or a comparison goes into the history: as the environment
// says (QUIBEX_HISTORY), or not at all (--no-history).
enum class HistoryRecording { AsTheEnvironmentSays, Off };

// Whether --against last or best must find its baseline.
enum class RequireBaseline { No, Yes };

// The allowances of --fail-if-slower and --fleet-allowance: 0 to 1000
// percent.
inline constexpr double kMaxPercent = 1000.0;

// Without --repetitions or --min-time a run times its kernels this long: a
// run of about eight seconds, long enough for the blocks to show how the
// machine's speed moves.
inline constexpr double kDefaultMinTimeSeconds = 8.0;
// A whole day of measurement is as long as a run may be asked to last.
inline constexpr double kMaxMinTimeSeconds = 86400.0;
// A soak may last a month.
inline constexpr double kMaxSoakSeconds = 30.0 * 86400.0;

struct BenchOptions {
  BenchAction action = BenchAction::Run;
  RunMode run = RunMode::FullRun;
  // Used only when min_time_s is none (--repetitions).
  std::int32_t repetitions = kDefaultRepetitions;
  // When set, repetitions run until the kernels have been timed this long;
  // kDefaultMinTimeSeconds unless --repetitions or --min-time says.
  std::optional<double> min_time_s;
  std::optional<int> pin_cpu;
  ThreadMode thread_mode = ThreadMode::Single;
  // --threads: for ThreadMode::Threads the count, for Scaling the largest
  // (all processors when not given).
  std::optional<ThreadRequest> threads;
  // What --format names: its row of the registry of formats
  // (format_registry.h) says what each action writes for it.
  OutputFormat format = OutputFormat::Sheet;
  SheetBoxes boxes = SheetBoxes::Utf8;
  TableWidth width = TableWidth::Fit80;
  // Empty: standard output.
  std::string output_path;
  // Empty: no chart.
  std::string chart_path;
  ChartFormat chart_format = ChartFormat::Svg;
  std::string compare_a_path;
  std::string compare_b_path;
  VerifyScope verify_scope = VerifyScope::Kernels;
  // --compare: per reference cycle where both runs can, or --absolute.
  CompareBasis compare_basis = CompareBasis::PerCycle;
  // --soak: how long, in seconds.
  double soak_s = 0;
  // --history-file: the store instead of the default one; empty for that.
  std::string history_file;
  HistoryRecording recording = HistoryRecording::AsTheEnvironmentSays;
  // --against: the baseline a run is compared with after it.
  std::optional<ReportSource> against;
  // --fail-if-slower: the allowance in percent, for a run with --against or
  // --compare.
  std::optional<double> fail_if_slower_pct;
  // --require-baseline: whether a run with --against last or best that finds
  // no earlier run of its kind is refused, or runs without a comparison.
  RequireBaseline require_baseline = RequireBaseline::No;
  // --history-show: the run's id.
  std::int64_t history_show_id = 0;
  // --history-delete: the runs' ids, as given.
  std::vector<std::int64_t> history_delete_ids;
  // --history-keep: how many of the latest runs of each kind stay.
  std::int64_t history_keep = 0;
  // --fleet: the directories and files of the nodes' reports, as given.
  std::vector<std::string> fleet_inputs;
  // --expect-nodes: the nodes the fleet must hold, expanded, each once.
  std::optional<std::vector<std::string>> expected_nodes;
  // --fleet-allowance: how far a node may lie from the median node.
  double fleet_allowance_pct = kDefaultFleetAllowancePercent;
  VerifyFirst verify_first = VerifyFirst::No;
};

struct ParsedOptions {
  std::optional<BenchOptions> options;
  // Without the program's name in front; empty when options is set.
  std::string error;
};

// Parses the arguments after the program's name. fpu_present is the
// floating-point indicator: without a unit the default run is CPU-Mix and the
// two runs that need one are refused, as the interactive menu refuses them.
ParsedOptions ParseBenchOptions(std::span<const std::string_view> arguments, bool fpu_present);

// The usage text of --help, ending in a newline, composed from the table of
// options when the program is built.
std::string_view BenchUsageText();

// The name of every option, as the command line spells it, in the order of
// the usage text (the short names aside: "-h" stands for --help, "-V" for
// --version).
std::span<const std::string_view> BenchOptionNames();

// What a shell completes after an option: nothing, one of its words, a
// file name, or either.
enum class ValueCompletion { Nothing, Words, Files, WordsOrFiles };

// An option as a shell completes it, from the same table as the parser and
// the usage text.
struct OptionCompletion {
  std::string_view name;
  // The short name that stands for it ("-V"); empty when none does.
  std::string_view short_name;
  int value_count = 0;
  ValueCompletion completion = ValueCompletion::Nothing;
  // The words it takes, blank-separated: its placeholder's lower-case
  // alternatives ("full cpu fpu"); empty when none.
  std::string words;
  // The first line of its description.
  std::string_view summary;
};
std::vector<OptionCompletion> BenchOptionCompletions();

}  // namespace quibex::batch
