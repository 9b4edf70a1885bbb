// The reports a command line names to compare with.
#include "batch/cli/report_source.h"

#include "batch/cli/option_values.h"

namespace quibex::batch {

std::optional<ReportSource> ReportSourceOf(std::string_view argument, SourceWords words,
                                           std::string& error) {
  // Under IdOrFile these two words fall through and become file names.
  if (words == SourceWords::LastBestIdOrFile) {
    if (argument == "last") return ReportSource{ReportSourceKind::Last, {}, 0};
    if (argument == "best") return ReportSource{ReportSourceKind::Best, {}, 0};
  }
  // The prefix settles the kind: "id:x" is an error, never a file, though "./id:x" still names
  // one.
  if (argument.starts_with(kHistoryIdPrefix)) {
    const ParsedNumber<long long> id = ParseWhole(argument.substr(kHistoryIdPrefix.size()));
    // A number too large for long long has no value either, so it gets the same message as "id:0".
    if (!id.value || *id.value < 1) {
      error = Quoted(argument) + " is not a history id (id: and a whole number, such as id:12)";
      return std::nullopt;
    }
    return ReportSource{ReportSourceKind::HistoryId, {}, *id.value};
  }
  if (argument.empty()) {
    error = "the file name is empty";
    return std::nullopt;
  }
  return ReportSource{ReportSourceKind::File, std::string(argument), 0};
}

}  // namespace quibex::batch
