// --fail-if-slower: a comparison as a gate for CI. A figure fails it only
// when it is slower than the baseline by more than the allowance and the
// comparison calls the difference significant; a figure beyond the
// allowance that the comparison cannot tell about passes, and the gate says
// why, since noise must not fail a build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/report/compare.h"

namespace quibex::batch {

struct GateOutcome {
  bool failed = false;
  // One line each, without the program's name: every figure beyond the
  // allowance, failing or not, with its verdict.
  std::vector<std::string> lines;
};

// How much slower a figure is at a ratio of B's rate over A's: its time
// over A's, less one (a ratio of 0.8 is 25 percent slower).
double SlowdownOf(double ratio);

// Judges the figures of one comparison, tests and the score, against an
// allowance in percent; part names them in the lines ("" for a run's own
// figures, "multi-core " for the totals).
void JudgeGate(const ReportComparison& comparison, std::string_view part, double allowed_pct,
               GateOutcome& outcome);

// The closing line: passed or failed, and the allowance.
std::string GateSummary(const GateOutcome& outcome, double allowed_pct);

}  // namespace quibex::batch
