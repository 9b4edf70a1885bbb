// The fleet's chart: per part a panel, per figure a column of points, one
// per node, each its figure over the fleet's median on a logarithmic axis,
// so that every test reads alike however fast it is; the quartiles as a
// band behind them, the median as a line at 1, and the outliers as larger
// vermilion points with their names. The axis reaches a labelled tick
// beyond the outermost node, and its labels stand apart. In the colours and font of the other charts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "batch/fleet/fleet_writers.h"
#include "batch/report/bench_chart.h"
#include "batch/report/svg_writer.h"

namespace quibex::batch {

namespace {

// The outliers in the charts' vermilion, the other nodes in their blue:
// apart for colour-blind readers too, and the outliers larger and named.
constexpr std::string_view kOutlier = "#d55e00";
constexpr std::string_view kNode = "#0072b2";

constexpr double kWidth = 820;
constexpr double kPlotLeft = 100;
constexpr double kPlotRight = kWidth - 30;
constexpr double kTitleHeight = 50;
constexpr double kPanelHeight = 300;
constexpr double kPlotTop = 34;
constexpr double kPlotBottom = 250;
// The most names shown beside outliers, per panel: enough to find them,
// few enough to stay legible.
constexpr std::size_t kMaxNamedOutliers = 24;
// The room of an outlier's name beside its point: about 24 characters of
// its 10-pixel text, each at most 0.65 of the size wide.
constexpr double kLabelRoom = 160;
constexpr double kNameCharacterWidth = 6.5;
// How far the axis reaches: a node beyond 16 times the median or below a
// sixteenth of it is drawn at the edge.
constexpr double kMaxRatio = 16;

// The ticks an axis may take, the most telling first: the median, then
// halves and doubles, then the finer steps near 1. An axis labels as many
// as stand apart, in this order.
// clang-format off
constexpr auto kTicks = std::to_array<double>({
  1, 2, 0.5, 4, 0.25, 8, 0.125, 16, 1.0 / 16, 1.5, 0.8, 1.25, 0.9, 1.1, 0.7, 0.6, 3,
});
// clang-format on
// How far apart two tick labels' lines stand at least: their 12-pixel text
// and a little room between.
constexpr double kTickSpacing = 18;
// How far beyond the outermost node the axis reaches, as a ratio, so that
// its point stands whole inside the plot.
constexpr double kReachMargin = 1.04;

// The axis of a panel: logarithmic, out to a tick at or beyond the lowest
// and the highest node, at least 0.9 to 1.1.
struct RatioAxis {
  double low = 0.9;
  double high = 1.1;
  double top = 0;

  double Y(double ratio) const {
    ratio = std::clamp(ratio, low, high);
    const double place = (std::log(ratio) - std::log(low)) / (std::log(high) - std::log(low));
    return top + kPlotBottom - place * (kPlotBottom - kPlotTop);
  }

  // The reach from the nodes' lowest and highest ratio: the nearest tick
  // beyond each with room for its point, or the margin alone beyond the
  // outermost tick.
  void Reach(double lowest, double highest) {
    const double below = std::min(lowest, 0.9) / kReachMargin;
    const double above = std::max(highest, 1.1) * kReachMargin;
    low = below;
    high = above;
    for (const double tick : kTicks) {
      if (tick <= below && (low == below || tick > low)) low = tick;
      if (tick >= above && (high == above || tick < high)) high = tick;
    }
  }

  // The ticks labelled, from the bottom: in the order of kTicks, with the
  // axis's own ends right after the median so that its reach is named,
  // each that lies on the axis and stands far enough from those taken.
  std::vector<double> LabelledTicks() const {
    std::vector<double> order = {1};
    for (const double end : {low, high}) {
      if (std::find(kTicks.begin(), kTicks.end(), end) != kTicks.end()) order.push_back(end);
    }
    order.insert(order.end(), kTicks.begin(), kTicks.end());
    std::vector<double> taken;
    for (const double tick : order) {
      if (tick < low || tick > high) continue;
      const bool apart = std::all_of(taken.begin(), taken.end(), [&](double other) {
        return std::fabs(Y(other) - Y(tick)) >= kTickSpacing;
      });
      if (apart) taken.push_back(tick);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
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

// The clip of a panel's names; its own id on a page of other charts.
std::string PanelClipId(std::size_t part) { return "quibex-fleet-panel-" + std::to_string(part); }

void WritePanel(SvgWriter& svg, const FleetReport& fleet, std::size_t p, double top) {
  const FleetPart& part = fleet.parts[p];
  svg.Raw() << "<clipPath id=\"" << PanelClipId(p) << "\"><rect x=\"0\" y=\"" << SvgNumber(top)
            << "\" width=\"" << SvgNumber(kWidth) << "\" height=\"" << SvgNumber(kPanelHeight)
            << "\"/></clipPath>\n";
  RatioAxis axis;
  axis.top = top;
  double lowest = 1;
  double highest = 1;
  for (std::size_t f = 0; f < part.figures.size(); ++f) {
    for (const std::size_t n : part.nodes) {
      const std::optional<double> ratio =
          Ratio(fleet.nodes[n].summary.parts[p == 0 ? 0 : 1].figures[f], part.figures[f]);
      if (!ratio) continue;
      lowest = std::min(lowest, *ratio);
      highest = std::max(highest, *ratio);
    }
  }
  axis.Reach(lowest, highest);
  svg.Text(kWidth / 2, top + 22, "middle", 14, kSvgAccent, PartTitle(fleet, part));
  svg.Rect(kPlotLeft, top + kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop, kSvgWellGrey);
  for (const double tick : axis.LabelledTicks()) {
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
  // The outliers' names already placed, as boxes (left, top, right,
  // bottom). A name goes right of its point (left of it where the plot
  // ends first), or a line below or above that where it would touch
  // another; where all three would, or leave the plot, it is left out (the
  // tables name every outlier).
  struct NamePlace {
    double x = 0;
    double y = 0;
    std::string_view anchor;
  };
  std::vector<std::array<double, 4>> names;
  const double plot_top = top + kPlotTop;
  const double plot_bottom = top + kPlotBottom;
  auto place_name = [&](double x, double y, double width) -> std::optional<NamePlace> {
    constexpr double kLine = 11;
    const bool right = x + 7 + width <= kPlotRight;
    const double left = right ? x + 7 : x - 7 - width;
    for (const double line : {y + 4, y + 4 + kLine, y + 4 - kLine}) {
      const std::array<double, 4> box = {left, line - 9, left + width, line + 2};
      if (box[1] < plot_top || box[3] > plot_bottom) continue;
      const bool free = std::none_of(names.begin(), names.end(), [&box](const auto& other) {
        return box[0] < other[2] && other[0] < box[2] && box[1] < other[3] && other[1] < box[3];
      });
      if (!free) continue;
      names.push_back(box);
      return NamePlace{right ? x + 7 : x - 7, line, right ? "start" : "end"};
    }
    return std::nullopt;
  };
  for (std::size_t f = 0; f < part.figures.size(); ++f) {
    const FigureDistribution& distribution = part.figures[f];
    const double middle = kPlotLeft + column * (static_cast<double>(f) + 0.5);
    if (distribution.lower_quartile && distribution.upper_quartile && distribution.median &&
        *distribution.median > 0) {
      const double q1 = axis.Y(*distribution.lower_quartile / *distribution.median);
      const double q3 = axis.Y(*distribution.upper_quartile / *distribution.median);
      svg.Rect(middle - column * 0.35, q3, column * 0.7, std::max(q1 - q3, 1.0), kSvgBand);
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
        if (named < kMaxNamedOutliers) {
          // Cut to its room, whole in its title, and clipped to the panel
          // whatever the font makes of it.
          const std::string name = NodeNameText(node.summary.name);
          const double room =
              std::min(kLabelRoom, kNameCharacterWidth * static_cast<double>(name.size()));
          if (const std::optional<NamePlace> place = place_name(x, y, room)) {
            svg.TextWithin(place->x, place->y, place->anchor, 10, kOutlier, name, room,
                           " clip-path=\"url(#" + PanelClipId(p) + ")\"");
            ++named;
          }
        }
      } else {
        svg.Raw() << "<circle cx=\"" << SvgNumber(x) << "\" cy=\"" << SvgNumber(y)
                  << "\" r=\"2\" fill=\"" << kNode << "\" fill-opacity=\"0.7\"/>\n";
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
       "one point per node; the band holds the middle half of the nodes; large, named: outside "
       "the fleet");
  out << "</svg>\n";
}

}  // namespace quibex::batch
