// The Markdown writers.
#include "batch/report/report_markdown.h"

#include <array>
#include <string>
#include <vector>

#include "batch/report/report_columns.h"
#include "batch/report/run_facts.h"
#include "batch/report/thread_report.h"
#include "batch/text/markdown.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

std::string TestName(TestKind kind) { return std::string(Catalogue(kind).name); }

std::string Bold(const std::string& text) { return "**" + text + "**"; }

void WriteMachineLine(std::ostream& out, const BenchReport& report) {
  out << "quibex-bench " << MarkdownText(report.version) << " on " << MarkdownText(report.machine.cpu)
      << " ("
      << CountText(report.machine.logical_cpus, "logical processor", "logical processors")
      << "), " << MarkdownText(report.machine.kernel) << ", "
      << MarkdownText(report.machine.compiler) << "; "
      << CountText(report.Single().repetitions, "repetition", "repetitions")
      << (report.threads ? " of each thread count" : "") << ".\n";
  // The facts the line does not hold, where the report has them.
  bool listed = false;
  for (const RunFact& fact : RunFacts(report)) {
    if (fact.origin != FactOrigin::Recorded) continue;
    if (!listed) out << '\n';
    listed = true;
    // A time this program wrote holds nothing Markdown could take for
    // markup; the rest came from the machine or the command line.
    const bool plain_time = fact.name == "time" &&
                            fact.value.find_first_not_of("0123456789-:TZ") == std::string::npos;
    out << "- " << fact.name << ": "
        << (plain_time ? fact.value : MarkdownText(fact.value, kPathCharacters)) << '\n';
  }
}

void WriteStep(std::ostream& out, const BenchReport& report, const StepReport& step) {
  out << "\n#### " << step.threads << " threads: " << MarkdownText(step.placement) << "\n\n";
  WriteMarkdownHeader(out, kStepColumns);
  for (std::size_t i = 0; i < step.tests.size(); ++i) {
    const TestReport& test = step.tests[i];
    const ThreadEfficiency efficiency =
        i < step.efficiency.size() ? step.efficiency[i] : ThreadEfficiency{};
    WriteMarkdownRow(out, std::to_array<std::string>({TestName(test.kind),
                                                      OptionalFixed(test.rate_level, 0),
                                                      Percent(test.level.uncertainty, 1),
                                                      Percent(efficiency.value, 1),
                                                      Percent(efficiency.uncertainty, 1)}));
  }
  WriteMarkdownRow(out, std::to_array<std::string>(
                            {Bold(MultiCoreScoreName(report.run)),
                             Bold(OptionalFixed(step.score_level, 2)), "",
                             Percent(ScoreEfficiency(report.Single(), step), 1), ""}));
}

}  // namespace

void WriteMarkdownReport(std::ostream& out, const BenchReport& report) {
  const StepReport& single = report.Single();
  out << "### Quibex " << RunEntryOf(report.run).chart_title << ": level rates\n\n";
  WriteMarkdownHeader(out, kRunColumns);
  for (const TestReport& test : single.tests) {
    WriteMarkdownRow(out, std::to_array<std::string>(
                              {TestName(test.kind), OptionalFixed(test.rate_level, 0),
                               Percent(test.level.uncertainty, 1), OptionalFixed(test.rate_median, 0),
                               OptionalFixed(test.rate_min, 0), OptionalFixed(test.rate_max, 0),
                               Percent(test.elapsed_s.spread, 1), Percent(test.level.speed_change, 1)}));
  }
  const std::optional<TestReport> composite = CompositeScoreFigures(report.run, single);
  WriteMarkdownRow(out, std::to_array<std::string>(
                            {Bold(std::string(RunLabel(report.run)) + " score"),
                             Bold(OptionalFixed(single.score_level, 2)),
                             composite ? Percent(composite->level.uncertainty, 1) : "n/a",
                             OptionalFixed(single.score, 2), "", "", "", ""}));
  out << '\n';
  WriteMachineLine(out, report);
  for (const StepReport& step : report.MultiThreadSteps()) WriteStep(out, report, step);
}

void WriteMarkdownComparison(std::ostream& out, const ReportComparison& comparison,
                             const BenchReport& a, const BenchReport& b, std::string_view title,
                             std::string_view name_a, std::string_view name_b) {
  out << "### " << title << "\n\n"
      << "A: " << MarkdownText(name_a) << ", B: " << MarkdownText(name_b)
      << ". " << ComparisonBasisSentence(comparison) << "\n\n";
  const bool per_cycle = comparison.basis == CompareBasis::PerCycle;
  const int decimals = per_cycle ? 5 : 0;
  WriteMarkdownHeader(out, ComparisonColumns(comparison.basis));
  for (const TestComparison& row : comparison.tests) {
    WriteMarkdownRow(out, std::to_array<std::string>(
                              {TestName(row.kind), OptionalFixed(row.rate_a, decimals),
                               Percent(row.uncertainty_a, 1), OptionalFixed(row.rate_b, decimals),
                               Percent(row.uncertainty_b, 1), OptionalFixed(row.ratio, 4),
                               VerdictText(row)}));
  }
  // Per cycle the scores' levels are in the reference loop's time, not in
  // seconds: only their ratio is shown.
  const std::optional<FigureComparison>& score = comparison.score;
  WriteMarkdownRow(
      out, std::to_array<std::string>(
               {Bold(MarkdownText(comparison.score_label) + " score"),
                per_cycle ? "" : OptionalFixed(a.Single().score_level, 2),
                score ? Percent(score->uncertainty_a, 1) : "",
                per_cycle ? "" : OptionalFixed(b.Single().score_level, 2),
                score ? Percent(score->uncertainty_b, 1) : "", OptionalFixed(comparison.score_ratio, 4),
                score ? VerdictText(*score) : "cannot tell: a repetition lacks a test"}));
}

}  // namespace quibex::batch
