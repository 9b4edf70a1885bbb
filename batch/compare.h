// --compare: two measurements side by side, test by test, with the
// Mann-Whitney U test over their samples deciding whether a difference is
// more than noise.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/report.h"
#include "batch/statistics.h"

namespace quibex::batch {

struct TestComparison {
  TestKind kind = TestKind::Int16Ops;
  std::optional<double> rate_a;
  std::optional<double> rate_b;
  // rate_b / rate_a, when both are there.
  std::optional<double> ratio;
  UTestResult u_test;
};

struct ReportComparison {
  std::vector<TestComparison> tests;
  std::optional<double> score_ratio;
  bool few_samples_a = false;
  bool few_samples_b = false;
};

struct CompareResult {
  std::optional<ReportComparison> comparison;
  // One line, when the two reports cannot be compared.
  std::string error;
};

// The two must be of the same run.
CompareResult CompareReports(const BenchReport& a, const BenchReport& b);

// The table: test, median rate in A and B, B/A, significant or not with p;
// the score ratio; the note on few samples.
void WriteComparison(std::ostream& out, const ReportComparison& comparison, const BenchReport& a,
                     const BenchReport& b);

}  // namespace quibex::batch
