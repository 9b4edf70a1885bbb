// The usage text of --help and the options as the shells complete them,
// both composed from the table of options (declared with the command line
// in bench_options.h).
#include <algorithm>
#include <array>
#include <string>

#include "batch/cli/bench_option_table.h"
#include "batch/cli/bench_options.h"

namespace quibex::batch {

namespace {

// The usage text around the options' sections.
constexpr std::string_view kUsageOpening = R"(Usage: quibex-bench [options]
Times the six Quibex kernels, unchanged, with a nanosecond monotonic clock:
one warm-up repetition, then repeated runs in blocks; prints each test's
fastest level with how far a rerun may lie, medians and spread.

)";
constexpr std::string_view kUsageClosing = R"(
A history id is written id:N (id:12), so that a file named 12 stays a file.
QUIBEX_HISTORY=off records nothing unless --history-file names a store.

Warnings go to standard error. Exit status:
  0  success
  1  --verify or --soak found differences, or a thread computed differently
     from one thread alone
  2  a wrong option or value, input or output that failed, a baseline that
     cannot be compared, or a request to quit
  3  --fail-if-slower: a test or the score takes longer than the baseline's
     time allows, and the difference is significant;
     --fleet: a node lies outside the fleet, its --verify-first differed, or
     a node of --expect-nodes has no report
)";

// Where the usage text begins an option's description, and how wide it lets
// a line be.
constexpr std::size_t kDescriptionColumn = 26;
constexpr std::size_t kUsageWidth = 80;

// The usage text of --help: the options of each section in table order, each
// with its usage form and then its description, the description's later
// lines indented to its column.
constexpr std::string ComposeUsageText() {
  std::string text(kUsageOpening);
  for (const UsageSectionEntry& section : kUsageSections) {
    text += section.title;
    text += ":\n";
    for (const OptionEntry& entry : kOptionTable) {
      if (entry.section != section.section) continue;
      std::string usage(entry.usage_form);
      if (usage.empty()) {
        const std::string_view short_name = ShortNameOf(entry.id);
        if (!short_name.empty()) {
          usage = short_name;
          usage += ", ";
        }
        usage += entry.name;
        if (!entry.placeholder.empty()) {
          usage += ' ';
          usage += entry.placeholder;
        }
      }
      text += "  ";
      text += usage;
      // A usage form that reaches the column puts its description on the
      // next line.
      const std::size_t used = 2 + usage.size();
      if (used < kDescriptionColumn) {
        text.append(kDescriptionColumn - used, ' ');
      } else {
        text += '\n';
        text.append(kDescriptionColumn, ' ');
      }
      for (const char character : entry.description) {
        text += character;
        if (character == '\n') text.append(kDescriptionColumn, ' ');
      }
      text += '\n';
    }
  }
  text += kUsageClosing;
  return text;
}

// The usage text composed once, when the program is built.
constexpr std::size_t kUsageSize = ComposeUsageText().size();
constexpr std::array<char, kUsageSize> kUsageText = [] {
  std::array<char, kUsageSize> chars{};
  const std::string text = ComposeUsageText();
  std::copy(text.begin(), text.end(), chars.begin());
  return chars;
}();

constexpr bool UsageLinesFit() {
  std::size_t line_length = 0;
  for (const char character : kUsageText) {
    line_length = character == '\n' ? 0 : line_length + 1;
    if (line_length > kUsageWidth) return false;
  }
  return true;
}
static_assert(UsageLinesFit(), "every line of the usage text fits 80 columns");

}  // namespace

std::string_view BenchUsageText() { return {kUsageText.data(), kUsageText.size()}; }

std::vector<OptionCompletion> BenchOptionCompletions() {
  std::vector<OptionCompletion> options;
  for (const OptionEntry& entry : kOptionTable) {
    OptionCompletion option;
    option.name = entry.name;
    option.short_name = ShortNameOf(entry.id);
    option.value_count = entry.value_count;
    option.completion = entry.completion;
    // The placeholder's alternatives that are words, not names of a value.
    std::string_view rest = entry.placeholder;
    while (!rest.empty()) {
      const std::size_t bar = rest.find('|');
      const std::string_view alternative = rest.substr(0, bar);
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
      const bool word = !alternative.empty() &&
                        std::all_of(alternative.begin(), alternative.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
                        });
      if (!word) continue;
      if (!option.words.empty()) option.words += ' ';
      option.words += alternative;
    }
    option.summary = entry.description.substr(0, entry.description.find('\n'));
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace quibex::batch
