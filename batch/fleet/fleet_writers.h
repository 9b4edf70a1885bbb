// The ways a fleet is written, one row each of the table of the forms a
// fleet takes: text of 80 columns, GitHub-flavoured Markdown, JSON, CSV,
// the SVG chart of every node's figures and one self-contained HTML page.
// Each works from the one FleetReport, and every text that came from a
// file or a file's name is escaped for its form.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>

#include "batch/fleet/fleet.h"
#include "batch/report/chart.h"
#include "batch/report/report_writers.h"

namespace quibex::batch {

struct FleetWriter {
  ReportForm form;
  void (*write)(std::ostream& out, const FleetReport& fleet);
};

void WriteFleetText(std::ostream& out, const FleetReport& fleet);
void WriteFleetCsv(std::ostream& out, const FleetReport& fleet);
void WriteFleetJson(std::ostream& out, const FleetReport& fleet);
void WriteFleetChart(std::ostream& out, const FleetReport& fleet);
void WriteFleetMarkdown(std::ostream& out, const FleetReport& fleet);
void WriteFleetHtml(std::ostream& out, const FleetReport& fleet);

// In ReportForm order; the forms a fleet does not take have no row.
// clang-format off
inline constexpr auto kFleetWriters = std::to_array<FleetWriter>({
  {ReportForm::Sheet,    WriteFleetText},
  {ReportForm::Csv,      WriteFleetCsv},
  {ReportForm::Json,     WriteFleetJson},
  {ReportForm::Chart,    WriteFleetChart},
  {ReportForm::Markdown, WriteFleetMarkdown},
  {ReportForm::Html,     WriteFleetHtml},
});
// clang-format on

constexpr bool FleetWritersInFormOrder() {
  for (std::size_t i = 1; i < kFleetWriters.size(); ++i) {
    if (kFleetWriters[i - 1].form >= kFleetWriters[i].form) return false;
  }
  return true;
}
static_assert(FleetWritersInFormOrder(), "kFleetWriters in ReportForm order, each form once");

// The writer of the form; none for a form a fleet does not take.
const FleetWriter* FleetWriterFor(ReportForm form);

// The chart alone, as a document of its own or inline in a page: per part
// and figure one point per node, its figure over the fleet's median on a
// logarithmic axis, the quartiles as a band, the outliers marked.
void WriteFleetChartSvg(std::ostream& out, const FleetReport& fleet, SvgEmbedding embedding);

// The lines a node's outlier, verification and warnings are told in,
// without the node's name.
std::string OutlierText(const FleetReport& fleet, const FleetOutlier& outlier);
std::string PartTitle(const FleetReport& fleet, const FleetPart& part);

}  // namespace quibex::batch
