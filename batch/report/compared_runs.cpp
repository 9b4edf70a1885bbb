// Two runs compared.
#include "batch/report/compared_runs.h"

#include "batch/report/thread_report.h"

namespace quibex::batch {

// Compares the runs' own figures first and gives up with that error if they cannot be compared.
// Only then does it cut each multi-thread run down to its last step and compare those two steps in
// the same way.
ComparedRunsResult CompareRuns(const BenchReport& a, const BenchReport& b, CompareBasis basis) {
  CompareResult compared = CompareReports(a, b, basis);
  if (!compared.comparison) return {std::nullopt, std::move(compared.error)};
  ComparedRuns runs{std::move(*compared.comparison), std::nullopt, std::nullopt, std::nullopt};
  // Two multi-thread runs: their largest steps too, whatever their counts,
  // as the machines' multi-core figures.
  if (a.threads && b.threads && !a.MultiThreadSteps().empty() && !b.MultiThreadSteps().empty()) {
    BenchReport total_a = StepAsReport(a, a.MultiThreadSteps().back());
    BenchReport total_b = StepAsReport(b, b.MultiThreadSteps().back());
    CompareResult totals = CompareReports(total_a, total_b, basis);
    // Totals that cannot be compared are dropped without an error, so multi_core, total_a and
    // total_b are either all set or all empty.
    if (totals.comparison) {
      totals.comparison->score_label = "multi-core";
      runs.multi_core = std::move(totals.comparison);
      runs.total_a = std::move(total_a);
      runs.total_b = std::move(total_b);
    }
  }
  return {std::move(runs), {}};
}

}  // namespace quibex::batch
