// The gate of --fail-if-slower.
#include "batch/report/gate.h"

#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

std::string AllowanceText(double allowed_pct) {
  // 5 as "5%", 2.5 as "2.5%".
  std::string text = FixedText(allowed_pct, 2);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text + "%";
}

void JudgeFigure(const FigureComparison& row, const std::string& name, double allowed_pct,
                 GateOutcome& outcome) {
  if (!row.ratio || !(*row.ratio > 0)) return;
  const double slowdown = SlowdownOf(*row.ratio);
  if (!(slowdown * 100 > allowed_pct)) return;
  std::string line = "gate: " + name + " is " + FixedText(slowdown * 100, 1) +
                     "% slower than the baseline (B/A " + FixedText(*row.ratio, 4) +
                     "), beyond the " + AllowanceText(allowed_pct) + " allowed";
  if (row.verdict == Verdict::Significant) {
    outcome.failed = true;
    line += ", and " + VerdictText(row) + "; it fails the gate";
  } else {
    line += ", but " + VerdictText(row) + "; it does not fail the gate";
  }
  outcome.lines.push_back(std::move(line));
}

}  // namespace

double SlowdownOf(double ratio) { return 1.0 / ratio - 1.0; }

void JudgeGate(const ReportComparison& comparison, std::string_view part, double allowed_pct,
               GateOutcome& outcome) {
  for (const TestComparison& row : comparison.tests) {
    JudgeFigure(row, std::string(part) + std::string(Catalogue(row.kind).name), allowed_pct,
                outcome);
  }
  if (comparison.score) {
    const std::string name = part.empty() ? "the score (" + comparison.score_label + ")"
                                          : std::string(part) + "score";
    JudgeFigure(*comparison.score, name, allowed_pct, outcome);
  }
}

std::string GateSummary(const GateOutcome& outcome, double allowed_pct) {
  if (outcome.failed) {
    return "gate: failed: slower than the baseline by more than " + AllowanceText(allowed_pct) +
           ", and significantly so";
  }
  return "gate: passed: nothing significantly slower than the baseline by more than " +
         AllowanceText(allowed_pct);
}

}  // namespace quibex::batch
