// The JSON form of a measurement, written by a run and read back by
// --compare. The schema (version 2, which adds the threads of a
// multi-thread run to version 1) is documented in doc/quibex-bench.md.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "batch/report/report.h"

namespace quibex::batch {

inline constexpr int kJsonSchema = 3;

// The largest report --compare reads, which bounds what reading a file may
// cost. One thread's report stays well below it (100000 repetitions of the
// full run are about 11 MB), but a multi-thread report holds every thread's
// samples too: one of many threads and very many repetitions can be larger.
inline constexpr std::size_t kMaxReportBytes = 32u << 20;

// The warning for a report of this many bytes, which --compare would
// refuse; none for one it reads.
std::optional<std::string> ReportTooLargeWarning(std::size_t bytes);

// The report in schema 2: its steps with every figure, each thread's own
// too, laid out as WriteJsonDocument lays a document out.
// A run with --against holds its comparison's document too, as "comparison".
void WriteJsonReport(std::ostream& out, const BenchReport& report,
                     const nlohmann::ordered_json* comparison = nullptr);

struct ReadReportResult {
  std::optional<BenchReport> report;
  // One line saying what is wrong, when report is empty.
  std::string error;
};

// Reads a report of schema 1 or 2: what the run measured (the machine, the
// run, each step's threads, processors, placement, timing and repetitions,
// and per test its passes and one sample per repetition, in TestKind order),
// from which every figure is computed; the figures the file stores are not
// read. Bytes that are not UTF-8 (written raw by earlier builds) read as the
// text \xHH. Text beyond kMaxReportBytes, malformed JSON, members of other
// types and samples that cannot be times are refused with one line that
// names the place; a quit request stops the reading.
ReadReportResult ReadJsonReport(std::string_view text);

}  // namespace quibex::batch
