// Protects the SVG charts: a valid XML document whatever the texts hold, no
// value drawn that cannot be (not finite, or not above zero on a logarithmic
// axis), and the three kinds of chart (a run on a logarithmic axis, a
// comparison against a baseline, a scaling curve) rendered to PNG and
// compared with golden pictures. QUIBEX_UPDATE_GOLDEN=1 writes the goldens
// instead and fails.
#include "batch/report/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
  chart.value_axis = "Speed-up over one thread";
  chart.categories = {"1", "2", "4", "8", "15"};
  chart.marks = ChartMarks::Points;
  chart.series = {
      {"Int16",
       {Around(1, 0.01), Around(1.98, 0.02), Around(3.9, 0.03), Around(7.5, 0.05),
        Around(9.1, 0.08)}},
      {"Ext80",
       {Around(1, 0.01), Around(1.9, 0.02), Around(3.6, 0.04), Around(6.8, 0.06),
        Around(8.2, 0.09)}},
      {"ideal", {Exact(1), Exact(2), Exact(4), Exact(8), Exact(15)}, ChartLine::Dashed},
  };
  chart.caption = kCaption;
  return chart;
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

TEST_F(ChartTest, ValuesThatCannotBeDrawnAreLeftOut) {
  struct Case {
    const char* what;
    ChartScale scale;
    ChartValue value;
    std::size_t bars;
  };
  const Case cases[] = {
      {"NaN", ChartScale::Linear, Exact(NAN), 5},
      {"infinity", ChartScale::Linear, Exact(INFINITY), 5},
      {"zero on a logarithmic axis", ChartScale::Logarithmic, Exact(0), 5},
      {"negative on a logarithmic axis", ChartScale::Logarithmic, Exact(-5), 5},
      {"a whisker to infinity: the bar without it", ChartScale::Linear, {1, 0.5, INFINITY}, 6},
  };
  for (const Case& c : cases) {
    Chart chart = RunChart();
    chart.scale = c.scale;
    chart.series[0].values[2] = c.value;
    const std::string svg = SvgOf(chart);
    EXPECT_EQ(svg.find("nan"), std::string::npos) << c.what;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << c.what;
    // The series' rectangles: its legend square and the bars still drawn.
    std::size_t rectangles = 0;
    for (std::size_t at = svg.find("<rect"); at != std::string::npos;
         at = svg.find("<rect", at + 1)) {
      const std::size_t end = svg.find('>', at);
      if (svg.substr(at, end - at).find("fill=\"#200071\"") != std::string::npos) ++rectangles;
    }
    EXPECT_EQ(rectangles, 1 + c.bars) << c.what;
  }
}

}  // namespace
}  // namespace quibex::batch
