// Two runs compared as a whole: the run's own figures and, for two runs on
// several threads, their largest steps' totals.
#pragma once

#include <optional>
#include <string>

#include "batch/report/compare.h"
#include "batch/report/report.h"

namespace quibex::batch {

struct ComparedRuns {
  ReportComparison single;
  std::optional<ReportComparison> multi_core;
  // For multi_core: the largest steps of A and B as reports of their own.
  std::optional<BenchReport> total_a;
  std::optional<BenchReport> total_b;
};

struct ComparedRunsResult {
  std::optional<ComparedRuns> runs;
  // One line, when the two reports cannot be compared.
  std::string error;
};

// B against A on the basis asked (per cycle where both runs can).
ComparedRunsResult CompareRuns(const BenchReport& a, const BenchReport& b, CompareBasis basis);


}  // namespace quibex::batch
