// The JSON that two benchmark trackers take as it is: Bencher's Metric
// Format and github-action-benchmark's customBiggerIsBetter. Both carry each
// test's level rate with the range its uncertainty allows, and the run's
// score; a run on several threads adds its totals per thread count.
#pragma once

#include <ostream>

#include "batch/report/report.h"

namespace quibex::batch {

// Bencher Metric Format: one object whose members are benchmarks ("Int16Ops",
// "Quibex score", "Int16Ops, 4 threads"), each holding one measure: the
// built-in "throughput" in operations per second for a test, "score" for a
// score, with value and, where there is an uncertainty u, lower_value
// value / (1 + u) and upper_value value x (1 + u).
void WriteBencherReport(std::ostream& out, const BenchReport& report);

// customBiggerIsBetter: an array of {name, unit, value, range, extra}; the
// range "± d" where d = value x u, the upper half of the range above, and
// extra the uncertainty and the repetitions in words.
void WriteGithubBenchmarkReport(std::ostream& out, const BenchReport& report);

}  // namespace quibex::batch
