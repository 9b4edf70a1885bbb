// Charts of results as SVG: per test (or per thread count) a point or a bar
// for each series, the uncertainty as whiskers, labelled axes, a legend and
// the machine facts as a caption, in the program's palette with series
// colours and markers that stay apart for colour-blind readers. The picture
// names its font (DejaVu Sans, with the generic sans-serif behind it) so
// that a browser and the tests' renderer show the same thing.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quibex::batch {

// A value and, when known, the range a rerun would show, drawn as a whisker.
struct ChartValue {
  double value = 0;
  std::optional<double> low;
  std::optional<double> high;
};

enum class ChartLine { Solid, Dashed };

struct ChartSeries {
  std::string name;
  // One per category; none where the series has no value there.
  std::vector<std::optional<ChartValue>> values;
  ChartLine line = ChartLine::Solid;
};

// A logarithmic axis ticks at 1, 2 and 5 times powers of ten, or at powers
// of ten alone where it spans many.
enum class ChartScale { Linear, Logarithmic };
// Categories evenly spaced, or placed at their values on a logarithmic axis
// of base 2, so that counts that double stand evenly apart.
enum class CategoryPlacement { Even, LogarithmicBase2 };
// Bars side by side per category, from zero; points side by side per
// category, for categories that are apart (tests); or points joined from
// category to category, for categories in order (thread counts). A bar's
// length is its value only from zero, so bars are drawn on a linear axis
// only: on a logarithmic one they are drawn as points.
enum class ChartMarks { Bars, Points, Lines };

struct Chart {
  std::string title;
  std::string category_axis;
  std::string value_axis;
  std::vector<std::string> categories;
  // With CategoryPlacement::LogarithmicBase2: each category's value, above 0.
  CategoryPlacement placement = CategoryPlacement::Even;
  std::vector<double> category_values;
  std::vector<ChartSeries> series;
  ChartScale scale = ChartScale::Linear;
  ChartMarks marks = ChartMarks::Bars;
  // A level drawn across the plot, dashed, such as 1 for "as fast as the
  // baseline" or for an ideal.
  std::optional<double> reference;
  std::string reference_label;
  // The machine facts, one line each, under the plot.
  std::vector<std::string> caption;
};

// A document of its own (an .svg file), or an element inside an HTML page,
// where the same picture stands without the XML declaration and is named for
// a screen reader.
enum class SvgEmbedding { Document, InlineInHtml };

// The whole SVG document, or the inline element. Texts are escaped for XML,
// and anything but printable ASCII in them is shown as '?', so the document
// is always valid; a text too long for its place (a legend entry, a
// category, a caption line) is cut with "..." and given whole as the
// text's title. Values that are not finite and above zero on a logarithmic
// scale are left out rather than drawn wrongly, and "n/a" stands in their
// place. Points of several solid series at one category stand a few pixels
// apart, so that their whiskers do not hide each other.
void WriteChartSvg(std::ostream& out, const Chart& chart,
                   SvgEmbedding embedding = SvgEmbedding::Document);

}  // namespace quibex::batch
