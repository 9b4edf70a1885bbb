// One self-contained HTML page, as quibex-bench writes its reports: its own
// style sheet inside it, light and dark as the reader's system prefers,
// laid out for a phone as for a desktop (a wide table scrolls inside its
// own box, never the page), no script and nothing fetched from anywhere (a
// content security policy forbids both). Every text the page is given is
// plain text, escaped here, so that nothing from the machine or a file can
// become markup.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/text/text_table.h"

namespace quibex::batch {

// Text as HTML shows it: control bytes and bytes that are not UTF-8 as the
// text \xHH (as messages show them), and the characters markup is made of
// as their character references.
std::string HtmlText(std::string_view text);

enum class HeadingLevel { Section, Subsection };

// A fact about the machine or the run: what it is and its value.
struct HtmlFact {
  std::string name;
  std::string value;
};

// A row of figures, or the row of a table's total (the score), set apart.
enum class RowWeight { Figures, Total };

struct HtmlRow {
  std::vector<std::string> cells;
  RowWeight weight = RowWeight::Figures;
};

// Writes the page as it is built: the head and the page's heading at once,
// each part in its turn, and the end with Finish. A page that is not
// finished is not a whole document.
class HtmlPage {
 public:
  // generator names the program ("quibex-bench 3.1").
  HtmlPage(std::ostream& out, std::string_view title, std::string_view generator);

  void Heading(HeadingLevel level, std::string_view text);
  void Paragraph(std::string_view text);
  // The warnings in words, each one item, under a heading of their own;
  // with none, the line that says there were none (nothing when it is
  // empty).
  void Warnings(std::span<const std::string> warnings, std::string_view none_text);
  // Name and value pairs, as a list of terms.
  void Facts(std::span<const HtmlFact> facts);
  // A table in a box of its own that scrolls sideways where the screen is
  // narrower than the table. Every row has a cell per column.
  void Table(std::string_view caption, std::span<const TableColumn> columns,
             std::span<const HtmlRow> rows);
  // A figure: draw writes its inline SVG, which scales to the page's width
  // (never wider than its own) and takes the page's dark colours by its
  // shapes' palette classes.
  void Figure(std::string_view caption, const std::function<void(std::ostream&)>& draw);
  // The footer and the end of the document.
  void Finish();

 private:
  std::ostream& out_;
  std::string generator_;
};

}  // namespace quibex::batch
