// --fail-if-slower: a comparison as a gate for CI. A figure fails it only
// when it takes longer than the baseline's time by more than the allowance
// and the comparison calls the difference significant; a figure beyond the
// allowance that the comparison cannot tell about passes, and the gate says
// why, since noise must not fail a build.
#pragma once

#include <string>
#include <vector>

#include "batch/report/compared_runs.h"

namespace quibex::batch {

// One figure beyond the allowance.
struct GateFigure {
  // "" for a run's own figures, "multi-core" for the totals.
  std::string part;
  // A test's name, or the score's label.
  std::string name;
  bool score = false;
  FigureComparison figure;
  // Significant as well: it fails the gate.
  bool fails = false;
};

struct GateOutcome {
  double allowed_pct = 0;
  bool failed = false;
  std::vector<GateFigure> figures;
};

// The time a figure takes over the baseline's at a ratio of B's rate over
// A's (a ratio of 0.8 takes 1.25 x the time).
double TimeRatioOf(double rate_ratio);
// The longest time over the baseline's that the allowance lets pass.
double AllowedTimeRatio(double allowed_pct);

// Judges the figures of both parts, tests and scores, against an allowance
// in percent of the baseline's time.
GateOutcome JudgeComparedRuns(const ComparedRuns& compared, double allowed_pct);

// One line per figure beyond the allowance, without the program's name, and
// the closing line: passed or failed, and the allowance.
std::vector<std::string> GateLines(const GateOutcome& outcome);
std::string GateSummary(const GateOutcome& outcome);

}  // namespace quibex::batch
