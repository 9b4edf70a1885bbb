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

namespace quibex::batch {

namespace {

constexpr std::string_view kPanelFace = "#aaaaaa";
constexpr std::string_view kWellGrey = "#9a9a9a";
constexpr std::string_view kBand = "#c3c3c3";
constexpr std::string_view kDimGrey = "#656565";
constexpr std::string_view kAccent = "#200071";
constexpr std::string_view kOutlier = "#aa0000";
constexpr std::string_view kText = "#000000";
constexpr std::string_view kFont = "font-family=\"DejaVu Sans, sans-serif\"";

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

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Text for XML: the markup characters as references, anything but
// printable ASCII as '?', so that the document is always valid.
std::string XmlText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default:
        escaped += c >= 0x20 && c < 0x7f ? c : '?';
    }
  }
  return escaped;
}

void Text(std::ostream& out, double x, double y, std::string_view anchor, int size,
          std::string_view colour, std::string_view text) {
  out << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" text-anchor=\"" << anchor
      << "\" font-size=\"" << size << "\" " << kFont << " fill=\"" << colour << "\">"
      << XmlText(text) << "</text>\n";
}

void Rect(std::ostream& out, double x, double y, double width, double height,
          std::string_view colour) {
  out << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(width)
      << "\" height=\"" << Number(height) << "\" fill=\"" << colour << "\"/>\n";
}

void Line(std::ostream& out, double x1, double y1, double x2, double y2, std::string_view colour,
          double width, std::string_view dash = {}) {
  out << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2)
      << "\" y2=\"" << Number(y2) << "\" stroke=\"" << colour << "\" stroke-width=\"" << width
      << "\"";
  if (!dash.empty()) out << " stroke-dasharray=\"" << dash << "\"";
  out << "/>\n";
}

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

void WritePanel(std::ostream& out, const FleetReport& fleet, std::size_t p, double top) {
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
  Text(out, kWidth / 2, top + 22, "middle", 14, kAccent, PartTitle(fleet, part));
  Rect(out, kPlotLeft, top + kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop, kWellGrey);
  for (const double tick : kTicks) {
    if (tick < axis.low || tick > axis.high) continue;
    const double y = axis.Y(tick);
    Line(out, kPlotLeft, y, kPlotRight, y, kDimGrey, tick == 1 ? 1.5 : 0.5,
         tick == 1 ? std::string_view() : std::string_view("3,3"));
    char label[16];
    std::snprintf(label, sizeof label, tick < 0.2 ? "%.4g" : "%.2f", tick);
    Text(out, kPlotLeft - 8, y + 4, "end", 12, kText, label);
  }
  Text(out, 30, top + (kPlotTop + kPlotBottom) / 2, "middle", 12, kText, "over the median");
  const double column = (kPlotRight - kPlotLeft) / static_cast<double>(part.figures.size());
  std::size_t named = 0;
  for (std::size_t f = 0; f < part.figures.size(); ++f) {
    const FigureDistribution& distribution = part.figures[f];
    const double middle = kPlotLeft + column * (static_cast<double>(f) + 0.5);
    if (distribution.lower_quartile && distribution.upper_quartile && distribution.median &&
        *distribution.median > 0) {
      const double q1 = axis.Y(*distribution.lower_quartile / *distribution.median);
      const double q3 = axis.Y(*distribution.upper_quartile / *distribution.median);
      Rect(out, middle - column * 0.35, q3, column * 0.7, std::max(q1 - q3, 1.0), kBand);
    }
    Text(out, middle, top + kPlotBottom + 18, "middle", 11, kText, distribution.name);
    for (const std::size_t n : part.nodes) {
      const FleetNode& node = fleet.nodes[n];
      const std::optional<double> ratio =
          Ratio(node.summary.parts[p == 0 ? 0 : 1].figures[f], distribution);
      if (!ratio) continue;
      const double x = middle + Spread(n) * column * 0.6;
      const double y = axis.Y(*ratio);
      if (IsOutlier(node, p, f)) {
        out << "<circle cx=\"" << Number(x) << "\" cy=\"" << Number(y)
            << "\" r=\"4.5\" fill=\"" << kOutlier << "\" stroke=\"" << kText << "\"/>\n";
        if (named++ < kMaxNamedOutliers) {
          Text(out, x + 7, y + 4, "start", 10, kOutlier,
               node.summary.name.substr(0, std::min<std::size_t>(node.summary.name.size(), 24)));
        }
      } else {
        out << "<circle cx=\"" << Number(x) << "\" cy=\"" << Number(y) << "\" r=\"2\" fill=\""
            << kAccent << "\" fill-opacity=\"0.6\"/>\n";
      }
    }
  }
}

}  // namespace

void WriteFleetChartSvg(std::ostream& out, const FleetReport& fleet, SvgEmbedding embedding) {
  const std::string title = "Quibex fleet: " + std::to_string(fleet.nodes.size()) + " nodes, " +
                            std::string(RunEntryOf(fleet.run).chart_title);
  const double height = kTitleHeight + kPanelHeight * static_cast<double>(fleet.parts.size()) + 30;
  if (embedding == SvgEmbedding::Document) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  } else {
    out << "<svg role=\"img\" aria-label=\"" << XmlText(title) << "\"";
  }
  out << " width=\"" << Number(kWidth) << "\" height=\"" << Number(height) << "\" viewBox=\"0 0 "
      << Number(kWidth) << " " << Number(height) << "\">\n"
      << "<title>" << XmlText(title) << "</title>\n";
  Rect(out, 0, 0, kWidth, height, kPanelFace);
  Text(out, kWidth / 2, 30, "middle", 18, kAccent, title);
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    WritePanel(out, fleet, p, kTitleHeight + kPanelHeight * static_cast<double>(p));
  }
  Text(out, kWidth / 2, height - 12, "middle", 11, kText,
       "one point per node; the band holds the middle half of the nodes; red: outside the fleet");
  out << "</svg>\n";
}

}  // namespace quibex::batch
