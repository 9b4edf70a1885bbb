// The JSON form of a measurement, written by a run and read back by
// --compare. The schema (version 2, which adds the threads of a
// multi-thread run to version 1) is documented in doc/quibex-bench.md.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "batch/report.h"

namespace quibex::batch {

inline constexpr int kJsonSchema = 2;

// The largest report --compare reads, which bounds what reading a file may
// cost. One thread's report stays well below it (100000 repetitions of the
// full run are about 11 MB), but a multi-thread report holds every thread's
// samples too: one of many threads and very many repetitions can be larger.
inline constexpr std::size_t kMaxReportBytes = 32u << 20;

// The warning for a report of this many bytes, which --compare would
// refuse; none for one it reads.
std::optional<std::string> ReportTooLargeWarning(std::size_t bytes);

void WriteJsonReport(std::ostream& out, const BenchReport& report);

struct ReadReportResult {
  std::optional<BenchReport> report;
  // One line saying what is wrong, when report is empty.
  std::string error;
};

// Reads and checks a report of schema 1 or 2: the documented fields with
// their types, the run's tests by name in TestKind order, one positive
// sample per repetition, and the steps of a multi-thread run likewise (each
// thread's own figures are not read back). Anything else is refused with
// one line.
ReadReportResult ReadJsonReport(std::string_view text);

}  // namespace quibex::batch
