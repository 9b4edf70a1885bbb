// The registry's entry points that are no writer of a library below, and
// its lists of words.
#include "batch/cli/format_registry.h"

namespace quibex::batch {

void ListHistoryMarkdown(std::ostream& out, std::span<const HistoryRun> runs, TableWidth) {
  WriteHistoryMarkdown(out, runs);
}

void ListHistoryHtml(std::ostream& out, std::span<const HistoryRun> runs, TableWidth) {
  WriteHistoryHtml(out, runs);
}

std::string FormatWordsNamedBy(BenchAction action, std::string_view separator,
                               std::string_view last_separator) {
  std::vector<std::string_view> words;
  for (const OutputFormat format : kFormatListOrder) {
    if (FormatTakenBy(action, format) == FormatTaken::ByName) words.push_back(FormatWord(format));
  }
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? last_separator : separator;
    list += words[i];
  }
  return list;
}

}  // namespace quibex::batch
