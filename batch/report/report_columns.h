// The columns of the tables a report and a comparison make, shared by the
// writers that lay them out as Markdown and as HTML, so that both name a
// figure alike.
#pragma once

#include <array>

#include "batch/text/text_table.h"

namespace quibex::batch {

// clang-format off
inline constexpr auto kRunColumns = std::to_array<TableColumn>({
  {"test",         ColumnAlignment::Left},
  {"level ops/s",  ColumnAlignment::Right},
  {"+/-",          ColumnAlignment::Right},
  {"median ops/s", ColumnAlignment::Right},
  {"min ops/s",    ColumnAlignment::Right},
  {"max ops/s",    ColumnAlignment::Right},
  {"spread",       ColumnAlignment::Right},
  {"change",       ColumnAlignment::Right},
});
inline constexpr auto kStepColumns = std::to_array<TableColumn>({
  {"test",              ColumnAlignment::Left},
  {"total level ops/s", ColumnAlignment::Right},
  {"+/-",               ColumnAlignment::Right},
  {"efficiency",        ColumnAlignment::Right},
  {"+/-",               ColumnAlignment::Right},
});
inline constexpr auto kCycleColumns = std::to_array<TableColumn>({
  {"test",      ColumnAlignment::Left},
  {"ops/cycle", ColumnAlignment::Right},
  {"+/-",       ColumnAlignment::Right},
  {"clock GHz", ColumnAlignment::Right},
  {"moved",     ColumnAlignment::Right},
  {"beyond",    ColumnAlignment::Right},
});
inline constexpr auto kComparisonColumns = std::to_array<TableColumn>({
  {"test",       ColumnAlignment::Left},
  {"A ops/s",    ColumnAlignment::Right},
  {"+/-",        ColumnAlignment::Right},
  {"B ops/s",    ColumnAlignment::Right},
  {"+/-",        ColumnAlignment::Right},
  {"B/A",        ColumnAlignment::Right},
  {"difference", ColumnAlignment::Left},
});
// clang-format on

}  // namespace quibex::batch
