// The writers of a comparison.
#include "batch/report/comparison_writers.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "batch/report/report_html.h"
#include "batch/report/report_markdown.h"
#include "batch/text/json.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

using OrderedJson = nlohmann::ordered_json;

// A thread placement read from a file, as a comparison shows it: room for
// the longest one a run writes on a machine of many processors; a forged one
// is cut there.
constexpr std::size_t kPlacementCharacters = 1024;

// Renders one comparison as JSON, text, Markdown or HTML. Each entry point reads the same
// ComparedRuns through the document's pointers, so runs and both reports must be set before the
// call. The JSON is built from the inside out, figures into parts and parts into the document,
// while the other three hand the parts to table writers. When multi_core is set, text and Markdown
// also need total_a and total_b, which CompareRuns fills together with it.
std::string PlacementOf(const BenchReport& report) {
  return EscapedText(report.MultiThreadSteps().back().placement, kPlacementCharacters);
}

// JSON has no way to write NaN or infinity, so a value that is not finite becomes null just as a
// missing one does, and a reader has one case to test for.
OrderedJson OptionalNumber(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? OrderedJson(*value) : OrderedJson(nullptr);
}

std::string_view DoubtWord(Doubt doubt) {
  switch (doubt) {
    case Doubt::None:
      return "none";
    case Doubt::TooFewBlocks:
      return "too_few_repetitions";
    case Doubt::SpeedChangedA:
      return "a_changed_speed";
    case Doubt::SpeedChangedB:
      return "b_changed_speed";
    case Doubt::SpeedChangedBoth:
      // The last case leaves the switch for the return below it, so the function ends in a return
      // without a default label, and a compiler can still warn when a new Doubt has no case.
      break;
  }
  return "both_changed_speed";
}

// Why the verdict is what it is, in words a person reads.
std::string ReasonText(const FigureComparison& row) {
  const std::string p = "p = " + FixedText(row.u_test.p_value, 4);
  switch (row.verdict) {
    case Verdict::Significant:
      return "beyond both +/- and the U test agrees at 5% (" + p + ")";
    case Verdict::NotSignificant:
      // The verdict does not say which half of the rule failed, so the first half is worked out
      // again: if the ratio does lie beyond both uncertainties, it was the U test that disagreed.
      // The optionals are tested first because the call dereferences all three.
      if (row.ratio && row.uncertainty_a && row.uncertainty_b &&
          BeyondBothUncertainties(*row.ratio, *row.uncertainty_a, *row.uncertainty_b)) {
        return "beyond both +/-, but the U test finds no difference at 5% (" + p + ")";
      }
      return "within both +/-";
    case Verdict::CannotTell:
      break;
  }
  std::string text = VerdictText(row);
  constexpr std::string_view kPrefix = "cannot tell: ";
  // The verdict's word already has its own key in the JSON, so "cannot tell: A's machine changed
  // speed by 3.8%" is cut to "A's machine changed speed by 3.8%". A text without the prefix is
  // returned as it is.
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  return text;
}

OrderedJson SideObject(const std::optional<double>& level,
                       const std::optional<double>& uncertainty) {
  return {{"level", OptionalNumber(level)}, {"uncertainty", OptionalNumber(uncertainty)}};
}

// Rates and times run opposite ways: a ratio of 0.8 is written with a time_ratio of 1.25. A ratio
// that is missing, zero or negative gives a null time_ratio, so nothing is divided by zero.
OrderedJson FigureObject(std::string_view name, const FigureComparison& row) {
  OrderedJson figure = {{"name", name},
                        {"a", SideObject(row.rate_a, row.uncertainty_a)},
                        {"b", SideObject(row.rate_b, row.uncertainty_b)},
                        {"ratio", OptionalNumber(row.ratio)},
                        {"time_ratio", row.ratio && *row.ratio > 0
                                           ? OptionalNumber(1.0 / *row.ratio)
                                           : OrderedJson(nullptr)},
                        {"p", OptionalNumber(row.u_test.p_value)},
                        {"verdict", VerdictWord(row.verdict)},
                        {"reason", ReasonText(row)},
                        {"doubt", DoubtWord(row.doubt)}};
  // The size of the change belongs to an unstable side only. For other doubts the key is left out,
  // not set to null, so that a 0 is not read as a measurement.
  if (row.doubt == Doubt::SpeedChangedA || row.doubt == Doubt::SpeedChangedB ||
      row.doubt == Doubt::SpeedChangedBoth) {
    figure["speed_change"] = row.speed_change;
  }
  return figure;
}

OrderedJson PartObject(std::string_view part, const ReportComparison& comparison) {
  OrderedJson tests = OrderedJson::array();
  for (const TestComparison& row : comparison.tests) {
    tests.push_back(FigureObject(Catalogue(row.kind).name, row));
  }
  // Stays null when there is neither a judged score nor a bare ratio, so the "score" key is there
  // in every part.
  OrderedJson score = nullptr;
  if (comparison.score) {
    // The joined name is a temporary that FigureObject sees through a string_view. It lives until
    // the call returns, and by then the JSON holds its own copy.
    score = FigureObject(comparison.score_label + " score", *comparison.score);
  } else if (comparison.score_ratio) {
    // A side with a repetition that lacks a test: the ratio alone, not judged.
    score = {{"name", comparison.score_label + " score"},
             {"ratio", OptionalNumber(comparison.score_ratio)}};
  }
  return {{"part", part},
          {"basis", comparison.basis == CompareBasis::PerCycle ? "per_cycle" : "absolute"},
          {"unit", comparison.basis == CompareBasis::PerCycle ? "ops/cycle" : "ops/s"},
          {"tests", std::move(tests)},
          {"score", std::move(score)},
          {"few_samples", {{"a", comparison.few_samples_a}, {"b", comparison.few_samples_b}}}};
}

OrderedJson NamedSide(const ComparedSide& side) {
  OrderedJson object = {{"name", side.name}};
  if (side.history_id) object["history_id"] = *side.history_id;
  return object;
}

// The ratio is dereferenced unchecked because JudgeFigure records a figure only once it has a
// ratio above zero. An empty part is written as "single" and a score gets the suffix " score", the
// same words PartObject and FigureObject use, so a program can match a gate figure to its entry
// under "parts".
OrderedJson GateObject(const GateOutcome& gate) {
  OrderedJson figures = OrderedJson::array();
  for (const GateFigure& figure : gate.figures) {
    figures.push_back({{"part", figure.part.empty() ? "single" : figure.part},
                       {"name", figure.score ? figure.name + " score" : figure.name},
                       {"time_ratio", OptionalNumber(TimeRatioOf(*figure.figure.ratio))},
                       {"verdict", VerdictWord(figure.figure.verdict)},
                       {"fails", figure.fails}});
  }
  return {{"allowed_pct", gate.allowed_pct},
          {"allowed_time_ratio", AllowedTimeRatio(gate.allowed_pct)},
          {"failed", gate.failed},
          {"figures", std::move(figures)}};
}

}  // namespace

OrderedJson ComparisonJson(const ComparisonDocument& document) {
  const ComparedRuns& runs = *document.runs;
  OrderedJson parts = OrderedJson::array();
  parts.push_back(PartObject("single", runs.single));
  // Both placements come from the last multi-thread step, the one whose totals were compared.
  // Reading them needs at least one such step in each report, which CompareRuns has checked before
  // it sets multi_core, so the reads must stay inside this branch.
  if (runs.multi_core) {
    OrderedJson part = PartObject("multi-core", *runs.multi_core);
    part["placement_a"] = PlacementOf(*document.a.report);
    part["placement_b"] = PlacementOf(*document.b.report);
    parts.push_back(std::move(part));
  }
  // A's run stands for both sides, since only reports of the same run are compared. The ordered
  // JSON type keeps the keys in the order written here.
  OrderedJson json = {{"schema", kComparisonJsonSchema},
                      {"program", "quibex-bench"},
                      {"version", QUIBEX_VERSION},
                      {"document", "comparison"},
                      {"run", RunEntryOf(document.a.report->run).json_name},
                      {"a", NamedSide(document.a)},
                      {"b", NamedSide(document.b)},
                      {"rule", "a difference is significant beyond both +/- and a U test at 5%"},
                      {"parts", std::move(parts)}};
  if (document.gate != nullptr) json["gate"] = GateObject(*document.gate);
  return json;
}

void WriteComparisonJson(std::ostream& out, const ComparisonDocument& document) {
  WriteJsonDocument(out, ComparisonJson(document));
}

void WriteComparisonText(std::ostream& out, const ComparisonDocument& document) {
  const ComparedRuns& runs = *document.runs;
  WriteComparison(out, runs.single, *document.a.report, *document.b.report, document.width);
  if (!runs.multi_core) return;
  // Text from the files: no control sequence of it reaches the terminal.
  out << "\n";
  WriteWrappedLine(out, "multi-core: A on ", PlacementOf(*document.a.report), document.width);
  WriteWrappedLine(out, "            B on ", PlacementOf(*document.b.report), document.width);
  // The totals' rows were computed from the two step reports, so those are passed here in place of
  // the whole runs.
  WriteComparison(out, *runs.multi_core, *runs.total_a, *runs.total_b, document.width);
}

void WriteComparisonMarkdown(std::ostream& out, const ComparisonDocument& document) {
  const ComparedRuns& runs = *document.runs;
  const BenchReport& a = *document.a.report;
  WriteMarkdownComparison(
      out, runs.single, a, *document.b.report,
      "Quibex " + std::string(RunEntryOf(a.run).chart_title) + ": B against A", document.a.name,
      document.b.name);
  if (!runs.multi_core) return;
  out << '\n';
  // Both sides keep their file or history names in the first table; here each is named by its
  // thread placement instead.
  WriteMarkdownComparison(out, *runs.multi_core, *runs.total_a, *runs.total_b,
                          "Multi-core totals", "on " + PlacementOf(a),
                          "on " + PlacementOf(*document.b.report));
}

// Both parts go over in one call, multi_core possibly empty, because the page is a single document
// and cannot be written as two tables one after the other.
void WriteComparisonHtml(std::ostream& out, const ComparisonDocument& document) {
  const ComparedRuns& runs = *document.runs;
  WriteHtmlComparison(out, runs.single, runs.multi_core, *document.a.report, *document.b.report,
                      document.a.name, document.b.name);
}

}  // namespace quibex::batch
