// The JSON form of a measurement, written by a run and read back by
// --compare. The schema (version 1) is documented in doc/quibex-bench.md.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "batch/report.h"

namespace quibex::batch {

inline constexpr int kJsonSchema = 1;

void WriteJsonReport(std::ostream& out, const BenchReport& report);

struct ReadReportResult {
  std::optional<BenchReport> report;
  // One line saying what is wrong, when report is empty.
  std::string error;
};

// Reads and checks a report: the documented fields with their types, the
// run's tests by name in TestKind order, one positive sample per
// repetition. Anything else is refused with one line.
ReadReportResult ReadJsonReport(std::string_view text);

}  // namespace quibex::batch
