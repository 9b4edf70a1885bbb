// The fleet's chart: per part a panel, per figure a column of points, one
// per node, each its figure over the fleet's median on a logarithmic axis,
// so that every test reads alike however fast it is; the quartiles as a
// band behind them, the median as a line at 1, and the outliers as larger
// red points with their names. In the colours and font of the other charts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "batch/fleet/fleet_writers.h"
#include "batch/report/bench_chart.h"
#include "batch/report/svg_writer.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kBand = "#c3c3c3";
constexpr std::string_view kOutlier = "#aa0000";

constexpr double kWidth = 820;
constexpr double kPlotLeft = 100;
constexpr double kPlotRight = kWidth - 30;
constexpr double kTitleHeight = 50;
constexpr double kPanelHeight = 300;
constexpr double kPlotTop = 34;
constexpr double kPlotBottom = 250;
// The names shown beside outliers, per panel: enough to find them, few
// enough to stay legible.
constexpr std::size_t kMaxNamedOutliers = 24;
// How far the axis reaches: a node beyond 16 times the median or below a
// sixteenth of it is drawn at the edge.
constexpr double kMaxRatio = 16;

// clang-format off
constexpr auto kTicks = std::to_array<double>({
  1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 2, 4, 8, 16,
});
// clang-format on

// The axis of a panel: from the lowest to the highest ratio drawn, at least
// 0.9 to 1.1, logarithmic.
struct RatioAxis {
  double low = 0.9;
  double high = 1.1;
  double top = 0;

  double Y(double ratio) const {
    ratio = std::clamp(ratio, low, high);
    const double place = (std::log(ratio) - std::log(low)) / (std::log(high) - std::log(low));
    return top + kPlotBottom - place * (kPlotBottom - kPlotTop);
  }
};

std::optional<double> Ratio(const FigureSummary& figure, const FigureDistribution& distribution) {
  if (!figure.rate || !distribution.median || !(*distribution.median > 0) || !(*figure.rate > 0)) {
    return std::nullopt;
  }
  return std::clamp(*figure.rate / *distribution.median, 1 / kMaxRatio, kMaxRatio);
}

bool IsOutlier(const FleetNode& node, std::size_t part, std::size_t figure) {
  return std::any_of(node.outliers.begin(), node.outliers.end(), [&](const FleetOutlier& o) {
    return o.part == part && o.figure == figure;
  });
}

// A node's place across its column: spread by its index, the same at every
// drawing, so that many nodes do not stand on one line.
double Spread(std::size_t node) {
  const std::uint64_t mixed = (static_cast<std::uint64_t>(node) + 1) * 0x9E3779B97F4A7C15ull;
  return static_cast<double>(mixed >> 40) / static_cast<double>(1ull << 24) - 0.5;
}

void WritePanel(SvgWriter& svg, const FleetReport& fleet, std::size_t p, double top) {
  const FleetPart& part = fleet.parts[p];
  RatioAxis axis;
  axis.top = top;
  for (std::size_t f = 0; f < part.figures.size(); ++f) {
    for (const std::size_t n : part.nodes) {
      const std::optional<double> ratio =
          Ratio(fleet.nodes[n].summary.parts[p == 0 ? 0 : 1].figures[f], part.figures[f]);
      if (!ratio) continue;
      axis.low = std::min(axis.low, *ratio / 1.02);
      axis.high = std::max(axis.high, *ratio * 1.02);
    }
  }
  svg.Text(kWidth / 2, top + 22, "middle", 14, kSvgAccent, PartTitle(fleet, part));
  svg.Rect(kPlotLeft, top + kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop, kSvgWellGrey);
  for (const double tick : kTicks) {
    if (tick < axis.low || tick > axis.high) continue;
    const double y = axis.Y(tick);
    svg.Line(kPlotLeft, y, kPlotRight, y, kSvgDimGrey, tick == 1 ? 1.5 : 0.5,
             tick == 1 ? ChartLine::Solid : ChartLine::Dashed);
    char label[16];
    std::snprintf(label, sizeof label, tick < 0.2 ? "%.4g" : "%.2f", tick);
    svg.Text(kPlotLeft - 8, y + 4, "end", 12, kSvgText, label);
  }
  // Upright, the axis's title would run off the panel's left edge.
  const double middle = top + (kPlotTop + kPlotBottom) / 2;
  svg.Text(30, middle, "middle", 12, kSvgText, "over the median",
           " transform=\"rotate(-90 30 " + SvgNumber(middle) + ")\"");
  const double column = (kPlotRight - kPlotLeft) / static_cast<double>(part.figures.size());
  std::size_t named = 0;
  for (std::size_t f = 0; f < part.figures.size(); ++f) {
    const FigureDistribution& distribution = part.figures[f];
    const double middle = kPlotLeft + column * (static_cast<double>(f) + 0.5);
    if (distribution.lower_quartile && distribution.upper_quartile && distribution.median &&
        *distribution.median > 0) {
      const double q1 = axis.Y(*distribution.lower_quartile / *distribution.median);
      const double q3 = axis.Y(*distribution.upper_quartile / *distribution.median);
      svg.Rect(middle - column * 0.35, q3, column * 0.7, std::max(q1 - q3, 1.0), kBand);
    }
    svg.Text(middle, top + kPlotBottom + 18, "middle", 11, kSvgText, distribution.name);
    for (const std::size_t n : part.nodes) {
      const FleetNode& node = fleet.nodes[n];
      const std::optional<double> ratio =
          Ratio(node.summary.parts[p == 0 ? 0 : 1].figures[f], distribution);
      if (!ratio) continue;
      const double x = middle + Spread(n) * column * 0.6;
      const double y = axis.Y(*ratio);
      if (IsOutlier(node, p, f)) {
        svg.Circle(x, y, 4.5, kOutlier);
        if (named++ < kMaxNamedOutliers) {
          svg.Text(x + 7, y + 4, "start", 10, kOutlier,
               NodeNameText(node.summary.name).substr(0, 24));
        }
      } else {
        svg.Raw() << "<circle cx=\"" << SvgNumber(x) << "\" cy=\"" << SvgNumber(y)
                  << "\" r=\"2\" fill=\"" << kSvgAccent << "\" fill-opacity=\"0.6\"/>\n";
      }
    }
  }
}

}  // namespace

void WriteFleetChartSvg(std::ostream& out, const FleetReport& fleet, SvgEmbedding embedding) {
  const std::string title = "Quibex fleet: " + std::to_string(fleet.nodes.size()) + " nodes, " +
                            std::string(RunEntryOf(fleet.run).chart_title);
  const double height = kTitleHeight + kPanelHeight * static_cast<double>(fleet.parts.size()) + 30;
  OpenSvg(out, title, kWidth, height, embedding);
  SvgWriter svg(out);
  svg.Rect(0, 0, kWidth, height, kSvgPanelFace);
  svg.Text(kWidth / 2, 30, "middle", 18, kSvgAccent, title);
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    WritePanel(svg, fleet, p, kTitleHeight + kPanelHeight * static_cast<double>(p));
  }
  svg.Text(kWidth / 2, height - 12, "middle", 11, kSvgText,
       "one point per node; the band holds the middle half of the nodes; red: outside the fleet");
  out << "</svg>\n";
}

}  // namespace quibex::batch
