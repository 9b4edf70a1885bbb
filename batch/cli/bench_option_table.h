// The table of quibex-bench's options, from which the parser, the usage
// text of --help and the shells' completions are made: each option's name,
// how many values follow it, what it is to the parser, and how the usage
// text shows and describes it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "batch/cli/bench_options.h"
#include "batch/cli/format_registry.h"

namespace quibex::batch {

// In the order of the usage text.
enum class OptionId {
  Run,
  Repetitions,
  MinTime,
  Pin,
  Threads,
  Scaling,
  Format,
  Cp437,
  Wide,
  Output,
  Chart,
  HistoryFile,
  NoHistory,
  Against,
  FailIfSlower,
  RequireBaseline,
  History,
  HistoryShow,
  HistoryDelete,
  HistoryKeep,
  Verify,
  Modes,
  Soak,
  Dump,
  Compare,
  Absolute,
  Fleet,
  FleetAllowance,
  ExpectNodes,
  VerifyFirst,
  Version,
  Help
};

// What an option is to the parser: an action chooses what the program does;
// a run setting applies only to a benchmark run; an output or verify setting
// has its own rule of where it applies (CheckCombination).
enum class OptionRole {
  Action,
  RunSetting,
  OutputSetting,
  VerifySetting,
  HistorySetting,
  CompareSetting,
  FleetSetting
};

enum class UsageSection { Runs, Output, History, OtherActions };

struct UsageSectionEntry {
  UsageSection section;
  std::string_view title;
};

// clang-format off
inline constexpr auto kUsageSections = std::to_array<UsageSectionEntry>({
  {UsageSection::Runs,         "Runs"},
  {UsageSection::Output,       "Output"},
  {UsageSection::History,      "History (a store of every run and comparison)"},
  {UsageSection::OtherActions, "Other actions"},
});
// clang-format on

constexpr bool UsageSectionsInOrder() {
  for (std::size_t i = 0; i < kUsageSections.size(); ++i) {
    if (static_cast<std::size_t>(kUsageSections[i].section) != i) return false;
  }
  return kUsageSections.size() == static_cast<std::size_t>(UsageSection::OtherActions) + 1;
}
static_assert(UsageSectionsInOrder(), "kUsageSections in UsageSection order");

struct OptionEntry {
  OptionId id;
  std::string_view name;
  int value_count;  // values that follow the option
  OptionRole role;
  UsageSection section;
  // The values as the usage text shows them; empty when the option takes none.
  std::string_view placeholder;
  // Where the usage text shows the option otherwise than by its name and
  // placeholder.
  std::string_view usage_form;
  // The usage text's description, its lines broken where the text shows them.
  std::string_view description;
  // What a shell completes after it.
  ValueCompletion completion = ValueCompletion::Nothing;
};

// The usage text's placeholder of --format: the registry's words, to which
// the assert holds it. It is written out rather than composed into an array:
// a sanitizing compiler does not know at compile time that such an array's
// address is not null, and the usage text is composed there.
inline constexpr std::string_view kFormatPlaceholder =
    "sheet|json|csv|markdown|bencher|github-benchmark|prometheus|html";
static_assert(FormatWords("|", "|") == kFormatPlaceholder,
              "--format's placeholder names the registry's formats in its order");

// clang-format off
inline constexpr auto kOptionTable = std::to_array<OptionEntry>({
  {OptionId::Run,         "--run",         1, OptionRole::RunSetting,    UsageSection::Runs,         "full|cpu|fpu",   "",
   "the run to repeat (default full; cpu when 87=N)", ValueCompletion::Words},
  {OptionId::Repetitions, "--repetitions", 1, OptionRole::RunSetting,    UsageSection::Runs,         "N",              "",
   "repetitions after the warm-up (1 to 100000)"},
  {OptionId::MinTime,     "--min-time",    1, OptionRole::RunSetting,    UsageSection::Runs,         "SECONDS",        "",
   "repeat until the run's kernels have been timed this\n"
   "long in total, at least 3 repetitions (default 8)"},
  {OptionId::Pin,         "--pin",         1, OptionRole::RunSetting,    UsageSection::Runs,         "CPU",            "",
   "pin the process to one processor"},
  {OptionId::Threads,     "--threads",     1, OptionRole::RunSetting,    UsageSection::Runs,         "N|cores|all",    "",
   "also run the kernels on N threads at once, each pinned\n"
   "to a processor of its own (one per physical core\n"
   "first; cores: one per physical core; all: every\n"
   "processor, SMT siblings too), beside one thread", ValueCompletion::Words},
  {OptionId::Scaling,     "--scaling",     0, OptionRole::RunSetting,    UsageSection::Runs,         "",               "",
   "the same for 1, 2, 4, ... threads up to all\n"
   "processors (or up to --threads)"},
  {OptionId::Format,      "--format",      1, OptionRole::RunSetting,    UsageSection::Output,       kFormatPlaceholder, "",
   "the results sheet with a table of level, +/-, median,\n"
   "spread and change and the run's facts (default),\n"
   "JSON (also of --compare), CSV, GitHub-flavoured\n"
   "Markdown tables (also of --compare and --history),\n"
   "Bencher Metric Format JSON,\n"
   "github-action-benchmark's customBiggerIsBetter JSON,\n"
   "a Prometheus textfile (also of --verify), or one\n"
   "self-contained HTML page (also of --compare and\n"
   "--history)", ValueCompletion::Words},
  {OptionId::Cp437,       "--cp437",       0, OptionRole::RunSetting,    UsageSection::Output,       "",               "",
   "the sheet's box characters in code page 437"},
  {OptionId::Wide,        "--wide",        0, OptionRole::OutputSetting, UsageSection::Output,       "",               "",
   "text tables in full (the minimum and maximum rates,\n"
   "the processors, every digit, a column that repeats\n"
   "another), wider than the 80 columns they fit otherwise"},
  {OptionId::Output,      "--output",      1, OptionRole::OutputSetting, UsageSection::Output,       "FILE",           "",
   "write the output to FILE, atomically", ValueCompletion::Files},
  {OptionId::Chart,       "--chart",       1, OptionRole::OutputSetting, UsageSection::Output,       "FILE.svg|.png",  "",
   "also draw the run, the scaling, the comparison or\n"
   "the fleet as a chart in FILE, atomically: SVG or\n"
   "PNG by its extension", ValueCompletion::Files},
  {OptionId::HistoryFile, "--history-file", 1, OptionRole::HistorySetting, UsageSection::History,   "PATH",           "",
   "the store to use instead of\n"
   "$XDG_DATA_HOME/quibex/history.sqlite", ValueCompletion::Files},
  {OptionId::NoHistory,   "--no-history",  0, OptionRole::HistorySetting, UsageSection::History,    "",               "",
   "record neither this run nor this comparison (as\n"
   "QUIBEX_HISTORY=off does)"},
  {OptionId::Against,     "--against",     1, OptionRole::RunSetting,    UsageSection::History,      "last|best|id:N|FILE", "",
   "after the run, compare it with the latest or the\n"
   "fastest earlier run of its kind on this machine, the\n"
   "history's run N, or a JSON result", ValueCompletion::WordsOrFiles},
  {OptionId::FailIfSlower, "--fail-if-slower", 1, OptionRole::HistorySetting, UsageSection::History, "PCT",           "",
   "with --against or --compare: exit 3 when a test or\n"
   "the score takes more than 1 + PCT/100 times the\n"
   "baseline's time (PCT 0 to 1000; 5: 1.05 x its time)\n"
   "and the difference is significant"},
  {OptionId::RequireBaseline, "--require-baseline", 0, OptionRole::RunSetting, UsageSection::History, "",          "",
   "with --against last or best: refuse the run when the\n"
   "history holds no earlier run of its kind yet, instead\n"
   "of running it without a comparison"},
  {OptionId::History,     "--history",     0, OptionRole::Action,        UsageSection::History,      "",               "",
   "list the recorded runs, newest first, one a line"},
  {OptionId::HistoryShow, "--history-show", 1, OptionRole::Action,       UsageSection::History,      "ID",             "",
   "write the recorded run ID in the --format asked"},
  {OptionId::HistoryDelete, "--history-delete", 1, OptionRole::Action,   UsageSection::History,      "id:N...",        "",
   "delete the recorded runs N, ... (all of them or,\n"
   "where one is not there, none)"},
  {OptionId::HistoryKeep, "--history-keep", 1, OptionRole::Action,       UsageSection::History,      "N",              "",
   "delete every recorded run but the latest N of each\n"
   "run, threads and host"},
  {OptionId::Verify,      "--verify",      0, OptionRole::Action,        UsageSection::OtherActions, "",               "",
   "check every datum and result of every kernel against\n"
   "the pinned reference, byte for byte"},
  {OptionId::Modes,       "--modes",       0, OptionRole::VerifySetting, UsageSection::OtherActions, "",               "--verify --modes",
   "the same for the floating-point kernels and their\n"
   "instructions' edge cases under every precision\n"
   "control (24, 53, 64 bits) and rounding mode"},
  {OptionId::Soak,        "--soak",        1, OptionRole::Action,        UsageSection::OtherActions, "DURATION",       "",
   "run and check the kernels for that long (10s, 30m,\n"
   "2h), on --threads or one thread; report every call\n"
   "that diverges"},
  {OptionId::Dump,        "--dump",        0, OptionRole::Action,        UsageSection::OtherActions, "",               "",
   "print every kernel's data and one pass's results"},
  {OptionId::Compare,     "--compare",     2, OptionRole::Action,        UsageSection::OtherActions, "A.json B.json",  "",
   "compare two JSON results or recorded runs (id:N):\n"
   "rates, ratio, significance", ValueCompletion::Files},
  {OptionId::Absolute,    "--absolute",    0, OptionRole::CompareSetting, UsageSection::OtherActions, "",             "--compare --absolute",
   "compare operations per second, not the levels per\nreference cycle that both runs measured"},
  {OptionId::Fleet,       "--fleet",       1, OptionRole::Action,        UsageSection::OtherActions, "DIR|FILE...",    "",
   "compare the nodes' reports of a fleet (the .json\n"
   "files of DIR, or the FILEs): per test the median and\n"
   "quartiles, the nodes beyond them, and those that\n"
   "failed --verify-first or warned", ValueCompletion::Files},
  {OptionId::FleetAllowance, "--fleet-allowance", 1, OptionRole::CompareSetting, UsageSection::OtherActions, "PCT", "--fleet --fleet-allowance",
   "a node lies outside the fleet only when it differs\n"
   "from the median node by more than PCT percent (0 to\n"
   "1000, default 3), beyond both +/-, and significantly"},
  {OptionId::ExpectNodes, "--expect-nodes", 1, OptionRole::FleetSetting, UsageSection::OtherActions, "LIST",        "--fleet DIR --expect-nodes LIST",
   "the nodes that must each have a report: names, or\n"
   "Slurm's hostlists such as n[1-16],gpu[01-04]; one\n"
   "without is named with why, and fails the fleet; the\n"
   "report of a node not listed is left out"},
  {OptionId::VerifyFirst, "--verify-first", 0, OptionRole::RunSetting, UsageSection::Runs,        "",               "",
   "check every kernel against the reference before the\n"
   "run, as --verify does, and keep the outcome in the\n"
   "report (exit 1 when a kernel differs)"},
  {OptionId::Version,     "--version",     0, OptionRole::Action,        UsageSection::OtherActions, "",               "",
   "show the version and build tag"},
  {OptionId::Help,        "--help",        0, OptionRole::Action,        UsageSection::OtherActions, "",               "",
   "show this text"},
});
// clang-format on

// Seen-flags are indexed by OptionId, so each row must sit at its id, and
// every id needs its row: Help is the last.
constexpr bool OptionRowsInIdOrder() {
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    if (static_cast<std::size_t>(kOptionTable[i].id) != i) return false;
  }
  return kOptionTable.size() == static_cast<std::size_t>(OptionId::Help) + 1;
}
static_assert(OptionRowsInIdOrder(), "kOptionTable in OptionId order");

constexpr const OptionEntry& Option(OptionId id) {
  return kOptionTable[static_cast<std::size_t>(id)];
}

static_assert(Option(OptionId::Run).placeholder == ListRunNames(&RunEntry::option_word, "|", "|"),
              "--run's placeholder lists the runs' option words");

// The short names that stand for a long option, as the usage text and the
// completions show them beside it.
struct ShortOptionEntry {
  std::string_view name;
  OptionId id;
};

// clang-format off
inline constexpr auto kShortOptions = std::to_array<ShortOptionEntry>({
  {"-V", OptionId::Version},
  {"-h", OptionId::Help},
});
// clang-format on

inline constexpr std::string_view ShortNameOf(OptionId id) {
  for (const ShortOptionEntry& entry : kShortOptions) {
    if (entry.id == id) return entry.name;
  }
  return {};
}

// The option a name on the command line stands for, long or short; none for
// a name that is no option.
const OptionEntry* FindOption(std::string_view name);

}  // namespace quibex::batch
