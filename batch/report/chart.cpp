// The SVG chart writer. Everything is double arithmetic (the SSE unit), and
// every coordinate is written with two decimals, so the same chart always
// gives the same bytes.
#include "batch/report/chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "batch/report/svg_writer.h"

namespace quibex::batch {

namespace {

constexpr double kWidth = 820;
constexpr double kPlotLeft = 100;
constexpr double kPlotRight = kWidth - 30;
// The legend's first row; the plot starts below its last.
constexpr double kLegendTop = 42;
constexpr double kLegendRow = 18;
constexpr double kPlotHeight = 320;
constexpr double kCaptionLine = 16;
// How wide a character of the legend's and the categories' 12-pixel text
// is, near enough, in DejaVu Sans.
constexpr double kCharacterWidth = 7.5;
// The longest legend entry shown whole.
constexpr std::size_t kMaxLegendName = 40;
constexpr double kMarkerRadius = 4.5;

// A tick label: 1, 2.5, 10 k, 2 M, 1 G.
std::string TickLabel(double value) {
  constexpr std::array<std::pair<double, const char*>, 3> kUnits = {
      {{1e9, " G"}, {1e6, " M"}, {1e3, " k"}}};
  for (const auto& [unit, suffix] : kUnits) {
    if (std::fabs(value) >= unit) {
      char text[32];
      std::snprintf(text, sizeof text, "%g%s", value / unit, suffix);
      return text;
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool Drawable(double value, ChartScale scale) {
  return std::isfinite(value) && (scale == ChartScale::Linear || value > 0);
}

// Where the plot lies: below the legend's rows.
struct Layout {
  double top = 70;
  double bottom = 390;
};

// The value range and its ticks.
struct ValueAxis {
  ChartScale scale = ChartScale::Linear;
  double low = 0;
  double high = 1;
  std::vector<double> ticks;
  Layout layout;

  double Y(double value) const {
    double fraction = 0;
    if (scale == ChartScale::Logarithmic) {
      fraction = (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
    } else {
      fraction = (value - low) / (high - low);
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    return layout.bottom - fraction * (layout.bottom - layout.top);
  }
};

// A logarithmic axis from the largest 1, 2 or 5 times a power of ten at or
// below the smallest value to the smallest at or above the largest, ticked
// at each of them; one that spans more than three powers of ten reaches
// whole powers and is ticked at them alone, so that its labels stay apart.
void LogarithmicTicks(double smallest, double largest, ValueAxis& axis) {
  constexpr std::array<double, 3> kSteps = {1, 2, 5};
  const int first = static_cast<int>(std::floor(std::log10(smallest) + 1e-9));
  const int last = static_cast<int>(std::ceil(std::log10(largest) - 1e-9));
  if (last - first > 3) {
    axis.low = std::pow(10.0, first);
    axis.high = std::pow(10.0, std::max(last, first + 1));
    for (int power = first; power <= last; ++power) axis.ticks.push_back(std::pow(10.0, power));
    return;
  }
  std::vector<double> candidates;
  for (int power = first - 1; power <= last; ++power) {
    for (const double step : kSteps) candidates.push_back(step * std::pow(10.0, power));
  }
  candidates.push_back(std::pow(10.0, last + 1));
  axis.low = candidates.front();
  axis.high = candidates.back();
  for (const double candidate : candidates) {
    if (candidate <= smallest * (1 + 1e-9)) axis.low = candidate;
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (*it >= largest * (1 - 1e-9)) axis.high = *it;
  }
  if (axis.high <= axis.low) {
    const auto above = std::upper_bound(candidates.begin(), candidates.end(), axis.low);
    axis.high = above == candidates.end() ? axis.low * 2 : *above;
  }
  for (const double candidate : candidates) {
    if (candidate >= axis.low * (1 - 1e-9) && candidate <= axis.high * (1 + 1e-9)) {
      axis.ticks.push_back(candidate);
    }
  }
}

ValueAxis AxisFor(const Chart& chart, const Layout& layout) {
  ValueAxis axis;
  axis.scale = chart.scale;
  axis.layout = layout;
  double smallest = INFINITY;
  double largest = -INFINITY;
  auto take = [&](double value) {
    if (!Drawable(value, chart.scale)) return;
    smallest = std::min(smallest, value);
    largest = std::max(largest, value);
  };
  for (const ChartSeries& series : chart.series) {
    for (const std::optional<ChartValue>& value : series.values) {
      if (!value) continue;
      take(value->value);
      if (value->low) take(*value->low);
      if (value->high) take(*value->high);
    }
  }
  if (chart.reference) take(*chart.reference);
  if (!(smallest <= largest)) {
    smallest = 1;
    largest = 1;
  }
  if (chart.scale == ChartScale::Logarithmic) {
    LogarithmicTicks(smallest, largest, axis);
    return axis;
  }
  axis.low = std::min(0.0, smallest);
  const double span = std::max(largest, 0.0) - axis.low;
  const double rough = (span > 0 ? span : 1.0) / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  double step = magnitude;
  for (const double multiple : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = multiple * magnitude;
    if (step >= rough) break;
  }
  axis.low = std::floor(axis.low / step) * step;
  axis.high = std::ceil((std::max(largest, 0.0) + 0.05 * span) / step) * step;
  if (axis.high <= axis.low) axis.high = axis.low + step;
  for (double tick = axis.low; tick <= axis.high + step / 2; tick += step) {
    axis.ticks.push_back(std::fabs(tick) < step / 1e6 ? 0.0 : tick);
  }
  return axis;
}

// Bars on a logarithmic axis would have lengths that mean nothing.
ChartMarks MarksDrawn(const Chart& chart) {
  return chart.marks == ChartMarks::Bars && chart.scale != ChartScale::Linear ? ChartMarks::Points
                                                                              : chart.marks;
}

// One entry of the legend: its place and what it shows.
struct LegendEntry {
  double x = 0;
  double y = 0;
  std::size_t series = 0;  // chart.series.size() for the reference level
  std::string name;
};

// The legend's entries in rows from the plot's left, a new row where the
// next would run past the plot's right.
std::vector<LegendEntry> LegendEntries(const Chart& chart) {
  std::vector<LegendEntry> entries;
  double x = kPlotLeft;
  double y = kLegendTop;
  auto add = [&](std::size_t series, std::string_view name) {
    const std::string shown = ClippedText(name, kMaxLegendName);
    const double width = 36 + kCharacterWidth * static_cast<double>(shown.size());
    if (x > kPlotLeft && x + width - 12 > kPlotRight) {
      x = kPlotLeft;
      y += kLegendRow;
    }
    entries.push_back({x, y, series, std::string(name)});
    x += width;
  };
  for (std::size_t s = 0; s < chart.series.size(); ++s) add(s, chart.series[s].name);
  if (chart.reference && !chart.reference_label.empty()) {
    add(chart.series.size(), chart.reference_label);
  }
  return entries;
}

Layout LayoutFor(const std::vector<LegendEntry>& legend) {
  Layout layout;
  const double last_row = legend.empty() ? kLegendTop : legend.back().y;
  layout.top = last_row + 28;
  layout.bottom = layout.top + kPlotHeight;
  return layout;
}

void WriteFrame(SvgWriter& svg, const Chart& chart, const Layout& layout, double height) {
  svg.Rect(0, 0, kWidth, height, kSvgPanelFace);
  // The plot as a sunken well: shadow above and left, light below and right.
  const double top = layout.top;
  const double bottom = layout.bottom;
  svg.Rect(kPlotLeft, top, kPlotRight - kPlotLeft, bottom - top, kSvgWellGrey);
  svg.Line(kPlotLeft - 1, top - 1, kPlotRight + 1, top - 1, kSvgShadow, 2);
  svg.Line(kPlotLeft - 1, top - 1, kPlotLeft - 1, bottom + 1, kSvgShadow, 2);
  svg.Line(kPlotLeft - 1, bottom + 1, kPlotRight + 1, bottom + 1, kSvgLight, 2);
  svg.Line(kPlotRight + 1, top - 1, kPlotRight + 1, bottom + 1, kSvgLight, 2);
  svg.Text(kWidth / 2, 28, "middle", 18, kSvgAccent, chart.title, " font-weight=\"bold\"");
}

// Per series its mark (a square of its colour for bars, its marker for
// points, its marker on a short line for lines, a dashed line for a dashed
// series), and a dashed line for the reference level.
void WriteLegend(SvgWriter& svg, const Chart& chart, const std::vector<LegendEntry>& legend) {
  const ChartMarks marks = MarksDrawn(chart);
  for (const LegendEntry& entry : legend) {
    const double x = entry.x;
    const double y = entry.y + 6;
    if (entry.series == chart.series.size()) {
      svg.Line(x, y, x + 16, y, kSvgShadow, 1.5, ChartLine::Dashed);
    } else {
      const ChartSeries& series = chart.series[entry.series];
      const std::string_view colour = SeriesColour(entry.series);
      if (series.line == ChartLine::Dashed) {
        svg.Line(x, y, x + 16, y, colour, 2, ChartLine::Dashed);
      } else if (marks == ChartMarks::Bars) {
        svg.Rect(x + 2, y - 6, 12, 12, colour);
      } else {
        if (marks == ChartMarks::Lines) svg.Line(x, y, x + 16, y, colour, 2);
        svg.Marker(SeriesMarker(entry.series), x + 8, y, kMarkerRadius, colour);
      }
    }
    svg.ClippedLabel(x + 21, entry.y + 11, "start", 12, kSvgText, entry.name, kMaxLegendName);
  }
}

void WriteValueAxis(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  for (const double tick : axis.ticks) {
    const double y = axis.Y(tick);
    svg.Line(kPlotLeft, y, kPlotRight, y, kSvgDimGrey, 0.75);
    svg.Text(kPlotLeft - 8, y + 4, "end", 12, kSvgText, TickLabel(tick));
  }
  const double middle = (axis.layout.top + axis.layout.bottom) / 2;
  const std::string title =
      chart.value_axis + (chart.scale == ChartScale::Logarithmic ? " (logarithmic scale)" : "");
  svg.Text(24, middle, "middle", 13, kSvgText, title,
           " transform=\"rotate(-90 24 " + SvgNumber(middle) + ")\"");
}

double EvenCategoryWidth(const Chart& chart) {
  return (kPlotRight - kPlotLeft) / static_cast<double>(std::max<std::size_t>(chart.categories.size(), 1));
}

// The middle of a category: evenly spaced, or at its value's place on a
// logarithmic axis of base 2 with half an even category's room at each end.
double CategoryX(const Chart& chart, std::size_t c) {
  const double count = static_cast<double>(chart.categories.size());
  const double even = EvenCategoryWidth(chart);
  if (chart.placement == CategoryPlacement::Even || chart.category_values.size() != count ||
      count < 2) {
    return kPlotLeft + (static_cast<double>(c) + 0.5) * even;
  }
  const auto [smallest, largest] =
      std::minmax_element(chart.category_values.begin(), chart.category_values.end());
  const double span = std::log2(*largest) - std::log2(*smallest);
  const double margin = std::min(even / 2, 40.0);
  if (!(span > 0) || !(chart.category_values[c] > 0)) {
    return kPlotLeft + (static_cast<double>(c) + 0.5) * even;
  }
  const double fraction = (std::log2(chart.category_values[c]) - std::log2(*smallest)) / span;
  return kPlotLeft + margin + fraction * (kPlotRight - kPlotLeft - 2 * margin);
}

void WriteCategories(SvgWriter& svg, const Chart& chart, const Layout& layout) {
  // A name as wide as an even category's room at most.
  const auto room = static_cast<std::size_t>(
      std::max(3.0, std::floor(EvenCategoryWidth(chart) * 0.95 / kCharacterWidth)));
  for (std::size_t c = 0; c < chart.categories.size(); ++c) {
    svg.ClippedLabel(CategoryX(chart, c), layout.bottom + 20, "middle", 12, kSvgText,
                     chart.categories[c], room);
  }
  svg.Text((kPlotLeft + kPlotRight) / 2, layout.bottom + 44, "middle", 13, kSvgText,
           chart.category_axis);
}

void WriteReference(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  if (!chart.reference || !Drawable(*chart.reference, chart.scale)) return;
  const double y = axis.Y(*chart.reference);
  svg.Line(kPlotLeft, y, kPlotRight, y, kSvgShadow, 1.5, ChartLine::Dashed);
}

void WriteWhisker(SvgWriter& svg, const ChartValue& value, const ValueAxis& axis, double x,
                  double cap, ChartScale scale) {
  const double low = value.low.value_or(value.value);
  const double high = value.high.value_or(value.value);
  if (!value.low && !value.high) return;
  if (!Drawable(low, scale) || !Drawable(high, scale)) return;
  svg.Whisker(x, axis.Y(low), axis.Y(high), cap);
}

// A gap that says why, rather than a mark that is simply missing.
void WriteMissing(SvgWriter& svg, const ValueAxis& axis, double x) {
  svg.Text(x, axis.layout.bottom - 6, "middle", 11, kSvgShadow, "n/a");
}

void WriteBars(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  const double category = EvenCategoryWidth(chart);
  const double group = category * 0.8;
  const double bar = group / static_cast<double>(std::max<std::size_t>(chart.series.size(), 1));
  const double base = axis.Y(std::max(axis.low, 0.0));
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    for (std::size_t c = 0; c < series.values.size() && c < chart.categories.size(); ++c) {
      const std::optional<ChartValue>& value = series.values[c];
      const double x = kPlotLeft + static_cast<double>(c) * category + category * 0.1 +
                       static_cast<double>(s) * bar;
      if (!value || !Drawable(value->value, chart.scale)) {
        WriteMissing(svg, axis, x + bar / 2);
        continue;
      }
      const double top = axis.Y(value->value);
      svg.Rect(x + 1, std::min(top, base), bar - 2, std::fabs(base - top), SeriesColour(s));
      WriteWhisker(svg, *value, axis, x + bar / 2, std::min(6.0, bar / 4), chart.scale);
    }
  }
}

// Points of every series at each category, the solid series side by side
// around it (the dashed ones, without whiskers, at it), and for lines each
// series joined from category to category.
void WritePoints(SvgWriter& svg, const Chart& chart, const ValueAxis& axis, ChartMarks marks) {
  std::size_t solid_count = 0;
  for (const ChartSeries& series : chart.series) solid_count += series.line == ChartLine::Solid;
  // Categories apart have room for their points to stand well apart; those
  // joined by lines stand close, a few pixels each.
  const double spacing =
      marks == ChartMarks::Points
          ? std::min(18.0, EvenCategoryWidth(chart) * 0.6 /
                               static_cast<double>(std::max<std::size_t>(solid_count, 1)))
          : 7.0;
  std::size_t solid_index = 0;
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    double offset = 0;
    if (series.line == ChartLine::Solid) {
      offset = (static_cast<double>(solid_index) - static_cast<double>(solid_count - 1) / 2) *
               spacing;
      ++solid_index;
    }
    if (marks == ChartMarks::Lines || series.line == ChartLine::Dashed) {
      std::vector<std::pair<double, double>> run;
      auto finish_run = [&] {
        svg.Polyline(run, SeriesColour(s), series.line);
        run.clear();
      };
      for (std::size_t c = 0; c < series.values.size() && c < chart.categories.size(); ++c) {
        const std::optional<ChartValue>& value = series.values[c];
        if (!value || !Drawable(value->value, chart.scale)) {
          finish_run();
          continue;
        }
        run.emplace_back(CategoryX(chart, c) + offset, axis.Y(value->value));
      }
      finish_run();
    }
    for (std::size_t c = 0; c < series.values.size() && c < chart.categories.size(); ++c) {
      const std::optional<ChartValue>& value = series.values[c];
      const double x = CategoryX(chart, c) + offset;
      if (!value || !Drawable(value->value, chart.scale)) {
        if (series.line == ChartLine::Solid) WriteMissing(svg, axis, x);
        continue;
      }
      // The whisker over the marker, so that one shorter than the marker
      // still shows its caps.
      if (series.line == ChartLine::Solid) {
        svg.Marker(SeriesMarker(s), x, axis.Y(value->value), kMarkerRadius, SeriesColour(s));
      }
      WriteWhisker(svg, *value, axis, x, 3, chart.scale);
    }
  }
}

}  // namespace

void WriteChartSvg(std::ostream& out, const Chart& chart, SvgEmbedding embedding) {
  const std::vector<LegendEntry> legend = LegendEntries(chart);
  const Layout layout = LayoutFor(legend);
  const double height =
      layout.bottom + 66 + kCaptionLine * static_cast<double>(chart.caption.size()) + 10;
  OpenSvg(out, chart.title, kWidth, height, embedding);
  SvgWriter svg(out);
  const ValueAxis axis = AxisFor(chart, layout);
  WriteFrame(svg, chart, layout, height);
  WriteLegend(svg, chart, legend);
  WriteValueAxis(svg, chart, axis);
  // The reference level over bars, which would hide it, and under points,
  // which it would cross.
  const ChartMarks marks = MarksDrawn(chart);
  if (marks != ChartMarks::Bars) WriteReference(svg, chart, axis);
  if (!chart.categories.empty()) {
    WriteCategories(svg, chart, layout);
    if (marks == ChartMarks::Bars) {
      WriteBars(svg, chart, axis);
    } else {
      WritePoints(svg, chart, axis, marks);
    }
  }
  if (marks == ChartMarks::Bars) WriteReference(svg, chart, axis);
  for (std::size_t i = 0; i < chart.caption.size(); ++i) {
    // A long processor name is cut at the chart's edge, whole in its title.
    svg.TextWithin(20, layout.bottom + 72 + kCaptionLine * static_cast<double>(i), "start", 11,
                   kSvgShadow, chart.caption[i], kWidth - 40);
  }
  out << "</svg>\n";
}

}  // namespace quibex::batch
