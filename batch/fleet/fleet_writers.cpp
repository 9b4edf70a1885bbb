// The fleet's text, Markdown, JSON, CSV and page.
#include "batch/fleet/fleet_writers.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <vector>

#include "batch/report/report_html.h"
#include "batch/text/html.h"
#include "batch/text/json.h"
#include "batch/text/markdown.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

// The limit WriteWrapped breaks lines at. The widths of the distribution's columns add up to the
// same 80 (18 + 6 + 16 + 16 + 16 + 8), so tables and sentences end at one margin.
constexpr std::size_t kTextWidth = 80;
// A node's name as a line or a cell shows it.
constexpr std::size_t kNodeCharacters = 60;

// clang-format off
constexpr auto kDistributionColumns = std::to_array<TableColumn>({
  {"figure",         ColumnAlignment::Left},
  {"nodes",          ColumnAlignment::Right},
  {"lower quartile", ColumnAlignment::Right},
  {"median",         ColumnAlignment::Right},
  {"upper quartile", ColumnAlignment::Right},
  {"outside",        ColumnAlignment::Right},
});
// Shared by the tables of outliers, failed verifications, warnings and missing nodes, in Markdown
// and on the page; a column added here needs a cell in the rows of all of them.
constexpr auto kNodeColumns = std::to_array<TableColumn>({
  {"node", ColumnAlignment::Left},
  {"why",  ColumnAlignment::Words},
});
constexpr auto kSkippedColumns = std::to_array<TableColumn>({
  {"file", ColumnAlignment::Left},
  {"why",  ColumnAlignment::Words},
});
// clang-format on

// The text widths of the distribution's columns.
constexpr auto kColumnWidths = std::to_array<std::size_t>({18, 6, 16, 16, 16, 8});
// WriteFleetText indexes both arrays with one counter, so they must be equally long. The check
// does not reach DistributionCells, whose list of cells has to be kept at the same length by hand.
static_assert(kColumnWidths.size() == kDistributionColumns.size(), "a width per column");

// Only a count of exactly one takes the singular, so an empty count reads "0 nodes".
std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The escaped form, for the text, the Markdown and the page. The JSON gives a read node's name as
// it is, and the CSV escapes it in its own way.
std::string NodeName(const FleetNode& node) { return NodeNameText(node.summary.name); }

// A line of the text form as a page's or a document's sentence: the text
// form's lines start in lower case, as the program's messages do.
std::string AsSentence(std::string line) {
  // Only an ASCII small letter is shifted, so "fleet of 3 nodes" becomes "Fleet of 3 nodes" and a
  // line that starts with a digit or a dash stays as it is. The test for an empty line must come
  // first, since line[0] is written to.
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line;
}

// The request is "1", "scaling" or what --threads was given: "8" reads "--threads 8". The last is
// free text, hence its escaping.
std::string ThreadsWords(const std::string& request) {
  if (request == "1") return "one thread";
  if (request == "scaling") return "--scaling";
  return "--threads " + EscapedText(request);
}

// The figure's decimals: a score has its two, a rate none.
int Decimals(const FleetReport& fleet, std::size_t figure) {
  // A part's figures are the run's tests in order and then the score, so an index equal to the
  // number of tests is the score. With five tests, figures 0 to 4 print without decimals and
  // figure 5 with two.
  return figure < TestsOfRun(fleet.run).size() ? 0 : 2;
}

// How many nodes of the part lie outside it in the figure.
std::size_t OutsideCount(const FleetReport& fleet, std::size_t part, std::size_t figure) {
  // All the fleet's nodes are searched rather than the part's own list, because an outlier carries
  // the index of its part and cannot match another one.
  return static_cast<std::size_t>(
      std::count_if(fleet.nodes.begin(), fleet.nodes.end(), [&](const FleetNode& node) {
        // A node counts once for a figure. One that could not be judged again has its reason in
        // unjudged, not in outliers, and adds nothing here.
        return std::any_of(node.outliers.begin(), node.outliers.end(), [&](const FleetOutlier& o) {
          return o.part == part && o.figure == figure;
        });
      }));
}

// One row of a part's table, in the order of kDistributionColumns. The text, the Markdown and the
// page all take their rows from here, so the three show the same rounding.
std::vector<std::string> DistributionCells(const FleetReport& fleet, std::size_t p,
                                           std::size_t f) {
  const FigureDistribution& figure = fleet.parts[p].figures[f];
  const int decimals = Decimals(fleet, f);
  return {figure.name,
          std::to_string(figure.nodes),
          OptionalFixed(figure.lower_quartile, decimals),
          OptionalFixed(figure.median, decimals),
          OptionalFixed(figure.upper_quartile, decimals),
          std::to_string(OutsideCount(fleet, p, f))};
}

// For twelve nodes of fourteen expected and two files left out, the line starts "fleet of 12 nodes
// of 14 expected: " and ends "; 2 files skipped". It has no full stop, because the Markdown and
// the page add one themselves.
std::string Headline(const FleetReport& fleet) {
  std::string line = "fleet of " + Plural(fleet.nodes.size(), "node", "nodes");
  if (fleet.expected) line += " of " + std::to_string(*fleet.expected) + " expected";
  // Without a node there is no run, thread request or version that the nodes share, so the line
  // says only that nothing can be compared. Skipped files are still counted after it.
  if (fleet.nodes.empty()) {
    line += ": no report to compare";
  } else {
    line += ": " + std::string(RunEntryOf(fleet.run).json_name) + " runs of " +
            ThreadsWords(fleet.threads_request) + ", quibex-bench " + EscapedText(fleet.version);
  }
  if (!fleet.skipped.empty()) line += "; " + Plural(fleet.skipped.size(), "file", "files") + " skipped";
  return line;
}

// "1.030 × either way (--fleet-allowance 3)": the allowance the nodes were
// judged with, as the gate says its own.
std::string AllowanceText(const FleetReport& fleet) {
  // Two decimals, then trailing zeros and a bare point dropped: 3 goes from "3.00" over "3." to
  // "3", and 2.5 from "2.50" to "2.5". The decimals must be there before the zeros are cut, since
  // the point is what stops the loop: 10 becomes "10." and not "1".
  std::string percent = FixedText(fleet.allowance_pct, 2);
  while (percent.ends_with('0')) percent.pop_back();
  if (percent.ends_with('.')) percent.pop_back();
  // The ratio is made from the allowance itself, not from the shortened text: 3 percent gives 1 +
  // 3 / 100 = 1.03.
  return RatioText(1 + fleet.allowance_pct / 100) + " either way (--fleet-allowance " + percent +
         ")";
}

// The counts overlap, since a node keeps its outliers, its verification and its warnings apart and
// may have all three; they need not add up to the fleet's size. Missing nodes are mentioned only
// when a list of expected nodes was given, and then even if there are none.
std::string Counts(const FleetReport& fleet) {
  return "outside the fleet beyond " + AllowanceText(fleet) + ": " + Plural(fleet.OutlierCount(), "node", "nodes") +
         "; verification failed: " + Plural(fleet.DifferingCount(), "node", "nodes") +
         "; warned: " + Plural(fleet.WarnedCount(), "node", "nodes") +
         (fleet.expected ? "; without a report: " + Plural(fleet.missing.size(), "node", "nodes")
                         : std::string());
}

// In lower case for the text form; the Markdown and the page pass it through AsSentence for their
// headings.
constexpr std::string_view kMissingTitle = "expected, without a report of this run";

// The line, broken between words to the width, each later line indented.
void WriteWrapped(std::ostream& out, std::string_view text, std::size_t indent) {
  // The column already reached on the current line, counted in bytes, so a character of several
  // bytes takes more than one of the 80.
  std::size_t column = 0;
  bool first_word = true;
  // Words end at single blanks, so two blanks in a row yield an empty word. That keeps the indent
  // of a line such as "  node: reason": two empty words come first, and a blank is written after
  // each of them.
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // The blank before the word counts too. At column 75 a word of four reaches exactly 80 and
    // stays, while one of five moves to the next line. The first word never breaks, and a word
    // longer than the width is written whole on a line of its own.
    if (!first_word && column + 1 + word.size() > kTextWidth) {
      out << '\n' << std::string(indent, ' ');
      column = indent;
    } else if (!first_word) {
      out << ' ';
      ++column;
    }
    out << word;
    column += word.size();
    first_word = false;
  }
  out << '\n';
}

// Each node with its reasons of one kind, one line or more each.
template <class Reasons>
void WriteNodeLines(std::ostream& out, const FleetReport& fleet, std::string_view title,
                    Reasons reasons) {
  // The title waits for the first reason, so a kind that no node has leaves neither a heading nor
  // an empty line behind.
  bool any = false;
  for (const FleetNode& node : fleet.nodes) {
    for (const std::string& reason : reasons(node)) {
      if (!any) out << '\n' << title << ":\n";
      any = true;
      // The node starts two columns in and its continuation lines six, so that wrapped reasons are
      // not mistaken for further nodes.
      WriteWrapped(out, "  " + NodeName(node) + ": " + reason, 6);
    }
  }
}

// The reason a node could not be judged comes after its outliers, so a node that has only this
// reason is still listed.
std::vector<std::string> OutlierLines(const FleetReport& fleet, const FleetNode& node) {
  std::vector<std::string> lines;
  for (const FleetOutlier& outlier : node.outliers) lines.push_back(OutlierText(fleet, outlier));
  if (!node.unjudged.empty()) lines.push_back(node.unjudged);
  return lines;
}

}  // namespace

// The title of a part's table in the text, the Markdown and the page, and of its panel in the
// chart. The count is of the part's nodes, which can be fewer than the fleet's when nodes ran
// different thread counts: "8 threads together, total level ops/s over 5 nodes".
std::string PartTitle(const FleetReport&, const FleetPart& part) {
  const std::string nodes = Plural(part.nodes.size(), "node", "nodes");
  if (part.threads == 1) return "one thread, level ops/s over " + nodes;
  return std::to_string(part.threads) + " threads together, total level ops/s over " + nodes;
}

// The outlier must name a part and figure of this very fleet, and the figure must have its
// reference node, because the sentence takes that node's name from it.
std::string OutlierText(const FleetReport& fleet, const FleetOutlier& outlier) {
  const FleetPart& part = fleet.parts[outlier.part];
  const FigureDistribution& figure = part.figures[outlier.figure];
  std::string text;
  // The same test stands in the part of one thread and in that of several, so the larger part is
  // told by its thread count.
  if (part.threads > 1) text += std::to_string(part.threads) + " threads, ";
  // For a ratio of 0.9412 this reads "Int16Ops 0.9412 x the median node's (node07), slower, beyond
  // both +/- and significant". The direction is the one stored with the judgement, not worked out
  // again from the ratio.
  text += figure.name + " " + FixedText(outlier.ratio, 4) + " x the median node's (" +
          NodeNameText(fleet.nodes[*figure.reference].summary.name) + "), " +
          (outlier.direction == Direction::Slower ? "slower" : "faster") +
          ", beyond both +/- and significant (p = " + FixedText(outlier.p_value, 4) + ")";
  return text;
}

// Skipped files show here only as the number in the headline; the Markdown, the JSON and the page
// list them with their reasons.
void WriteFleetText(std::ostream& out, const FleetReport& fleet) {
  WriteWrapped(out, Headline(fleet), 2);
  WriteWrapped(out, Counts(fleet), 2);
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    out << '\n' << PartTitle(fleet, fleet.parts[p]) << ":\n";
    // The side of the padding follows from the column's position alone: the first is filled on its
    // right, the others on their left. A changed alignment in kDistributionColumns does not reach
    // this form.
    for (std::size_t c = 0; c < kDistributionColumns.size(); ++c) {
      const std::string title(kDistributionColumns[c].title);
      out << (c == 0 ? PaddedRight(title, kColumnWidths[c]) : PaddedLeft(title, kColumnWidths[c]));
    }
    out << '\n';
    for (std::size_t f = 0; f < fleet.parts[p].figures.size(); ++f) {
      const std::vector<std::string> cells = DistributionCells(fleet, p, f);
      for (std::size_t c = 0; c < cells.size(); ++c) {
        out << (c == 0 ? PaddedRight(cells[c], kColumnWidths[c])
                       : PaddedLeft(cells[c], kColumnWidths[c]));
      }
      out << '\n';
    }
  }
  // The outliers need the fleet to turn their part and figure indices into names, hence the
  // capture; the two lists after this one come from the node alone.
  WriteNodeLines(out, fleet, "outside the fleet (against the median node, as --compare judges)",
                 [&fleet](const FleetNode& node) { return OutlierLines(fleet, node); });
  WriteNodeLines(out, fleet, "verification failed", [](const FleetNode& node) {
    return node.summary.verification_differences;
  });
  WriteNodeLines(out, fleet, "warned", [](const FleetNode& node) { return node.summary.warnings; });
  if (!fleet.missing.empty()) out << '\n' << kMissingTitle << ":\n";
  for (const MissingNode& node : fleet.missing) {
    WriteWrapped(out, "  " + NodeNameText(node.name) + ": " + node.reason, 6);
  }
}

void WriteFleetMarkdown(std::ostream& out, const FleetReport& fleet) {
  // The full stop is added after MarkdownText, outside the text that is escaped and limited.
  out << "## Quibex fleet\n\n" << MarkdownText(AsSentence(Headline(fleet)), 400) << ".\n\n"
      << MarkdownText(AsSentence(Counts(fleet)), 400) << ".\n";
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    out << "\n### " << MarkdownText(PartTitle(fleet, fleet.parts[p])) << "\n\n";
    WriteMarkdownHeader(out, kDistributionColumns);
    for (std::size_t f = 0; f < fleet.parts[p].figures.size(); ++f) {
      WriteMarkdownRow(out, DistributionCells(fleet, p, f));
    }
  }
  // The rows are gathered before anything is written, so that a kind without reasons gets no
  // heading and no empty table.
  const auto write_nodes = [&](std::string_view title, auto reasons) {
    std::vector<std::vector<std::string>> rows;
    for (const FleetNode& node : fleet.nodes) {
      for (const std::string& reason : reasons(node)) {
        // The name is escaped twice on purpose: NodeNameText leaves '_' as it is and writes other
        // bytes with a backslash, and both have a meaning in Markdown.
        rows.push_back({MarkdownText(NodeName(node), kNodeCharacters), MarkdownText(reason, 800)});
      }
    }
    if (rows.empty()) return;
    out << "\n### " << title << "\n\n";
    WriteMarkdownHeader(out, kNodeColumns);
    for (const std::vector<std::string>& row : rows) WriteMarkdownRow(out, row);
  };
  write_nodes("Outside the fleet",
              [&fleet](const FleetNode& node) { return OutlierLines(fleet, node); });
  write_nodes("Verification failed",
              [](const FleetNode& node) { return node.summary.verification_differences; });
  write_nodes("Warned", [](const FleetNode& node) { return node.summary.warnings; });
  if (!fleet.missing.empty()) {
    out << "\n### " << AsSentence(std::string(kMissingTitle)) << "\n\n";
    WriteMarkdownHeader(out, kNodeColumns);
    for (const MissingNode& node : fleet.missing) {
      WriteMarkdownRow(out, std::vector<std::string>{MarkdownText(NodeNameText(node.name)),
                                                     MarkdownText(node.reason, 800)});
    }
  }
  if (!fleet.skipped.empty()) {
    out << "\n### Skipped\n\n";
    WriteMarkdownHeader(out, kSkippedColumns);
    for (const SkippedInput& skipped : fleet.skipped) {
      WriteMarkdownRow(out, std::vector<std::string>{MarkdownText(skipped.file, kPathCharacters),
                                                     MarkdownText(skipped.reason, 800)});
    }
  }
}

// One row per node, part and figure, so a node's verification and warning count repeat on all its
// rows. Two parts of six figures make twelve rows for a node. The header names the fields in the
// order they are streamed below; both must change together. Skipped and missing nodes have no
// rows.
void WriteFleetCsv(std::ostream& out, const FleetReport& fleet) {
  out << "node,file,threads,figure,level_rate,uncertainty,median_ratio,outside,ratio,p_value,"
         "verification,warnings\n";
  for (const FleetNode& node : fleet.nodes) {
    // A node whose verification was not checked leaves the field empty, which keeps it apart from
    // one that agrees.
    const std::string verification = node.summary.verification == NodeVerification::Agrees ? "agrees"
                                     : node.summary.verification == NodeVerification::Differs
                                         ? "differs"
                                         : "";
    for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
      const FleetPart& part = fleet.parts[p];
      // The node's index is its distance from the start of the vector. This holds only while the
      // loop takes the node by reference; a copy would lie elsewhere.
      if (!InPart(fleet, static_cast<std::size_t>(&node - fleet.nodes.data()), p)) continue;
      // A node keeps at most two parts, while the fleet has one for each largest thread count. In
      // a fleet with parts of 1, 8 and 16 threads, a node of 16 belongs to parts 0 and 2 and has
      // the figures of the latter at index 1. InPart must have been asked first, or a node would
      // show its totals under another thread count.
      const PartSummary& summary = node.summary.parts[p == 0 ? 0 : 1];
      for (std::size_t f = 0; f < part.figures.size(); ++f) {
        const FigureSummary& figure = summary.figures[f];
        const FigureDistribution& distribution = part.figures[f];
        std::optional<double> median_ratio;
        // Given for any node with a rate, inside the fleet or not. The ratio column further on is
        // the judged one against the median node and is filled for outliers only.
        if (figure.rate && distribution.median) median_ratio = *figure.rate / *distribution.median;
        const auto outlier =
            std::find_if(node.outliers.begin(), node.outliers.end(),
                         [&](const FleetOutlier& o) { return o.part == p && o.figure == f; });
        const bool outside = outlier != node.outliers.end();
        // Escaping comes before CsvField, so that the quoting fits the text as it is finally
        // written.
        out << CsvField(EscapedText(node.summary.name, kPathCharacters)) << ','
            << CsvField(EscapedText(node.summary.file, kPathCharacters)) << ',' << part.threads
            << ',' << CsvField(distribution.name) << ',' << CsvNumber(figure.rate) << ','
            << CsvNumber(figure.uncertainty) << ',' << CsvNumber(median_ratio) << ','
            << (outside ? (outlier->direction == Direction::Slower ? "slower" : "faster") : "")
            << ',' << (outside ? CsvNumber(outlier->ratio) : "") << ','
            << (outside ? CsvNumber(outlier->p_value) : "") << ',' << verification << ','
            << node.summary.warnings.size() << '\n';
      }
    }
  }
}

// The ordered type keeps the keys in the order they are inserted here, where the library's default
// would sort them by name.
void WriteFleetJson(std::ostream& out, const FleetReport& fleet) {
  using OrderedJson = nlohmann::ordered_json;
  // An absent value becomes null instead of being left out, so the entries of rates and
  // uncertainties keep their places: the entry at index i belongs to figure i of the part with the
  // same thread count.
  const auto number = [](const std::optional<double>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
  };
  OrderedJson parts = OrderedJson::array();
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    const FleetPart& part = fleet.parts[p];
    OrderedJson figures = OrderedJson::array();
    for (std::size_t f = 0; f < part.figures.size(); ++f) {
      const FigureDistribution& figure = part.figures[f];
      // The library reads a braced list as an object when all its elements are pairs that begin
      // with a string; a single element of another shape would turn the whole into an array.
      figures.push_back({{"name", figure.name},
                         {"nodes", figure.nodes},
                         {"lower_quartile", number(figure.lower_quartile)},
                         {"median", number(figure.median)},
                         {"upper_quartile", number(figure.upper_quartile)},
                         {"median_node", figure.reference
                                             ? OrderedJson(fleet.nodes[*figure.reference].summary.name)
                                             : OrderedJson(nullptr)},
                         {"outside", OutsideCount(fleet, p, f)}});
    }
    parts.push_back({{"threads", part.threads}, {"nodes", part.nodes.size()}, {"figures", figures}});
  }
  OrderedJson nodes = OrderedJson::array();
  // By index, since InPart asks for the node's place in the fleet.
  for (std::size_t n = 0; n < fleet.nodes.size(); ++n) {
    const FleetNode& node = fleet.nodes[n];
    OrderedJson levels = OrderedJson::array();
    for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
      const FleetPart& part = fleet.parts[p];
      // Only the parts the node belongs to are listed, so a place in levels is not a place in
      // parts; the two are matched by their threads.
      if (!InPart(fleet, n, p)) continue;
      const PartSummary& summary = node.summary.parts[p == 0 ? 0 : 1];
      OrderedJson rates = OrderedJson::array();
      OrderedJson uncertainties = OrderedJson::array();
      for (const FigureSummary& figure : summary.figures) {
        rates.push_back(number(figure.rate));
        uncertainties.push_back(number(figure.uncertainty));
      }
      levels.push_back({{"threads", part.threads}, {"rates", rates}, {"uncertainties", uncertainties}});
    }
    OrderedJson outliers = OrderedJson::array();
    for (const FleetOutlier& outlier : node.outliers) {
      outliers.push_back({{"threads", fleet.parts[outlier.part].threads},
                          {"figure", fleet.parts[outlier.part].figures[outlier.figure].name},
                          {"ratio", outlier.ratio},
                          {"p_value", outlier.p_value},
                          {"direction", outlier.direction == Direction::Slower ? "slower" : "faster"}});
    }
    // Null stands for a verification that was not checked, as the empty field does in the CSV.
    const NodeVerification verification = node.summary.verification;
    nodes.push_back(
        {{"name", node.summary.name},
         {"file", node.summary.file},
         {"cpu", node.summary.cpu},
         {"repetitions", node.summary.repetitions},
         {"levels", levels},
         {"outside", outliers},
         {"verification", verification == NodeVerification::Agrees    ? OrderedJson("agrees")
                          : verification == NodeVerification::Differs ? OrderedJson("differs")
                                                                      : OrderedJson(nullptr)},
         {"verification_differences", node.summary.verification_differences},
         {"warnings", node.summary.warnings}});
  }
  OrderedJson skipped = OrderedJson::array();
  for (const SkippedInput& input : fleet.skipped) {
    skipped.push_back({{"file", input.file}, {"reason", input.reason}});
  }
  OrderedJson document = {{"program", "quibex-bench"},
                          {"fleet",
                           {{"run", RunEntryOf(fleet.run).json_name},
                            {"threads", fleet.threads_request},
                            {"version", fleet.version},
                            {"nodes", fleet.nodes.size()},
                            {"allowance_percent", fleet.allowance_pct},
                            {"outside", fleet.OutlierCount()},
                            {"verification_failed", fleet.DifferingCount()},
                            {"warned", fleet.WarnedCount()}}},
                          {"parts", parts},
                          {"nodes", nodes},
                          {"skipped", skipped}};
  // Only a fleet of expected nodes says which are missing.
  if (fleet.expected) {
    // Added after the rest, these keys stand last in their objects. Their absence means that no
    // nodes were expected by name, whereas a complete fleet has a missing count of 0 and an empty
    // list.
    document["fleet"]["expected"] = *fleet.expected;
    document["fleet"]["missing"] = fleet.missing.size();
    OrderedJson missing = OrderedJson::array();
    for (const MissingNode& node : fleet.missing) {
      missing.push_back({{"name", NodeNameText(node.name)}, {"reason", node.reason}});
    }
    document["missing"] = std::move(missing);
  }
  WriteJsonDocument(out, document);
}

void WriteFleetChart(std::ostream& out, const FleetReport& fleet) {
  // The chart as a file of its own; WriteFleetHtml draws the same one with the embedding for a
  // page.
  WriteFleetChartSvg(out, fleet, SvgEmbedding::Document);
}

void WriteFleetHtml(std::ostream& out, const FleetReport& fleet) {
  HtmlPage page(out, "Quibex fleet", HtmlGenerator());
  page.Paragraph(AsSentence(Headline(fleet)) + ".");
  page.Paragraph(AsSentence(Counts(fleet)) + ".");
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    std::vector<HtmlRow> rows;
    for (std::size_t f = 0; f < fleet.parts[p].figures.size(); ++f) {
      // The score is the last of a part's figures, so the last row is set as the table's total.
      rows.push_back({DistributionCells(fleet, p, f),
                      f + 1 == fleet.parts[p].figures.size() ? RowWeight::Total : RowWeight::Figures});
    }
    page.Table(PartTitle(fleet, fleet.parts[p]), kDistributionColumns, rows);
  }
  // The chart is handed over as a function that writes to whatever stream the page gives it, and
  // draws from the same fleet as the tables above it.
  page.Figure("Every node's figures over the fleet's median", [&fleet](std::ostream& svg) {
    WriteFleetChartSvg(svg, fleet, SvgEmbedding::InlineInHtml);
  });
  const auto write_nodes = [&](std::string_view title, auto reasons) {
    std::vector<HtmlRow> rows;
    for (const FleetNode& node : fleet.nodes) {
      for (const std::string& reason : reasons(node)) rows.push_back({{NodeName(node), reason}});
    }
    // Checked before the heading is written, so the page has no section without rows.
    if (rows.empty()) return;
    page.Heading(HeadingLevel::Section, title);
    page.Table("", kNodeColumns, rows);
  };
  write_nodes("Outside the fleet",
              [&fleet](const FleetNode& node) { return OutlierLines(fleet, node); });
  write_nodes("Verification failed",
              [](const FleetNode& node) { return node.summary.verification_differences; });
  write_nodes("Warned", [](const FleetNode& node) { return node.summary.warnings; });
  if (!fleet.missing.empty()) {
    std::vector<HtmlRow> rows;
    for (const MissingNode& node : fleet.missing) rows.push_back({{NodeNameText(node.name), node.reason}});
    page.Heading(HeadingLevel::Section, AsSentence(std::string(kMissingTitle)));
    page.Table("", kNodeColumns, rows);
  }
  if (!fleet.skipped.empty()) {
    std::vector<HtmlRow> rows;
    for (const SkippedInput& skipped : fleet.skipped) rows.push_back({{skipped.file, skipped.reason}});
    page.Heading(HeadingLevel::Section, "Skipped");
    page.Table("", kSkippedColumns, rows);
  }
  page.Finish();
}

}  // namespace quibex::batch
