// The option table's lookups that are no part of the usage text.
#include "batch/cli/bench_option_table.h"

namespace quibex::batch {

const OptionEntry* FindOption(std::string_view name) {
  for (const ShortOptionEntry& entry : kShortOptions) {
    if (entry.name == name) return &Option(entry.id);
  }
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::span<const std::string_view> BenchOptionNames() {
  static constexpr auto kNames = [] {
    std::array<std::string_view, kOptionTable.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kOptionTable[i].name;
    return names;
  }();
  return kNames;
}

}  // namespace quibex::batch
