// The ways a fleet is written, each the entry point of its format in the
// program's registry of formats: text of 80 columns, GitHub-flavoured
// Markdown, JSON, CSV and one self-contained HTML page; and the SVG chart of
// every node's figures that --chart draws beside them.
// Each works from the one FleetReport, and every text that came from a
// file or a file's name is escaped for its form.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "batch/fleet/fleet.h"
#include "batch/report/chart.h"
#include "batch/report/report_writers.h"

namespace quibex::batch {

void WriteFleetText(std::ostream& out, const FleetReport& fleet);
void WriteFleetCsv(std::ostream& out, const FleetReport& fleet);
void WriteFleetJson(std::ostream& out, const FleetReport& fleet);
void WriteFleetChart(std::ostream& out, const FleetReport& fleet);
void WriteFleetMarkdown(std::ostream& out, const FleetReport& fleet);
void WriteFleetHtml(std::ostream& out, const FleetReport& fleet);

// The chart alone, as a document of its own or inline in a page: per part
// and figure one point per node, its figure over the fleet's median on a
// logarithmic axis, the quartiles as a band, the outliers marked.
void WriteFleetChartSvg(std::ostream& out, const FleetReport& fleet, SvgEmbedding embedding);

// The lines a node's outlier, verification and warnings are told in,
// without the node's name.
std::string OutlierText(const FleetReport& fleet, const FleetOutlier& outlier);
std::string PartTitle(const FleetReport& fleet, const FleetPart& part);

}  // namespace quibex::batch
