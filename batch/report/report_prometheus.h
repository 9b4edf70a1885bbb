// A run as a Prometheus textfile for node_exporter's textfile collector:
// per test of each thread count its level rate, uncertainty and speed
// change, where measured its level per reference cycle and its clock, and
// per thread count the score and its uncertainty, each sample labelled with
// its test, the run and the thread count; and when the run was written.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "batch/report/report.h"

namespace quibex::batch {

// run_time_unix_s: when the run was written, for the collector's reader to
// tell a fresh figure from an old one; none leaves that line out.
void WritePrometheusReport(std::ostream& out, const BenchReport& report,
                           const std::optional<std::int64_t>& run_time_unix_s);

}  // namespace quibex::batch
