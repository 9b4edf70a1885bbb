// GitHub-flavoured Markdown of a run and of a comparison: tables that a pull
// request, a wiki or a job summary shows as they are. Text from the machine
// or a file name is made inert (MarkdownText), so it cannot break a table.
#pragma once

#include <ostream>
#include <string_view>

#include "batch/report/compare.h"
#include "batch/report/report.h"

namespace quibex::batch {

// A heading, the table of every test's level rate, uncertainty, median,
// minimum and maximum rate, spread and speed change, the score's row, and
// a line on the machine; per step of more threads a table of its totals and
// efficiencies with the multi-core score.
void WriteMarkdownReport(std::ostream& out, const BenchReport& report);

// A heading naming A and B, and the table of the comparison: per test the
// level rates and uncertainties of A and B, B/A and the verdict, then the
// score's row with its own verdict.
void WriteMarkdownComparison(std::ostream& out, const ReportComparison& comparison,
                             const BenchReport& a, const BenchReport& b, std::string_view title,
                             std::string_view name_a, std::string_view name_b);

}  // namespace quibex::batch
