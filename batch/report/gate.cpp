// The gate of --fail-if-slower.
#include "batch/report/gate.h"

#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

std::string AllowanceText(double allowed_pct) {
  // 5 as "5", 2.5 as "2.5".
  std::string text = FixedText(allowed_pct, 2);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// "1.050 x the baseline's time (--fail-if-slower 5)".
std::string AllowedText(double allowed_pct) {
  return RatioText(AllowedTimeRatio(allowed_pct)) + " the baseline's time (--fail-if-slower " +
         AllowanceText(allowed_pct) + ")";
}

void JudgeFigure(const FigureComparison& row, std::string_view part, std::string name, bool score,
                 GateOutcome& outcome) {
  if (!row.ratio || !(*row.ratio > 0)) return;
  if (!(TimeRatioOf(*row.ratio) > AllowedTimeRatio(outcome.allowed_pct))) return;
  GateFigure figure{std::string(part), std::move(name), score, row,
                    row.verdict == Verdict::Significant};
  outcome.failed = outcome.failed || figure.fails;
  outcome.figures.push_back(std::move(figure));
}

void JudgePart(const ReportComparison& comparison, std::string_view part, GateOutcome& outcome) {
  for (const TestComparison& row : comparison.tests) {
    JudgeFigure(row, part, std::string(Catalogue(row.kind).name), false, outcome);
  }
  if (comparison.score) JudgeFigure(*comparison.score, part, comparison.score_label, true, outcome);
}

std::string FigureName(const GateFigure& figure) {
  if (figure.part.empty()) return figure.score ? "the score (" + figure.name + ")" : figure.name;
  return figure.part + " " + (figure.score ? std::string("score") : figure.name);
}

}  // namespace

double TimeRatioOf(double rate_ratio) { return 1.0 / rate_ratio; }

double AllowedTimeRatio(double allowed_pct) { return 1.0 + allowed_pct / 100; }

GateOutcome JudgeComparedRuns(const ComparedRuns& compared, double allowed_pct) {
  GateOutcome outcome;
  outcome.allowed_pct = allowed_pct;
  JudgePart(compared.single, "", outcome);
  if (compared.multi_core) JudgePart(*compared.multi_core, "multi-core", outcome);
  return outcome;
}

std::vector<std::string> GateLines(const GateOutcome& outcome) {
  std::vector<std::string> lines;
  for (const GateFigure& figure : outcome.figures) {
    std::string line = "gate: " + FigureName(figure) + ": " + RatesText(*figure.figure.ratio) +
                       ", beyond the allowed " + AllowedText(outcome.allowed_pct);
    line += figure.fails ? ", and " + VerdictText(figure.figure) + "; it fails the gate"
                         : ", but " + VerdictText(figure.figure) + "; it does not fail the gate";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string GateSummary(const GateOutcome& outcome) {
  if (outcome.failed) {
    return "gate: failed: a figure takes more than " + AllowedText(outcome.allowed_pct) +
           ", and significantly so";
  }
  return "gate: passed: no figure takes significantly more than " +
         AllowedText(outcome.allowed_pct);
}

}  // namespace quibex::batch
