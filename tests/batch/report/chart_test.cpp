// Protects the SVG charts: a valid XML document whatever the texts hold, no
// value drawn that cannot be (not finite, or not above zero on a logarithmic
// axis), never a bar on a logarithmic axis, its ticks at 1, 2 and 5 times
// powers of ten, long names cut with their whole text as a title, and the
// three kinds of chart (a run's points on a logarithmic axis, a comparison's
// bars against a baseline, an efficiency curve) rendered to PNG and compared
// with golden pictures. QUIBEX_UPDATE_GOLDEN=1 writes the goldens instead
// and fails.
#include "batch/report/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/report/svg_writer.h"
#include "platform/scratch_directory_support.h"
#include "tests/batch/chart_support.h"

namespace quibex::batch {
namespace {

const std::vector<std::string> kTests = {"Int16", "Int32", "String", "Real48", "Comp64", "Ext80"};
const std::vector<std::string> kCaption = {
    "Intel(R) Xeon(R) Processor @ 2.60GHz, 15 logical processors",
    "Linux 6.1, g++ 12.2.0; quibex-bench 3.1, 15 repetitions"};

ChartValue Exact(double value) { return {value, std::nullopt, std::nullopt}; }

ChartValue Around(double value, double relative) {
  return {value, value * (1 - relative), value * (1 + relative)};
}

Chart RunChart() {
  Chart chart;
  chart.title = "Quibex full run";
  chart.category_axis = "Test";
  chart.value_axis = "Operations per second";
  chart.categories = kTests;
  chart.scale = ChartScale::Logarithmic;
  chart.marks = ChartMarks::Points;
  chart.series = {{"this machine",
                   {Around(6.2e8, 0.02), Around(1.78e9, 0.03), Around(5.9e7, 0.05),
                    Around(3.8e7, 0.01), Around(1.0e9, 0.04), Around(1.9e8, 0.06)}}};
  chart.caption = kCaption;
  return chart;
}

Chart ComparisonChart() {
  Chart chart;
  chart.title = "B relative to A";
  chart.category_axis = "Test";
  chart.value_axis = "Rate relative to A";
  chart.categories = kTests;
  chart.series = {
      {"A: a.json",
       {Around(1, 0.02), Around(1, 0.03), Around(1, 0.05), Around(1, 0.01), Around(1, 0.04),
        Around(1, 0.06)}},
      {"B: b.json",
       {Around(1.04, 0.02), Around(0.62, 0.03), Around(1.01, 0.05), std::nullopt,
        Around(0.97, 0.04), Around(1.2, 0.06)}},
  };
  chart.reference = 1;
  chart.reference_label = "as fast as A";
  chart.caption = kCaption;
  return chart;
}

Chart ScalingChart() {
  Chart chart;
  chart.title = "Throughput on many processors";
  chart.category_axis = "Threads";
  chart.value_axis = "Efficiency";
  chart.categories = {"1", "2", "4", "8", "15"};
  chart.placement = CategoryPlacement::LogarithmicBase2;
  chart.category_values = {1, 2, 4, 8, 15};
  chart.marks = ChartMarks::Lines;
  chart.series = {
      {"Int16",
       {Around(1, 0.01), Around(0.99, 0.02), Around(0.97, 0.03), Around(0.94, 0.05),
        Around(0.61, 0.08)}},
      {"Ext80",
       {Around(1, 0.01), Around(0.95, 0.02), Around(0.9, 0.04), Around(0.85, 0.06),
        Around(0.55, 0.09)}},
  };
  chart.reference = 1;
  chart.reference_label = "ideal";
  chart.caption = kCaption;
  return chart;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class ChartTest : public ::testing::Test {
 protected:
  void ExpectValidXml(const std::string& svg) { batch::ExpectValidXml(svg, directory_.path()); }
  void ExpectRendersAsGolden(const Chart& chart, const std::string& golden_name) {
    batch::ExpectRendersAsGolden(SvgOf(chart), golden_name, directory_.path());
  }

  testing::ScratchDirectory directory_{"chart"};
};

TEST_F(ChartTest, TheThreeKindsRenderAsTheirGoldens) {
  ExpectRendersAsGolden(RunChart(), "chart-run");
  ExpectRendersAsGolden(ComparisonChart(), "chart-compare");
  ExpectRendersAsGolden(ScalingChart(), "chart-scaling");
}

TEST_F(ChartTest, EveryDocumentIsValidXmlWhateverItsTexts) {
  Chart hostile = ComparisonChart();
  hostile.title = "<script>alert('x')</script> & \"quoted\"";
  hostile.series[0].name = "A: \x1b[31mred\x1b[0m";
  hostile.categories[1] = "caf\xc3\xa9 \xff";
  hostile.caption = {"]]> <!-- -->", std::string("nul\0byte", 8)};
  for (const Chart& chart : {RunChart(), ComparisonChart(), ScalingChart(), hostile, Chart{}}) {
    ExpectValidXml(SvgOf(chart));
  }
  const std::string svg = SvgOf(hostile);
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
}

TEST_F(ChartTest, ValuesThatCannotBeDrawnAreLeftOutAndNoBarStandsOnALogarithmicAxis) {
  struct Case {
    const char* what;
    ChartScale scale;
    ChartValue value;
    std::size_t marks;
  };
  const Case cases[] = {
      {"NaN", ChartScale::Linear, Exact(NAN), 5},
      {"infinity", ChartScale::Linear, Exact(INFINITY), 5},
      {"zero on a logarithmic axis", ChartScale::Logarithmic, Exact(0), 5},
      {"negative on a logarithmic axis", ChartScale::Logarithmic, Exact(-5), 5},
      {"a whisker to infinity: the bar without it", ChartScale::Linear, {1, 0.5, INFINITY}, 6},
  };
  const std::string colour = "fill=\"#0072b2\"";
  for (const Case& c : cases) {
    // Asked for bars on either axis.
    Chart chart = RunChart();
    chart.marks = ChartMarks::Bars;
    chart.scale = c.scale;
    chart.series[0].values[2] = c.value;
    const std::string svg = SvgOf(chart);
    EXPECT_EQ(svg.find("nan"), std::string::npos) << c.what;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << c.what;
    EXPECT_EQ(Occurrences(svg, ">n/a<"), 6 - c.marks) << c.what;
    // The series' colour: its legend entry and each mark drawn.
    EXPECT_EQ(Occurrences(svg, colour), 1 + c.marks) << c.what;
    const std::size_t bars = Occurrences(svg, "<rect") - Occurrences(svg, "<rect x=\"0.00\"") - 1;
    if (c.scale == ChartScale::Logarithmic) {
      EXPECT_EQ(bars, 0u) << c.what << ": a bar on a logarithmic axis";
      EXPECT_EQ(Occurrences(svg, "<circle"), 1 + c.marks) << c.what;
    } else {
      EXPECT_EQ(bars, 1 + c.marks) << c.what;
    }
  }
}

TEST_F(ChartTest, ALogarithmicAxisTicksAtOneTwoAndFiveTimesPowersOfTen) {
  struct Case {
    double smallest;
    double largest;
    std::vector<std::string> ticks;  // every tick label, bottom to top
  };
  const Case cases[] = {
      {6.2e7, 1.78e9, {"50 M", "100 M", "200 M", "500 M", "1 G", "2 G"}},
      {3.0, 4.0, {"2", "5"}},
      {1.0, 1.0, {"1", "2"}},
      // Beyond three powers of ten, the powers alone.
      {3e3, 2e8, {"1 k", "10 k", "100 k", "1 M", "10 M", "100 M", "1 G"}},
  };
  for (const Case& c : cases) {
    Chart chart = RunChart();
    chart.series[0].values = {Exact(c.smallest), Exact(c.largest)};
    chart.categories = {"a", "b"};
    const std::string svg = SvgOf(chart);
    std::vector<std::string> labels;
    const std::string start = "text-anchor=\"end\" font-size=\"12.00\"";
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
      const std::size_t open = svg.find('>', at) + 1;
      labels.push_back(svg.substr(open, svg.find('<', open) - open));
    }
    EXPECT_EQ(labels, c.ticks) << c.smallest << " to " << c.largest;
  }
}

TEST_F(ChartTest, ALongNameIsCutWithItsWholeTextAsTitleAndTheLegendWraps) {
  Chart chart = ComparisonChart();
  const std::string long_name = "B: " + std::string(60, 'x') + ".json";
  chart.series[0].name = "A: " + std::string(60, 'y') + ".json";
  chart.series[1].name = long_name;
  chart.categories[2] = "AVeryLongTestNameThatDoesNotFitItsPlace";
  const std::string svg = SvgOf(chart);
  ExpectValidXml(svg);
  EXPECT_NE(svg.find("<title>" + long_name + "</title>B: " + std::string(34, 'x') + "..."),
            std::string::npos);
  EXPECT_NE(svg.find("<title>AVeryLongTestNameThatDoesNotFitItsPlace</title>AVeryLong"),
            std::string::npos);
  // A legend too wide for one row takes a second, and the plot moves down.
  const std::string well = "fill=\"#e6e6e6\"";
  auto well_top = [&well](const std::string& text) {
    const std::size_t at = text.rfind("<rect", text.find(well));
    const std::size_t y = text.find("y=\"", at) + 3;
    return std::stod(text.substr(y, text.find('"', y) - y));
  };
  EXPECT_GT(well_top(svg), well_top(SvgOf(ComparisonChart())));
}

TEST_F(ChartTest, SixSeriesTakeSixColoursAndSixMarkers) {
  Chart chart = ScalingChart();
  chart.series.resize(6, chart.series[0]);
  const std::string svg = SvgOf(chart);
  for (const std::string_view colour : kSeriesColours) {
    EXPECT_GT(Occurrences(svg, "stroke=\"" + std::string(colour) + "\""), 0u) << colour;
  }
  // A circle each point of the first series and its legend entry; the other
  // five are polygons of 4, 3, 4, 3 and 12 corners.
  EXPECT_EQ(Occurrences(svg, "<circle"), 6u);
  EXPECT_EQ(Occurrences(svg, "<polygon"), 5u * 6u);
}

}  // namespace
}  // namespace quibex::batch
