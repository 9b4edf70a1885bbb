// The nodes a fleet expects, as an administrator or the scheduler writes
// them: a comma list of names, each of which may hold ranges in brackets
// ("n[1-16],gpu[01-04]", "rack[1-2]-n[1,3,5-6]"), as Slurm's hostlists do.
// A range keeps the width of its first number, so "gpu[01-04]" names
// gpu01 to gpu04.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::batch {

// More names than this is not a fleet but a mistake: the expansion stops
// before it allocates them.
inline constexpr std::size_t kMaxExpectedNodes = 65536;

// The names in the order written, each once. None, with the error set (one
// phrase, without the option's name), for a list that is not one.
std::optional<std::vector<std::string>> ExpandHostList(std::string_view list, std::string& error);

// The name under which the fleet's recipe files a node's report: anything
// but letters, digits, '.', '_' and '-' made '_', and a leading '.' too,
// so that no report is hidden.
std::string ReportNameOfNode(std::string_view node);

}  // namespace quibex::batch
