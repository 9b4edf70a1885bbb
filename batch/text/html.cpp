// The HTML page and its style sheet.
#include "batch/text/html.h"

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

// The policy forbids every fetch and every script; only the page's own
// style sheet and the style of its inline pictures apply.
constexpr std::string_view kContentPolicy = "default-src 'none'; style-src 'unsafe-inline'";

// Light colours first, dark ones where the reader's system prefers them;
// the charts take the page's colours too, through the classes their
// shapes carry for the palette's colours (fill-face, stroke-text, ...),
// and keep their series' colours, which read on both. A chart scales to
// the page's width, up to its own. Numbers line up in their columns, and a
// long name (a processor's, a file's, a node's) breaks, in a cell too,
// rather than widening the page or its table.
constexpr std::string_view kStyleSheet = R"(:root {
  color-scheme: light dark;
  --page: #f3f3f0; --text: #1b1b1b; --muted: #555555; --panel: #ffffff;
  --rule: #c9c9c9; --head: #e6e6ec; --accent: #200071;
  --warning: #fff3d1; --warning-rule: #b07800;
}
@media (prefers-color-scheme: dark) {
  :root {
    --page: #15151a; --text: #e7e7e7; --muted: #a9a9a9; --panel: #1f1f26;
    --rule: #3b3b46; --head: #2a2a35; --accent: #b8a9ff;
    --warning: #3a2f10; --warning-rule: #d8a21e;
  }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0; background: var(--page); color: var(--text);
  font: 16px/1.45 "DejaVu Sans", system-ui, sans-serif; }
main { max-width: 72rem; margin: 0 auto; padding: 0.75rem 1rem 2rem; }
h1 { font-size: 1.45rem; color: var(--accent); margin: 0.6rem 0 0.8rem; }
h2 { font-size: 1.2rem; margin: 1.6rem 0 0.5rem; }
h3 { font-size: 1.05rem; margin: 1.2rem 0 0.4rem; }
h1, h2, h3, p, li, dd, dt, caption, figcaption { overflow-wrap: anywhere; }
.table-box { overflow-x: auto; max-width: 100%; background: var(--panel);
  border: 1px solid var(--rule); border-radius: 4px; margin: 0.5rem 0 1rem; }
table { border-collapse: collapse; min-width: 100%; font-variant-numeric: tabular-nums; }
caption { caption-side: top; text-align: left; padding: 0.4rem 0.6rem; color: var(--muted); }
th, td { padding: 0.35rem 0.6rem; border-top: 1px solid var(--rule); white-space: nowrap;
  text-align: left; }
th { background: var(--head); font-weight: 600; }
.right { text-align: right; }
td.words, td.long { white-space: normal; overflow-wrap: anywhere; min-width: 14rem; }
td.long { min-width: 10rem; }
tr.total td { font-weight: 700; }
.warnings { background: var(--warning); border-left: 4px solid var(--warning-rule);
  padding: 0.3rem 1rem; margin: 0.5rem 0 1rem; }
.warnings ul { margin: 0.4rem 0; padding-left: 1.2rem; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.2rem 1rem; margin: 0.5rem 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; }
figure { margin: 1rem 0; }
.chart-box { max-width: 100%; }
.chart-box svg { display: block; width: 100%; max-width: 820px; height: auto; }
@media (prefers-color-scheme: dark) {
  .chart-box .fill-face { fill: var(--panel); }
  .chart-box .fill-well { fill: #2b2b34; }
  .chart-box .fill-band { fill: #44445a; }
  .chart-box .fill-text { fill: var(--text); }
  .chart-box .stroke-text { stroke: var(--text); }
  .chart-box .fill-shadow { fill: var(--muted); }
  .chart-box .stroke-shadow { stroke: #8d8d99; }
  .chart-box .stroke-light { stroke: #4a4a56; }
  .chart-box .stroke-grid { stroke: #53535f; }
  .chart-box .fill-accent { fill: var(--accent); }
})
figcaption { color: var(--muted); font-size: 0.9rem; margin-top: 0.3rem; }
footer { color: var(--muted); font-size: 0.85rem; margin-top: 2rem; }
@media (max-width: 40rem) {
  main { padding: 0.5rem 0.6rem 1.5rem; }
  dl.facts { grid-template-columns: 1fr; }
  dl.facts dd { margin-bottom: 0.4rem; }
  td.long { min-width: 6rem; }
}
)";

// A cell of a left-aligned column that holds more than this many characters
// wraps, anywhere if it must, instead of widening its column: a name of
// hundreds of characters would push the columns after it out of view.
constexpr std::size_t kLongCellCharacters = 40;

std::string_view AlignmentClass(ColumnAlignment alignment) {
  switch (alignment) {
    case ColumnAlignment::Right:
      return " class=\"right\"";
    case ColumnAlignment::Words:
      return " class=\"words\"";
    case ColumnAlignment::Left:
      break;
  }
  return "";
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string html;
  for (const char c : EscapedText(text, kPathCharacters)) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

HtmlPage::HtmlPage(std::ostream& out, std::string_view title, std::string_view generator)
    : out_(out), generator_(generator) {
  out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "<meta http-equiv=\"Content-Security-Policy\" content=\"" << kContentPolicy << "\">\n"
       << "<meta name=\"color-scheme\" content=\"light dark\">\n"
       << "<meta name=\"generator\" content=\"" << HtmlText(generator_) << "\">\n"
       << "<title>" << HtmlText(title) << "</title>\n<style>\n"
       << kStyleSheet << "</style>\n</head>\n<body>\n<main>\n<h1>" << HtmlText(title) << "</h1>\n";
}

void HtmlPage::Heading(HeadingLevel level, std::string_view text) {
  const char* tag = level == HeadingLevel::Section ? "h2" : "h3";
  out_ << '<' << tag << '>' << HtmlText(text) << "</" << tag << ">\n";
}

void HtmlPage::Paragraph(std::string_view text) { out_ << "<p>" << HtmlText(text) << "</p>\n"; }

void HtmlPage::Warnings(std::span<const std::string> warnings, std::string_view none_text) {
  if (warnings.empty()) {
    if (!none_text.empty()) Paragraph(none_text);
    return;
  }
  out_ << "<section class=\"warnings\">\n<h2>"
       << (warnings.size() == 1 ? "Warning" : "Warnings") << "</h2>\n<ul>\n";
  for (const std::string& warning : warnings) out_ << "<li>" << HtmlText(warning) << "</li>\n";
  out_ << "</ul>\n</section>\n";
}

void HtmlPage::Facts(std::span<const HtmlFact> facts) {
  out_ << "<dl class=\"facts\">\n";
  for (const HtmlFact& fact : facts) {
    out_ << "<dt>" << HtmlText(fact.name) << "</dt><dd>" << HtmlText(fact.value) << "</dd>\n";
  }
  out_ << "</dl>\n";
}

void HtmlPage::Table(std::string_view caption, std::span<const TableColumn> columns,
                     std::span<const HtmlRow> rows) {
  out_ << "<div class=\"table-box\">\n<table>\n";
  if (!caption.empty()) out_ << "<caption>" << HtmlText(caption) << "</caption>\n";
  out_ << "<thead><tr>";
  for (const TableColumn& column : columns) {
    out_ << "<th scope=\"col\"" << AlignmentClass(column.alignment) << '>' << HtmlText(column.title)
         << "</th>";
  }
  out_ << "</tr></thead>\n<tbody>\n";
  for (const HtmlRow& row : rows) {
    out_ << (row.weight == RowWeight::Total ? "<tr class=\"total\">" : "<tr>");
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string_view cell = c < row.cells.size() ? row.cells[c] : std::string_view();
      const bool long_name = columns[c].alignment == ColumnAlignment::Left &&
                             ShownCharacters(cell) > kLongCellCharacters;
      out_ << "<td" << (long_name ? " class=\"long\"" : AlignmentClass(columns[c].alignment)) << '>'
           << HtmlText(cell) << "</td>";
    }
    out_ << "</tr>\n";
  }
  out_ << "</tbody>\n</table>\n</div>\n";
}

void HtmlPage::Figure(std::string_view caption, const std::function<void(std::ostream&)>& draw) {
  out_ << "<figure>\n<div class=\"chart-box\">\n";
  draw(out_);
  out_ << "</div>\n";
  if (!caption.empty()) out_ << "<figcaption>" << HtmlText(caption) << "</figcaption>\n";
  out_ << "</figure>\n";
}

void HtmlPage::Finish() {
  out_ << "<footer>Written by " << HtmlText(generator_) << ".</footer>\n</main>\n</body>\n</html>\n";
}

}  // namespace quibex::batch
