// Writing the JSON form of a measurement: what a run writes with --format
// json, and what the history stores of each run. The schema is documented
// in doc/quibex-bench.md.
#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "batch/report/report.h"

namespace quibex::batch {

// The schema this build writes; the reader takes it and the two before it.
inline constexpr int kJsonSchema = 3;

// The report's steps with every figure, each thread's own too, laid out as
// WriteJsonDocument lays a document out. A run with --against holds its
// comparison's document too, as "comparison".
void WriteJsonReport(std::ostream& out, const BenchReport& report,
                     const nlohmann::ordered_json* comparison = nullptr);

}  // namespace quibex::batch
