// The command line of quibex-bench.
#include "batch/cli/bench_options.h"

#include <algorithm>
#include <array>
#include <vector>

#include "batch/cli/bench_option_table.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/option_values.h"
#include "batch/fleet/host_list.h"
#include "batch/text/message_text.h"
#include "platform/svg_png/svg_png.h"

namespace quibex::batch {

namespace {

// The highest processor number the affinity mask of the C library holds.
constexpr long kMaxCpuNumber = 1023;

// The edit distance of two names, a swap of two neighbours counting as one
// edit as a deletion, an insertion or a change does: the slips of a hand
// on a keyboard.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

// The options an unknown one was probably meant to be: those nearest to it,
// when they are near enough that the guess is likely right (one slip in a
// short name, two in a longer one; a long option typed with one dash
// counts as no slip), listed "--a or --b"; empty when none is.
std::string NearestOptions(std::string_view unknown) {
  const auto bare = [](std::string_view name) {
    while (name.starts_with('-')) name.remove_prefix(1);
    return name;
  };
  const std::string_view typed = bare(unknown);
  if (typed.size() < 3) return {};
  const std::size_t allowed = typed.size() < 5 ? 1 : 2;
  std::size_t nearest = allowed + 1;
  std::vector<std::string_view> names;
  for (const OptionEntry& entry : kOptionTable) {
    const std::size_t distance = EditDistance(typed, bare(entry.name));
    if (distance > allowed || distance > nearest) continue;
    if (distance < nearest) names.clear();
    nearest = distance;
    names.push_back(entry.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

// The words --run takes, as a message lists them: "full, cpu or fpu".
std::string RunOptionWords() { return ListRunNames(&RunEntry::option_word, ", ", " or "); }

// What the chart's file name asks for: its extension, in any case, is
// .svg or .png; none, with why, for anything else or for a PNG that this
// build cannot draw. Checked with the options, so that a name that cannot
// be served costs no run.
std::optional<ChartFormat> ChartFormatOf(std::string_view path, std::string& refused) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string_view::npos && dot > 0) {
    for (const char c : name.substr(dot)) {
      extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  if (extension == ".svg") return ChartFormat::Svg;
  if (extension == ".png") {
    if (SvgToPngAvailable()) return ChartFormat::Png;
    refused = "this build writes SVG only; name a .svg file";
    return std::nullopt;
  }
  refused = extension.empty() ? "the name must end in .svg or .png"
                              : "the chart is written as .svg or .png, not " + PathText(extension);
  return std::nullopt;
}

std::string_view ActionName(BenchAction action) {
  switch (action) {
    case BenchAction::Verify:
      return "--verify";
    case BenchAction::Dump:
      return "--dump";
    case BenchAction::Compare:
      return "--compare";
    case BenchAction::Help:
      return "--help";
    case BenchAction::Soak:
      return "--soak";
    case BenchAction::History:
      return "--history";
    case BenchAction::HistoryShow:
      return "--history-show";
    case BenchAction::HistoryDelete:
      return "--history-delete";
    case BenchAction::HistoryKeep:
      return "--history-keep";
    case BenchAction::Version:
      return "--version";
    case BenchAction::Fleet:
      return "--fleet";
    case BenchAction::Run:
      break;
  }
  return "a benchmark run";
}

// The actions that take every format, as a refusal names them: "a
// benchmark run or --history-show".
std::string ActionsTakingEveryFormat() {
  std::vector<std::string_view> actions;
  for (const BenchAction action :
       {BenchAction::Run, BenchAction::Verify, BenchAction::Compare, BenchAction::History,
        BenchAction::HistoryShow, BenchAction::Fleet}) {
    const bool every =
        std::all_of(kFormats.begin(), kFormats.end(), [action](const FormatRow& row) {
          return FormatTakenBy(action, row.format) == FormatTaken::ByName;
        });
    if (every) actions.push_back(ActionName(action));
  }
  std::string list;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) list += i + 1 == actions.size() ? " or " : ", ";
    list += actions[i];
  }
  return list;
}

BenchAction ActionOf(OptionId id) {
  switch (id) {
    case OptionId::Verify:
      return BenchAction::Verify;
    case OptionId::Dump:
      return BenchAction::Dump;
    case OptionId::Compare:
      return BenchAction::Compare;
    case OptionId::Soak:
      return BenchAction::Soak;
    case OptionId::History:
      return BenchAction::History;
    case OptionId::HistoryShow:
      return BenchAction::HistoryShow;
    case OptionId::HistoryDelete:
      return BenchAction::HistoryDelete;
    case OptionId::HistoryKeep:
      return BenchAction::HistoryKeep;
    case OptionId::Version:
      return BenchAction::Version;
    case OptionId::Fleet:
      return BenchAction::Fleet;
    default:
      return BenchAction::Help;
  }
}

class Parser {
 public:
  explicit Parser(bool fpu_present) : fpu_present_(fpu_present) {
    options_.run = fpu_present ? RunMode::FullRun : RunMode::CpuMix;
  }

  ParsedOptions Parse(std::span<const std::string_view> arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      std::string_view argument = arguments[i];
      std::optional<std::string_view> attached;
      const std::size_t equals = argument.find('=');
      if (argument.starts_with("--") && equals != std::string_view::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
      const OptionEntry* entry = argument.starts_with("-") ? FindOption(argument) : nullptr;
      if (entry == nullptr) {
        if (argument.starts_with("-") && argument.size() > 1) {
          const std::string nearest = NearestOptions(argument);
          if (!nearest.empty()) {
            return Fail("unknown option " + Quoted(argument) + ": did you mean " + nearest + "?");
          }
          return Fail("unknown option " + Quoted(argument) + " (see --help)");
        }
        return Fail("unexpected argument " + Quoted(argument) + " (see --help)");
      }
      std::array<std::string_view, 2> values{};
      if (attached) {
        if (entry->value_count != 1) {
          return Fail(std::string(entry->name) + " takes " +
                      (entry->value_count == 0 ? "no value" : "two values after it, not '='"));
        }
        values[0] = *attached;
      } else {
        if (arguments.size() - 1 - i < static_cast<std::size_t>(entry->value_count)) {
          return Fail(std::string(entry->name) + " needs " + ValueDescription(entry->id));
        }
        for (int v = 0; v < entry->value_count; ++v) values[v] = arguments[++i];
      }
      if (!Apply(*entry, values)) return Fail(error_);
      // --fleet takes every argument after it up to the next option: a
      // directory, or the reports' files however many (a file whose name
      // begins with '-' is given as ./-name).
      if (entry->id == OptionId::Fleet) {
        while (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
          if (!AddFleetInput(arguments[++i])) return Fail(error_);
        }
      }
      // --history-delete likewise takes every id after it.
      if (entry->id == OptionId::HistoryDelete) {
        while (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
          if (!AddDeletedId(arguments[++i])) return Fail(error_);
        }
      }
    }
    if (!CheckCombination()) return Fail(error_);
    if (!seen_[static_cast<std::size_t>(OptionId::Repetitions)] && !options_.min_time_s) {
      options_.min_time_s = kDefaultMinTimeSeconds;
    }
    return ParsedOptions{options_, {}};
  }

 private:
  static std::string ValueDescription(OptionId id) {
    switch (id) {
      case OptionId::Run:
        return "a value: " + RunOptionWords();
      case OptionId::Repetitions:
        return "a value: the number of repetitions";
      case OptionId::MinTime:
        return "a value: seconds of measurement";
      case OptionId::Pin:
        return "a value: a processor number";
      case OptionId::Threads:
        return "a value: a number of threads, cores or all";
      case OptionId::Chart:
        return "a value: a file name ending in .svg or .png";
      case OptionId::Format:
        return "a value: " + FormatWords(", ", " or ");
      case OptionId::HistoryFile:
        return "a value: the history's file name";
      case OptionId::Against:
        return "a value: last, best, id:N or a JSON file";
      case OptionId::FailIfSlower:
        return "a value: a percentage, 0 to 1000";
      case OptionId::HistoryShow:
        return "a value: the id of a recorded run";
      case OptionId::HistoryDelete:
        return "a value: the ids of recorded runs, such as id:12";
      case OptionId::HistoryKeep:
        return "a value: how many of the latest runs of each kind to keep";
      case OptionId::Output:
        return "a value: a file name";
      case OptionId::Compare:
        return "two values: two JSON files of earlier runs";
      case OptionId::Fleet:
        return "a value: a directory of the nodes' reports, or their files";
      case OptionId::ExpectNodes:
        return "a value: the expected nodes, such as n1,n2 or n[1-16]";
      case OptionId::Soak:
        return "a value: how long, such as 10s, 30m or 2h";
      default:
        return "no value";
    }
  }

  ParsedOptions Fail(std::string message) {
    return ParsedOptions{std::nullopt, std::move(message)};
  }

  bool Error(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool Apply(const OptionEntry& entry, const std::array<std::string_view, 2>& values) {
    const std::size_t slot = static_cast<std::size_t>(entry.id);
    if (seen_[slot]) return Error(std::string(entry.name) + " given twice");
    seen_[slot] = true;
    if (entry.role == OptionRole::RunSetting) run_settings_.push_back(entry.id);
    if (entry.role == OptionRole::Action) {
      const BenchAction action = ActionOf(entry.id);
      if (options_.action != BenchAction::Run) {
        return Error(std::string(ActionName(options_.action)) + " and " + std::string(entry.name) +
                     " exclude each other");
      }
      options_.action = action;
    }
    const std::string_view value = values[0];
    const std::string name(entry.name);
    switch (entry.id) {
      case OptionId::Run: {
        const std::optional<RunMode> run = FindRun(&RunEntry::option_word, value);
        if (!run) return Error(name + ": " + Quoted(value) + " is not " + RunOptionWords());
        options_.run = *run;
        if (!fpu_present_ && options_.run != RunMode::CpuMix) {
          return Error(name + " " + std::string(value) +
                       " needs a floating-point unit, and the variable 87 says there is none");
        }
        return true;
      }
      case OptionId::Repetitions: {
        const ParsedNumber<long long> number = ParseWhole(value);
        const std::string range = " is out of range (1 to " + std::to_string(kMaxRepetitions) + ")";
        if (number.out_of_range) return Error(name + ": " + EscapedText(value) + range);
        if (!number.value) return Error(name + ": " + Quoted(value) + " is not a whole number");
        if (*number.value < 1 || *number.value > kMaxRepetitions) {
          return Error(name + ": " + EscapedText(value) + range);
        }
        options_.repetitions = static_cast<std::int32_t>(*number.value);
        return true;
      }
      case OptionId::MinTime: {
        const ParsedNumber<double> seconds = ParseDecimal(value);
        const std::string range = " is out of range (above 0, at most 86400 seconds)";
        if (seconds.out_of_range) return Error(name + ": " + EscapedText(value) + range);
        if (!seconds.value) {
          return Error(name + ": " + Quoted(value) + " is not a number of seconds");
        }
        if (!(*seconds.value > 0.0) || *seconds.value > kMaxMinTimeSeconds) {
          return Error(name + ": " + EscapedText(value) + range);
        }
        options_.min_time_s = *seconds.value;
        return true;
      }
      case OptionId::Pin: {
        const ParsedNumber<long long> cpu = ParseWhole(value);
        const std::string range = " is out of range (0 to " + std::to_string(kMaxCpuNumber) + ")";
        if (cpu.out_of_range) return Error(name + ": " + EscapedText(value) + range);
        if (!cpu.value) return Error(name + ": " + Quoted(value) + " is not a processor number");
        if (*cpu.value < 0 || *cpu.value > kMaxCpuNumber) {
          return Error(name + ": " + EscapedText(value) + range);
        }
        options_.pin_cpu = static_cast<int>(*cpu.value);
        return true;
      }
      case OptionId::Threads: {
        const std::string range =
            " is out of range (1 to " + std::to_string(kMaxThreads) + ", or cores or all)";
        if (value == "cores") {
          options_.threads = ThreadRequest{ThreadCount::Cores, 0};
        } else if (value == "all") {
          options_.threads = ThreadRequest{ThreadCount::All, 0};
        } else {
          const ParsedNumber<long long> count = ParseWhole(value);
          if (count.out_of_range) return Error(name + ": " + EscapedText(value) + range);
          if (!count.value) {
            return Error(name + ": " + Quoted(value) + " is not a number of threads, cores or all");
          }
          if (*count.value < 1 || *count.value > kMaxThreads) {
            return Error(name + ": " + EscapedText(value) + range);
          }
          options_.threads = ThreadRequest{ThreadCount::Number, static_cast<int>(*count.value)};
        }
        if (options_.thread_mode == ThreadMode::Single) options_.thread_mode = ThreadMode::Threads;
        return true;
      }
      case OptionId::Scaling:
        options_.thread_mode = ThreadMode::Scaling;
        return true;
      case OptionId::Format:
        for (const FormatRow& format : kFormats) {
          if (format.word != value) continue;
          options_.format = format.format;
          return true;
        }
        return Error(name + ": " + Quoted(value) + " is not " + FormatWords(", ", " or "));
      case OptionId::HistoryFile:
        if (value.empty()) return Error(name + ": the file name is empty");
        options_.history_file = std::string(value);
        return true;
      case OptionId::NoHistory:
        options_.recording = HistoryRecording::Off;
        return true;
      case OptionId::Against: {
        std::string error;
        options_.against = ReportSourceOf(value, SourceWords::LastBestIdOrFile, error);
        if (!options_.against) return Error(name + ": " + error);
        return true;
      }
      case OptionId::FailIfSlower: {
        const std::optional<double> percent = ParsePercent(name, value);
        if (!percent) return false;
        options_.fail_if_slower_pct = *percent;
        return true;
      }
      case OptionId::FleetAllowance: {
        const std::optional<double> percent = ParsePercent(name, value);
        if (!percent) return false;
        options_.fleet_allowance_pct = *percent;
        return true;
      }
      case OptionId::HistoryShow: {
        // The id alone, or written as --compare and --against take it.
        const std::string_view digits =
            value.starts_with(kHistoryIdPrefix) ? value.substr(kHistoryIdPrefix.size()) : value;
        const ParsedNumber<long long> id = ParseWhole(digits);
        if (!id.value || *id.value < 1) {
          return Error(name + ": " + Quoted(value) + " is not the id of a recorded run");
        }
        options_.history_show_id = *id.value;
        return true;
      }
      case OptionId::HistoryDelete:
        return AddDeletedId(value);
      case OptionId::HistoryKeep: {
        const std::string range = " is out of range (1 or more runs)";
        const ParsedNumber<long long> count = ParseWhole(value);
        if (count.out_of_range) return Error(name + ": " + EscapedText(value) + range);
        if (!count.value) return Error(name + ": " + Quoted(value) + " is not a whole number");
        if (*count.value < 1) return Error(name + ": " + EscapedText(value) + range);
        options_.history_keep = *count.value;
        return true;
      }
      case OptionId::Cp437:
        options_.boxes = SheetBoxes::Cp437;
        return true;
      case OptionId::Output:
        if (value.empty()) return Error(name + ": the file name is empty");
        options_.output_path = std::string(value);
        return true;
      case OptionId::Chart: {
        if (value.empty()) return Error(name + ": the file name is empty");
        std::string refused;
        const std::optional<ChartFormat> format = ChartFormatOf(value, refused);
        if (!format) return Error(name + " " + PathText(value) + ": " + refused);
        options_.chart_path = std::string(value);
        options_.chart_format = *format;
        return true;
      }
      case OptionId::Compare:
        if (values[0].empty() || values[1].empty()) {
          return Error(name + ": a file name is empty");
        }
        for (const std::string_view side : values) {
          std::string error;
          if (!ReportSourceOf(side, SourceWords::IdOrFile, error)) return Error(name + ": " + error);
        }
        options_.compare_a_path = std::string(values[0]);
        options_.compare_b_path = std::string(values[1]);
        return true;
      case OptionId::Wide:
        options_.width = TableWidth::Wide;
        return true;
      case OptionId::Modes:
        options_.verify_scope = VerifyScope::Modes;
        return true;
      case OptionId::Fleet:
        return AddFleetInput(value);
      case OptionId::ExpectNodes: {
        std::string error;
        std::optional<std::vector<std::string>> nodes = ExpandHostList(value, error);
        if (!nodes) return Error(name + ": " + error);
        options_.expected_nodes = std::move(*nodes);
        return true;
      }
      case OptionId::VerifyFirst:
        options_.verify_first = VerifyFirst::Yes;
        return true;
      case OptionId::RequireBaseline:
        options_.require_baseline = RequireBaseline::Yes;
        return true;
      case OptionId::Absolute:
        options_.compare_basis = CompareBasis::Absolute;
        return true;
      case OptionId::Soak: {
        const std::string range = " is out of range (above 0, at most 30 days)";
        const ParsedNumber<double> duration = ParseDuration(value);
        if (duration.out_of_range) return Error(name + ": " + EscapedText(value) + range);
        const std::optional<double> seconds = duration.value;
        if (!seconds) {
          return Error(name + ": " + Quoted(value) +
                       " is not a duration (a number of seconds, or with s, m, h or d)");
        }
        if (!(*seconds > 0.0) || *seconds > kMaxSoakSeconds) {
          return Error(name + ": " + EscapedText(value) + range);
        }
        options_.soak_s = *seconds;
        return true;
      }
      case OptionId::Help:
      case OptionId::Verify:
      case OptionId::Dump:
      case OptionId::History:
      case OptionId::Version:
        return true;
    }
    return true;
  }

  // An id as --history-show takes it: id:N, or N alone.
  bool AddDeletedId(std::string_view value) {
    const std::string_view digits =
        value.starts_with(kHistoryIdPrefix) ? value.substr(kHistoryIdPrefix.size()) : value;
    const ParsedNumber<long long> id = ParseWhole(digits);
    if (!id.value || *id.value < 1) {
      return Error("--history-delete: " + Quoted(value) + " is not the id of a recorded run");
    }
    options_.history_delete_ids.push_back(*id.value);
    return true;
  }

  bool AddFleetInput(std::string_view input) {
    if (input.empty()) return Error("--fleet: a file or directory name is empty");
    options_.fleet_inputs.emplace_back(input);
    return true;
  }

  bool CheckCombination() {
    if (Seen(OptionId::FleetAllowance) && options_.action != BenchAction::Fleet) {
      return Error("--fleet-allowance applies only to --fleet");
    }
    if (options_.compare_basis == CompareBasis::Absolute &&
        options_.action != BenchAction::Compare && !options_.against) {
      return Error("--absolute applies only to --compare or --against");
    }
    if (Seen(OptionId::ExpectNodes) && options_.action != BenchAction::Fleet) {
      return Error("--expect-nodes applies only to --fleet");
    }
    if (options_.verify_scope == VerifyScope::Modes && options_.action != BenchAction::Verify) {
      return Error("--modes applies only to --verify");
    }
    if (options_.verify_scope == VerifyScope::Modes && !fpu_present_) {
      return Error("--modes needs a floating-point unit, and the variable 87 says there is none");
    }
    // A soak takes the threads of a run and where they go, nothing else of it.
    if (options_.action == BenchAction::Soak) {
      for (const OptionEntry& entry : kOptionTable) {
        if (entry.role != OptionRole::RunSetting || !seen_[static_cast<std::size_t>(entry.id)]) {
          continue;
        }
        if (entry.id == OptionId::Threads || entry.id == OptionId::Pin) continue;
        return Error(std::string(entry.name) + " applies only to a benchmark run, not to --soak");
      }
      run_settings_.clear();
    }
    if (options_.action != BenchAction::Run) {
      // The last setting of a run given that the action does not take.
      for (auto id = run_settings_.rbegin(); id != run_settings_.rend(); ++id) {
        if (ActionTakes(options_.action, *id)) continue;
        return Error(std::string(Option(*id).name) + " applies only to a benchmark run, not to " +
                     std::string(ActionName(options_.action)));
      }
    }
    // A comparison, the history's list, a fleet and --verify each take the
    // formats their column of the registry of formats names.
    if (Seen(OptionId::Format) &&
        FormatTakenBy(options_.action, options_.format) != FormatTaken::ByName) {
      return Error("--format " + std::string(FormatWord(options_.format)) + " applies only to " +
                   ActionsTakingEveryFormat() + "; " + std::string(ActionName(options_.action)) +
                   " takes --format " + FormatWordsNamedBy(options_.action, ", ", " or "));
    }
    // --verify's metrics are those of the kernels alone.
    if (options_.action == BenchAction::Verify && Seen(OptionId::Format)) {
      if (options_.verify_scope == VerifyScope::Modes) {
        return Error("--format prometheus applies to --verify, not to --verify --modes");
      }
    }
    if (Seen(OptionId::Wide) && !CheckWide()) return false;
    if (!CheckHistorySettings()) return false;
    if (seen_[static_cast<std::size_t>(OptionId::Repetitions)] && options_.min_time_s) {
      return Error("--repetitions and --min-time exclude each other");
    }
    if (options_.boxes == SheetBoxes::Cp437 && options_.format != OutputFormat::Sheet) {
      return Error("--cp437 applies only to --format sheet");
    }
    if ((options_.action == BenchAction::Help || options_.action == BenchAction::Version) &&
        !options_.output_path.empty()) {
      return Error(
          "--output applies only to output of a run, --verify, --dump, --compare, --soak, "
          "--history or --history-show");
    }
    if (!options_.chart_path.empty() && options_.action != BenchAction::Run &&
        options_.action != BenchAction::Compare && options_.action != BenchAction::Fleet) {
      return Error("--chart applies only to a benchmark run, --compare or --fleet, not to " +
                   std::string(ActionName(options_.action)));
    }
    if (options_.pin_cpu && options_.thread_mode != ThreadMode::Single) {
      return Error(
          std::string(options_.thread_mode == ThreadMode::Scaling ? "--scaling" : "--threads") +
          " and --pin exclude each other: every thread is pinned to a processor of "
          "its own");
    }
    if (options_.chart_path == options_.output_path && !options_.chart_path.empty()) {
      return Error("--chart and --output name the same file");
    }
    return true;
  }

  bool Seen(OptionId id) const { return seen_[static_cast<std::size_t>(id)]; }

  // --wide widens the text tables: of a run's sheet, a comparison and the
  // history's list.
  bool CheckWide() {
    const BenchAction action = options_.action;
    const bool tables = action == BenchAction::Run || action == BenchAction::Compare ||
                        action == BenchAction::History || action == BenchAction::HistoryShow;
    if (!tables) {
      return Error("--wide applies only to the text tables of a benchmark run, --compare, "
                   "--history or --history-show, not to " +
                   std::string(ActionName(action)));
    }
    if (options_.format != OutputFormat::Sheet) {
      return Error("--wide applies only to text output, not to --format " +
                   std::string(FormatWord(options_.format)));
    }
    return true;
  }

  // The settings of a run that an action other than a run takes: the
  // report's box characters for --history-show, and --format for every
  // action with a column of the registry of formats, which says which of
  // them it takes (checked apart).
  static bool ActionTakes(BenchAction action, OptionId id) {
    if (id == OptionId::Format) return ActionTakesFormats(action);
    return action == BenchAction::HistoryShow && id == OptionId::Cp437;
  }

  // A percentage of 0 to 1000 ("5" or "5%"); none, with the error set, for
  // anything else.
  std::optional<double> ParsePercent(const std::string& name, std::string_view value) {
    const std::string range = " is out of range (0 to 1000 percent)";
    std::string_view number_text = value;
    // "5%" reads as it is meant.
    if (number_text.ends_with('%')) number_text.remove_suffix(1);
    const ParsedNumber<double> percent = ParseDecimal(number_text);
    if (percent.out_of_range) {
      Error(name + ": " + EscapedText(value) + range);
      return std::nullopt;
    }
    if (!percent.value) {
      Error(name + ": " + Quoted(value) + " is not a percentage");
      return std::nullopt;
    }
    if (!(*percent.value >= 0.0) || *percent.value > kMaxPercent) {
      Error(name + ": " + EscapedText(value) + range);
      return std::nullopt;
    }
    // "-0" is no allowance at all, and says so as 0.
    return *percent.value == 0 ? 0.0 : *percent.value;
  }

  bool CheckHistorySettings() {
    const BenchAction action = options_.action;
    const bool records = action == BenchAction::Run || action == BenchAction::Compare;
    const bool reads = records || action == BenchAction::History ||
                       action == BenchAction::HistoryShow || action == BenchAction::HistoryDelete ||
                       action == BenchAction::HistoryKeep;
    if (Seen(OptionId::HistoryFile) && !reads) {
      return Error(
          "--history-file applies only to a benchmark run, --compare and the history's "
          "actions, not to " +
          std::string(ActionName(action)));
    }
    if (Seen(OptionId::NoHistory) && !records) {
      return Error("--no-history applies only to a benchmark run or --compare, not to " +
                   std::string(ActionName(action)));
    }
    if (Seen(OptionId::FailIfSlower) && action != BenchAction::Compare && !options_.against) {
      return Error("--fail-if-slower needs a baseline: a run with --against, or --compare");
    }
    const bool from_history =
        options_.against && (options_.against->kind == ReportSourceKind::Last ||
                             options_.against->kind == ReportSourceKind::Best);
    if (Seen(OptionId::RequireBaseline) && !from_history) {
      return Error("--require-baseline applies only to a run with --against last or best");
    }
    return true;
  }

  bool fpu_present_;
  BenchOptions options_;
  std::array<bool, kOptionTable.size()> seen_{};
  // The settings of a run, in the order given.
  std::vector<OptionId> run_settings_;
  std::string error_;
};

}  // namespace

ParsedOptions ParseBenchOptions(std::span<const std::string_view> arguments, bool fpu_present) {
  return Parser(fpu_present).Parse(arguments);
}

}  // namespace quibex::batch
