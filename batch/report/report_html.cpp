// The pages of a run and of a comparison.
#include "batch/report/report_html.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "batch/report/bench_chart.h"
#include "batch/report/chart.h"
#include "batch/report/report_columns.h"
#include "batch/report/run_facts.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

std::string TestName(TestKind kind) { return std::string(Catalogue(kind).name); }

// Writes the chart as SVG inside the page itself, in the form meant for embedding in HTML. The
// callback holds the chart by reference and the callers pass temporaries, so it may run only until
// this call returns, not be kept for later.
void DrawChart(HtmlPage& page, const Chart& chart) {
  page.Figure("", [&chart](std::ostream& svg) {
    WriteChartSvg(svg, chart, SvgEmbedding::InlineInHtml);
  });
}

// Builds one row per test of the single-thread step, then the score as a total. Cells meet their
// headings by position alone, so each row needs its eight cells in the order of kRunColumns; a
// column added there needs a cell in both kinds of row here.
std::vector<HtmlRow> RunRows(const BenchReport& report) {
  const StepReport& single = report.Single();
  std::vector<HtmlRow> rows;
  for (const TestReport& test : single.tests) {
    rows.push_back({{TestName(test.kind), OptionalFixed(test.rate_level, 0),
                     Percent(test.level.uncertainty, 1), OptionalFixed(test.rate_median, 0),
                     OptionalFixed(test.rate_min, 0), OptionalFixed(test.rate_max, 0),
                     Percent(test.elapsed_s.spread, 1), Percent(test.level.speed_change, 1)}});
  }
  // The composite is worked out only for the score's uncertainty. It may be absent, and the cell
  // then reads "n/a" while the rest of the row still stands.
  const std::optional<TestReport> composite = CompositeScoreFigures(report.run, single);
  // The score's level and its value borrow the level and median columns, with two decimals because
  // they are scores and not ops/s. The four blanks keep the row at eight cells.
  rows.push_back({{std::string(RunLabel(report.run)) + " score", OptionalFixed(single.score_level, 2),
                   composite ? Percent(composite->level.uncertainty, 1) : "n/a",
                   OptionalFixed(single.score, 2), "", "", "", ""},
                  RowWeight::Total});
  return rows;
}

// The levels with the clock taken out, where every test measured its clock.
void WriteCycleTable(HtmlPage& page, const StepReport& single) {
  // The empty check is needed because all_of holds for an empty list, which would give a table
  // without rows. The predicate asks whether a clock is present, not what it is, so one test
  // without a clock drops the whole table. It also makes the dereference of clock_hz below valid
  // for each test.
  const bool clocked =
      !single.tests.empty() && std::all_of(single.tests.begin(), single.tests.end(),
                                           [](const TestReport& test) { return test.clock_hz; });
  if (!clocked) return;
  std::vector<HtmlRow> rows;
  for (const TestReport& test : single.tests) {
    // Dividing by 1e9 turns hertz into GHz, so a clock of 3.2e9 shows as 3.200. The last two cells
    // part the slowdown in two: what the clock moved, then what remains once the clock is taken
    // out.
    rows.push_back({{TestName(test.kind), OptionalFixed(test.per_cycle, 5),
                     Percent(test.normalised.uncertainty, 1), OptionalFixed(*test.clock_hz / 1e9, 3),
                     Percent(test.clock_change, 1), Percent(test.normalised.speed_change, 1)}});
  }
  page.Table(
      "Per reference cycle: the level over the core's clock, how far the clock moved, and the "
      "slowdown beyond it",
      kCycleColumns, rows);
}

void WriteStep(HtmlPage& page, const BenchReport& report, const StepReport& step) {
  page.Heading(HeadingLevel::Section, CountText(step.threads, "thread", "threads") + " at once");
  std::vector<HtmlFact> facts = {{"Placement", step.placement},
                                 {"Repetitions", std::to_string(step.repetitions)}};
  // A step whose overlap is not known gets no line at all, rather than an empty one.
  if (step.overlap) facts.push_back({"All threads ran at once", Percent(step.overlap, 0) + " of a call"});
  for (const std::string& cache : step.shared_caches) facts.push_back({"Shared cache", cache});
  page.Facts(facts);
  std::vector<HtmlRow> rows;
  for (std::size_t i = 0; i < step.tests.size(); ++i) {
    const TestReport& test = step.tests[i];
    // The efficiencies run parallel to the tests by index. Where that list is shorter, a default
    // ThreadEfficiency stands in, so the test keeps its row and nothing is read past the end.
    const ThreadEfficiency efficiency =
        i < step.efficiency.size() ? step.efficiency[i] : ThreadEfficiency{};
    rows.push_back({{TestName(test.kind), OptionalFixed(test.rate_level, 0),
                     Percent(test.level.uncertainty, 1), Percent(efficiency.value, 1),
                     Percent(efficiency.uncertainty, 1)}});
  }
  // The score's efficiency is computed here from the single-thread step and this one, and has no
  // uncertainty to show: both +/- cells stay blank.
  rows.push_back({{MultiCoreScoreName(report.run), OptionalFixed(step.score_level, 2), "",
                   Percent(ScoreEfficiency(report.Single(), step), 1), ""},
                  RowWeight::Total});
  page.Table("The threads' total level rates and their efficiency over one thread", kStepColumns,
             rows);
}

// Serves both the single-thread and the multi-core table. The rows come from the comparison; a and
// b give only the score levels, through Single(), so a caller comparing other steps must pass
// reports whose Single() is the step compared.
void WriteComparisonTable(HtmlPage& page, std::string_view caption,
                          const ReportComparison& comparison, const BenchReport& a,
                          const BenchReport& b) {
  const bool per_cycle = comparison.basis == CompareBasis::PerCycle;
  // Rates per cycle are small enough to need decimals: 0.41237 would round to 0 in the whole
  // numbers that suit operations per second.
  const int decimals = per_cycle ? 5 : 0;
  std::vector<HtmlRow> rows;
  for (const TestComparison& row : comparison.tests) {
    rows.push_back({{TestName(row.kind), OptionalFixed(row.rate_a, decimals),
                     Percent(row.uncertainty_a, 1), OptionalFixed(row.rate_b, decimals),
                     Percent(row.uncertainty_b, 1), OptionalFixed(row.ratio, 4), VerdictText(row)}});
  }
  // Per cycle the scores' levels are in the reference loop's time, not in
  // seconds: only their ratio is shown.
  const std::optional<FigureComparison>& score = comparison.score;
  // The label comes from the comparison, so each table names its own score. Without a score
  // comparison the row still appears, its uncertainties blank and its verdict saying why.
  rows.push_back(
      {{comparison.score_label + " score",
        per_cycle ? "" : OptionalFixed(a.Single().score_level, 2),
        score ? Percent(score->uncertainty_a, 1) : "",
        per_cycle ? "" : OptionalFixed(b.Single().score_level, 2),
        score ? Percent(score->uncertainty_b, 1) : "", OptionalFixed(comparison.score_ratio, 4),
        score ? VerdictText(*score) : "cannot tell: a repetition lacks a test"},
       RowWeight::Total});
  // The basis that chose the decimals also chooses the headings, so figures and unit agree.
  page.Table(caption, ComparisonColumns(comparison.basis), rows);
}

}  // namespace

// This is the version of the program writing the page. MachineFacts shows report.version instead,
// which can differ for a report read from a file.
std::string HtmlGenerator() { return std::string("quibex-bench ") + QUIBEX_VERSION; }

std::vector<HtmlFact> MachineFacts(const BenchReport& report) {
  std::vector<HtmlFact> facts = {
      {"Processor", report.machine.cpu},
      {"Processors online", std::to_string(report.machine.logical_cpus)},
      {"Kernel", report.machine.kernel},
      {"Compiler", report.machine.compiler},
      {"quibex-bench", report.version},
      {"Run", std::string(RunLabel(report.run))},
      {"Repetitions", std::to_string(report.Single().repetitions) +
                          (report.threads ? " of one thread" : "")}};
  if (report.threads) {
    facts.push_back({"Processors allowed", report.threads->topology});
    facts.push_back({"One thread on", "cpu " + std::to_string(report.threads->single_cpu)});
  }
  // Names and values are changed and moved out in this loop, so the list must be one made for this
  // call.
  for (RunFact& fact : RunFacts(report)) {
    if (fact.origin != FactOrigin::Recorded) continue;
    // The cast to unsigned char matters: toupper is undefined for a negative char. Only the first
    // letter changes, so "build type" becomes "Build type".
    fact.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(fact.name[0])));
    facts.push_back({std::move(fact.name), std::move(fact.value)});
  }
  return facts;
}

void WriteHtmlReport(std::ostream& out, const BenchReport& report,
                     std::span<const std::string> warnings) {
  constexpr std::string_view kWarningPrefix = "warning: ";
  std::vector<std::string> in_words;
  for (const std::string& warning : warnings) {
    // Only a prefix at the very start is cut: "warning: clock moved" becomes "clock moved", and a
    // text without it is kept whole.
    in_words.push_back(warning.starts_with(kWarningPrefix) ? warning.substr(kWarningPrefix.size())
                                                           : warning);
  }
  HtmlPage page(out, "Quibex " + std::string(RunEntryOf(report.run).chart_title) + ": level rates",
                HtmlGenerator());
  page.Paragraph("A run of " + CountText(report.Single().repetitions, "repetition", "repetitions") +
                 " on " + report.machine.cpu + ". The level is the median time of the fastest " +
                 "block of four repetitions; +/- is how far a rerun's level may lie.");
  page.Warnings(in_words, "The run gave no warning: the machine held its speed.");
  page.Table("Level rates, in operations per second", kRunColumns, RunRows(report));
  WriteCycleTable(page, report.Single());
  DrawChart(page, RunChart(report));
  for (const StepReport& step : report.MultiThreadSteps()) WriteStep(page, report, step);
  page.Heading(HeadingLevel::Section, "The machine");
  page.Facts(MachineFacts(report));
  page.Finish();
}

void WriteHtmlComparison(std::ostream& out, const ReportComparison& comparison,
                         const std::optional<ReportComparison>& multi_core, const BenchReport& a,
                         const BenchReport& b, std::string_view name_a, std::string_view name_b) {
  // The title takes its run from A alone, so both reports are expected to be of the same run.
  HtmlPage page(out, "Quibex " + std::string(RunEntryOf(a.run).chart_title) + ": B against A",
                HtmlGenerator());
  page.Facts(std::to_array<HtmlFact>({{"A", std::string(name_a)}, {"B", std::string(name_b)}}));
  page.Paragraph(ComparisonBasisSentence(comparison));
  std::vector<std::string> notes;
  if (comparison.few_samples_a || comparison.few_samples_b) {
    // At least one flag is set here, so the last branch means B alone. The verb is part of each
    // text so that it agrees with its subject.
    const char* sides = comparison.few_samples_a && comparison.few_samples_b ? "A and B have"
                        : comparison.few_samples_a                           ? "A has"
                                                                             : "B has";
    notes.push_back(std::string(sides) + " fewer than " + std::to_string(kFewSamples) +
                    " samples per test; the U test then rarely finds a difference.");
  }
  page.Warnings(notes, "");
  WriteComparisonTable(page, "B against A, test by test", comparison, a, b);
  // Both step lists must be checked before back() is called, which is undefined on an empty one.
  // If either side lacks steps, only this section is left out.
  if (multi_core && a.threads && b.threads && !a.MultiThreadSteps().empty() &&
      !b.MultiThreadSteps().empty()) {
    // Steps stand in rising order of threads, so the last is the largest. The counts may differ:
    // with A up to 8 threads and B up to 16, 8 are set against 16, which is why both placements
    // are shown.
    const StepReport& step_a = a.MultiThreadSteps().back();
    const StepReport& step_b = b.MultiThreadSteps().back();
    page.Heading(HeadingLevel::Section, "Multi-core totals");
    page.Facts(std::to_array<HtmlFact>({{"A on", step_a.placement}, {"B on", step_b.placement}}));
    // StepAsReport gives the table a report whose Single() is the step, so the score row shows the
    // multi-core levels and not those of one thread.
    WriteComparisonTable(page, "The largest thread counts' totals", *multi_core,
                         StepAsReport(a, step_a), StepAsReport(b, step_b));
  }
  DrawChart(page, ComparisonChart(a, b, comparison, multi_core, std::string(name_a),
                                  std::string(name_b)));
  page.Heading(HeadingLevel::Section, "A's machine");
  page.Facts(MachineFacts(a));
  page.Heading(HeadingLevel::Section, "B's machine");
  page.Facts(MachineFacts(b));
  page.Finish();
}

}  // namespace quibex::batch
