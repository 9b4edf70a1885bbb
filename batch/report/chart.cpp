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

// The palette's 16-colour entries that tell the series apart.
constexpr auto kSeriesColours = std::to_array<std::string_view>({
    "#200071",  // the accent of titles and rates
    "#aa0000",  // red
    "#00aa00",  // green
    "#0000aa",  // blue
    "#aa5500",  // brown
    "#00aaaa",  // cyan
    "#aa00aa",  // magenta
    "#555555",  // dark grey
});

constexpr double kWidth = 820;
constexpr double kPlotLeft = 100;
constexpr double kPlotRight = kWidth - 30;
constexpr double kPlotTop = 70;
constexpr double kPlotBottom = 390;
constexpr double kCaptionLine = 16;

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

bool IsLogarithmic(ChartScale scale) { return scale != ChartScale::Linear; }

// The value range and its ticks.
struct ValueAxis {
  ChartScale scale = ChartScale::Linear;
  double low = 0;
  double high = 1;
  std::vector<double> ticks;

  double Y(double value) const {
    double fraction = 0;
    if (IsLogarithmic(scale)) {
      fraction = (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
    } else {
      fraction = (value - low) / (high - low);
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    return kPlotBottom - fraction * (kPlotBottom - kPlotTop);
  }
  // Where bars start: zero, or the bottom of a logarithmic axis.
  double Base() const { return IsLogarithmic(scale) ? low : std::max(low, 0.0); }
};

ValueAxis AxisFor(const Chart& chart) {
  ValueAxis axis;
  axis.scale = chart.scale;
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
  if (IsLogarithmic(chart.scale)) {
    const double base = chart.scale == ChartScale::Logarithmic ? 10.0 : 2.0;
    const int first = static_cast<int>(std::floor(std::log(smallest) / std::log(base) + 1e-9));
    int last = static_cast<int>(std::ceil(std::log(largest) / std::log(base) - 1e-9));
    if (last <= first) last = first + 1;
    axis.low = std::pow(base, first);
    axis.high = std::pow(base, last);
    for (int power = first; power <= last; ++power) axis.ticks.push_back(std::pow(base, power));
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

std::string_view SeriesColour(std::size_t index) {
  return kSeriesColours[index % kSeriesColours.size()];
}

void WriteFrame(SvgWriter& svg, const Chart& chart, double height) {
  svg.Rect(0, 0, kWidth, height, kSvgPanelFace);
  // The plot as a sunken well: shadow above and left, light below and right.
  svg.Rect(kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop, kSvgWellGrey);
  svg.Line(kPlotLeft - 1, kPlotTop - 1, kPlotRight + 1, kPlotTop - 1, kSvgShadow, 2);
  svg.Line(kPlotLeft - 1, kPlotTop - 1, kPlotLeft - 1, kPlotBottom + 1, kSvgShadow, 2);
  svg.Line(kPlotLeft - 1, kPlotBottom + 1, kPlotRight + 1, kPlotBottom + 1, kSvgLight, 2);
  svg.Line(kPlotRight + 1, kPlotTop - 1, kPlotRight + 1, kPlotBottom + 1, kSvgLight, 2);
  svg.Text(kWidth / 2, 28, "middle", 18, kSvgAccent, chart.title, " font-weight=\"bold\"");
}

// A square of the series' colour, or a dashed line for a dashed series and
// for the reference level.
void WriteLegend(SvgWriter& svg, const Chart& chart) {
  double x = kPlotLeft;
  auto advance = [&x](std::string_view name) { x += 30 + 7.2 * static_cast<double>(name.size()); };
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    if (series.line == ChartLine::Dashed) {
      svg.Line(x, 48, x + 12, 48, SeriesColour(s), 2, ChartLine::Dashed);
    } else {
      svg.Rect(x, 42, 12, 12, SeriesColour(s));
    }
    svg.Text(x + 17, 53, "start", 12, kSvgText, series.name);
    advance(series.name);
  }
  if (chart.reference && !chart.reference_label.empty()) {
    svg.Line(x, 48, x + 12, 48, kSvgShadow, 1.5, ChartLine::Dashed);
    svg.Text(x + 17, 53, "start", 12, kSvgText, chart.reference_label);
  }
}

void WriteValueAxis(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  for (const double tick : axis.ticks) {
    const double y = axis.Y(tick);
    svg.Line(kPlotLeft, y, kPlotRight, y, kSvgDimGrey, 0.75);
    svg.Text(kPlotLeft - 8, y + 4, "end", 12, kSvgText, TickLabel(tick));
  }
  const double middle = (kPlotTop + kPlotBottom) / 2;
  const std::string title =
      chart.value_axis + (IsLogarithmic(chart.scale) ? " (logarithmic scale)" : "");
  svg.Text(24, middle, "middle", 13, kSvgText, title,
           " transform=\"rotate(-90 24 " + SvgNumber(middle) + ")\"");
}

// The middle of a category: evenly spaced, or at its value's place on a
// logarithmic axis of base 2 with half an even category's room at each end.
double CategoryX(const Chart& chart, std::size_t c) {
  const double count = static_cast<double>(chart.categories.size());
  const double even = (kPlotRight - kPlotLeft) / count;
  if (chart.placement == CategoryPlacement::Even || chart.category_values.size() != count ||
      count < 2) {
    return kPlotLeft + (static_cast<double>(c) + 0.5) * even;
  }
  const auto [smallest, largest] =
      std::minmax_element(chart.category_values.begin(), chart.category_values.end());
  const double span = std::log2(*largest) - std::log2(*smallest);
  const double margin = std::min(even / 2, 40.0);
  if (!(span > 0) || !(chart.category_values[c] > 0)) return kPlotLeft + (static_cast<double>(c) + 0.5) * even;
  const double fraction = (std::log2(chart.category_values[c]) - std::log2(*smallest)) / span;
  return kPlotLeft + margin + fraction * (kPlotRight - kPlotLeft - 2 * margin);
}

void WriteCategories(SvgWriter& svg, const Chart& chart) {
  for (std::size_t c = 0; c < chart.categories.size(); ++c) {
    svg.Text(CategoryX(chart, c), kPlotBottom + 20, "middle", 12, kSvgText, chart.categories[c]);
  }
  svg.Text((kPlotLeft + kPlotRight) / 2, kPlotBottom + 44, "middle", 13, kSvgText,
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

void WriteBars(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  const double category = (kPlotRight - kPlotLeft) / static_cast<double>(chart.categories.size());
  const double group = category * 0.8;
  const double bar = group / static_cast<double>(std::max<std::size_t>(chart.series.size(), 1));
  const double base = axis.Y(axis.Base());
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    for (std::size_t c = 0; c < series.values.size() && c < chart.categories.size(); ++c) {
      const std::optional<ChartValue>& value = series.values[c];
      const double x = kPlotLeft + static_cast<double>(c) * category + category * 0.1 +
                       static_cast<double>(s) * bar;
      if (!value || !Drawable(value->value, chart.scale)) {
        // A gap that says why, rather than a bar that is simply missing.
        svg.Text(x + bar / 2, base - 6, "middle", 11, kSvgShadow, "n/a");
        continue;
      }
      const double top = axis.Y(value->value);
      svg.Rect(x + 1, std::min(top, base), bar - 2, std::fabs(base - top), SeriesColour(s));
      WriteWhisker(svg, *value, axis, x + bar / 2, std::min(6.0, bar / 4), chart.scale);
    }
  }
}

// How far apart the points of the solid series stand at one category.
constexpr double kPointOffset = 7;

void WritePoints(SvgWriter& svg, const Chart& chart, const ValueAxis& axis) {
  std::size_t solid_count = 0;
  for (const ChartSeries& series : chart.series) solid_count += series.line == ChartLine::Solid;
  std::size_t solid_index = 0;
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    // The solid series side by side around the category, the dashed ones
    // (an ideal, without whiskers) at it.
    double offset = 0;
    if (series.line == ChartLine::Solid) {
      offset = (static_cast<double>(solid_index) - static_cast<double>(solid_count - 1) / 2) *
               kPointOffset;
      ++solid_index;
    }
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
    for (std::size_t c = 0; c < series.values.size() && c < chart.categories.size(); ++c) {
      const std::optional<ChartValue>& value = series.values[c];
      if (!value || !Drawable(value->value, chart.scale)) continue;
      const double x = CategoryX(chart, c) + offset;
      WriteWhisker(svg, *value, axis, x, 3, chart.scale);
      if (series.line == ChartLine::Solid) svg.Circle(x, axis.Y(value->value), 4, SeriesColour(s));
    }
  }
}

}  // namespace

void WriteChartSvg(std::ostream& out, const Chart& chart, SvgEmbedding embedding) {
  const double height =
      kPlotBottom + 66 + kCaptionLine * static_cast<double>(chart.caption.size()) + 10;
  OpenSvg(out, chart.title, kWidth, height, embedding);
  SvgWriter svg(out);
  const ValueAxis axis = AxisFor(chart);
  WriteFrame(svg, chart, height);
  WriteLegend(svg, chart);
  WriteValueAxis(svg, chart, axis);
  if (!chart.categories.empty()) {
    WriteCategories(svg, chart);
    if (chart.marks == ChartMarks::Bars) {
      WriteBars(svg, chart, axis);
    } else {
      WritePoints(svg, chart, axis);
    }
  }
  WriteReference(svg, chart, axis);
  for (std::size_t i = 0; i < chart.caption.size(); ++i) {
    // A long processor name is cut at the chart's edge, whole in its title.
    svg.TextWithin(20, kPlotBottom + 72 + kCaptionLine * static_cast<double>(i), "start", 11,
                   kSvgShadow, chart.caption[i], kWidth - 40);
  }
  out << "</svg>\n";
}

}  // namespace quibex::batch
