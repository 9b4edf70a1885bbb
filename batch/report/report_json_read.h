// Reading the JSON form of a measurement back: what --compare, --against,
// --history-show and --fleet read, from a file or from the history. The
// schema is documented in doc/quibex-bench.md.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "batch/measure/stop_source.h"
#include "batch/report/report.h"

namespace quibex::batch {

// The largest report --compare reads, which bounds what reading a file may
// cost. One thread's report stays well below it (100000 repetitions of the
// full run are about 11 MB), but a multi-thread report holds every thread's
// samples too: one of many threads and very many repetitions can be larger.
inline constexpr std::size_t kMaxReportBytes = 32u << 20;

// The warning for a report of this many bytes, which --compare would
// refuse; none for one it reads.
std::optional<std::string> ReportTooLargeWarning(std::size_t bytes);

struct ReadReportResult {
  std::optional<BenchReport> report;
  // One line saying what is wrong, when report is empty.
  std::string error;
};

// Reads a report of schema 1 to 3: what the run measured (the machine, the
// run, each step's threads, processors, placement, timing and repetitions,
// and per test its passes and one sample per repetition, in TestKind order),
// from which every figure is computed; the figures the file stores are not
// read. Bytes that are not UTF-8 (written raw by earlier builds) read as the
// text \xHH. Text beyond kMaxReportBytes, malformed JSON, members of other
// types and samples that cannot be times are refused with one line that
// names the place. The stop, which the caller passes (the program's quit
// request), is asked while the text is parsed; once it says yes the reading
// ends with the line "stopped by a request to quit".
ReadReportResult ReadJsonReport(std::string_view text, const StopSource& stop);

}  // namespace quibex::batch
