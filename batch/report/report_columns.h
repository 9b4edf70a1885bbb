// The columns of the tables a report and a comparison make, shared by the
// writers that lay them out as Markdown and as HTML, so that both name a
// figure alike.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "batch/report/compare.h"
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

// The comparison's columns, in the unit it compared.
inline std::array<TableColumn, kComparisonColumns.size()> ComparisonColumns(CompareBasis basis) {
  std::array<TableColumn, kComparisonColumns.size()> columns{};
  std::copy(kComparisonColumns.begin(), kComparisonColumns.end(), columns.begin());
  if (basis == CompareBasis::PerCycle) {
    columns[1].title = "A ops/cycle";
    columns[3].title = "B ops/cycle";
  }
  return columns;
}

// The sentence that says what a comparison compared, why per second where
// it was asked per cycle, and its rule.
inline std::string ComparisonBasisSentence(const ReportComparison& comparison) {
  if (comparison.basis == CompareBasis::PerCycle) {
    return "Compared per reference cycle, the processor's clock taken out. "
           "A difference is significant beyond both +/- and a U test at 5%.";
  }
  const std::string why = comparison.per_second_reason.empty()
                              ? std::string()
                              : " (" + comparison.per_second_reason + ")";
  return "Compared in operations per second" + why +
         ". A difference is significant beyond both +/- and a U test at 5%.";
}

}  // namespace quibex::batch
