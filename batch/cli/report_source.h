// The reports a command line names to compare with: a JSON file, a run of
// the history by its id, or the latest or fastest earlier run of a kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quibex::batch {

// A report to compare with: a JSON file, a run of the history by its id, or
// the latest or the fastest earlier run of the same kind in the history.
enum class ReportSourceKind { File, HistoryId, Last, Best };
struct ReportSource {
  ReportSourceKind kind = ReportSourceKind::File;
  // The file's name, for a file.
  std::string path;
  // The history's id, for one.
  std::int64_t id = 0;
};

// Which words a source may be: --against takes last and best beside an id
// and a file, --compare an id or a file.
enum class SourceWords { IdOrFile, LastBestIdOrFile };

// A history id as the command line writes it: "id:" and a whole number
// above 0, so that a file whose name is a number stays a file.
inline constexpr std::string_view kHistoryIdPrefix = "id:";

// The source an argument names; none with the error set (without the
// option's name) when it names none. An argument that is not a word of the
// source or id:N is a file name, whatever files exist.
std::optional<ReportSource> ReportSourceOf(std::string_view argument, SourceWords words,
                                           std::string& error);

}  // namespace quibex::batch
