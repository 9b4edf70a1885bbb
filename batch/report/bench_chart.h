// The charts of --chart, built from what the reports hold: a run's level
// rates per test, a multi-thread run's total beside one thread, a scaling
// run's efficiency by thread count, or a comparison's rates relative to A.
// Every value comes with the range its uncertainty allows, drawn as a
// whisker, and the machine facts are the caption.
#pragma once

#include <string>
#include <vector>

#include "batch/report/chart.h"
#include "batch/report/compare.h"
#include "batch/report/report.h"

namespace quibex::batch {

// The level rate r with uncertainty u as r and the range r / (1 + u) to
// r (1 + u): the ratios within which --compare finds no difference, always
// above zero however large u is. No range without an uncertainty; none for
// no rate.
std::optional<ChartValue> RateValue(const std::optional<double>& rate,
                                    const std::optional<double>& uncertainty);

// A run: points of the level rates on a logarithmic axis; with one step of
// several threads its total beside the single thread; with more steps (a
// scaling run) the efficiency by thread count (the total over threads x one
// thread), one line per test, and the ideal at 1 dashed.
Chart RunChart(const BenchReport& report);

// Per test B's level rate over A's, and A's own range around 1; where both
// ran on several threads, their multi-core totals beside. name_a and
// name_b label the two (their file names).
Chart ComparisonChart(const BenchReport& a, const BenchReport& b,
                      const ReportComparison& comparison,
                      const std::optional<ReportComparison>& multi_core, const std::string& name_a,
                      const std::string& name_b);

// The machine facts, one line each: processor and processors, kernel and
// compiler, program version and repetitions.
std::vector<std::string> ReportCaption(const BenchReport& report);

}  // namespace quibex::batch
