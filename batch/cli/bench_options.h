// The command line of quibex-bench: what to do, which run, how long to
// measure and where the output goes. Parsing never exits; a wrong option or
// value comes back as one line naming it, for the caller to print.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/measure/runner.h"
#include "batch/report/compare.h"
#include "batch/measure/topology.h"
#include "core/catalogue.h"

namespace quibex::batch {

enum class BenchAction { Run, Verify, Dump, Compare, Soak, Help };
// --verify alone checks every kernel in the program's mode; --modes adds
// the floating-point kernels under every precision and rounding mode.
enum class VerifyScope { Kernels, Modes };
enum class OutputFormat { Sheet, Json, Csv };
enum class SheetBoxes { Utf8, Cp437 };
// One thread (the program's own, as before), a run on several threads beside
// one thread, or the curve over 1, 2, 4, ... threads.
enum class ThreadMode { Single, Threads, Scaling };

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
  OutputFormat format = OutputFormat::Sheet;
  SheetBoxes boxes = SheetBoxes::Utf8;
  // Empty: standard output.
  std::string output_path;
  // Empty: no chart.
  std::string chart_path;
  std::string compare_a_path;
  std::string compare_b_path;
  VerifyScope verify_scope = VerifyScope::Kernels;
  // --compare: per reference cycle where both runs can, or --absolute.
  CompareBasis compare_basis = CompareBasis::PerCycle;
  // --soak: how long, in seconds.
  double soak_s = 0;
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
// the usage text ("-h" aside, which --help stands for).
std::span<const std::string_view> BenchOptionNames();

}  // namespace quibex::batch
