// Protects the fleet's rules on fixture nodes: the distribution's median and
// quartiles, the median node, the outliers found by the comparison's own
// rule (a slow node, not a node that merely warned), the kind most nodes
// share, duplicates; and each writer's form (text and Markdown against
// goldens, JSON, CSV, the chart and the page read back).
#include "batch/fleet/fleet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "batch/fleet/fleet_writers.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/fleet_support.h"
#include "tests/batch/golden_support.h"
#include "tests/batch/schema_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

namespace fs = std::filesystem;

std::string NodeName(int number) {
  std::string name = "n";
  name += std::to_string(number);
  return name;
}

const FleetNode& NodeNamed(const FleetReport& fleet, const std::string& name) {
  for (const FleetNode& node : fleet.nodes) {
    if (node.summary.name == name) return node;
  }
  ADD_FAILURE() << "no node " << name;
  return fleet.nodes.front();
}

TEST(FleetTest, TheSlowNodeAloneLiesOutsideByTheComparisonsRule) {
  const FleetReport fleet = Judged(MixedFleet());
  ASSERT_EQ(fleet.nodes.size(), 9u);
  ASSERT_EQ(fleet.parts.size(), 1u);
  // Int16Ops, Int32Ops, StringOps and the score: the slow node is apart in
  // every one of them, slower, and no other node is.
  const FleetNode& slow = NodeNamed(fleet, "slow");
  ASSERT_EQ(slow.outliers.size(), 4u);
  for (const FleetOutlier& outlier : slow.outliers) {
    EXPECT_EQ(outlier.direction, Direction::Slower);
    EXPECT_NEAR(outlier.ratio, 1 / 1.5, 0.02);
    EXPECT_LT(outlier.p_value, 0.05);
  }
  for (const FleetNode& node : fleet.nodes) {
    if (node.summary.name != "slow") {
      EXPECT_TRUE(node.outliers.empty()) << node.summary.name;
    }
  }
  EXPECT_EQ(fleet.OutlierCount(), 1u);
  EXPECT_EQ(fleet.DifferingCount(), 1u);
  EXPECT_TRUE(fleet.Failed());
  // The shaky node changed speed but lies within the fleet: its fastest
  // blocks are as fast as the others', so the change moved none of its
  // figures and it is no warning.
  const FleetNode& shaky = NodeNamed(fleet, "shaky");
  EXPECT_TRUE(shaky.summary.warnings.empty()) << shaky.summary.warnings.front();
  const FleetNode& broken = NodeNamed(fleet, "broken");
  EXPECT_EQ(broken.summary.verification, NodeVerification::Differs);
  ASSERT_EQ(broken.summary.verification_differences.size(), 1u);
  EXPECT_TRUE(broken.summary.verification_differences[0].starts_with("Ext80Ops differs"));
}

TEST(FleetTest, AFleetOfLikeNodesPasses) {
  std::vector<std::pair<std::string, BenchReport>> reports;
  for (int i = 1; i <= 5; ++i) reports.emplace_back(NodeName(i), NodeReport(NodeShape::Usual, i));
  const FleetReport fleet = Judged(reports);
  EXPECT_EQ(fleet.OutlierCount(), 0u);
  EXPECT_FALSE(fleet.Failed());
}

TEST(FleetTest, ANodeWhoseRunOfEveryCoreCameToOneThreadIsListedAsWarned) {
  // Runs of --threads cores on nodes that allowed one processor each (the
  // one Slurm's --exact gives a task): each a run of one thread alone.
  std::vector<std::pair<std::string, BenchReport>> reports;
  for (int i = 1; i <= 3; ++i) {
    BenchReport report = NodeReport(NodeShape::Usual, i);
    report.threads = ThreadsReport{"cores", "1 of 4 online processors allowed, no SMT siblings", i};
    reports.emplace_back(NodeName(i), std::move(report));
  }
  const FleetReport fleet = Judged(reports);
  ASSERT_EQ(fleet.nodes.size(), 3u);
  EXPECT_EQ(NodeNamed(fleet, "n3").summary.warnings,
            std::vector<std::string>{"--threads cores: only one processor is allowed here (cpus 3); "
                                     "this is a one-thread run"});
  EXPECT_EQ(fleet.WarnedCount(), 3u);
  EXPECT_FALSE(fleet.Failed());
  std::ostringstream text;
  WriteFleetText(text, fleet);
  EXPECT_NE(text.str().find("warned:\n  n1: --threads cores: only one processor is allowed here"),
            std::string::npos)
      << text.str();
}

// A node of steady calls (0.1 % apart), its whole level at speed times
// the time of one call; 64 repetitions, as a short run has.
BenchReport SteadyNode(double speed, int seed) {
  SingleThreadSamples samples;
  samples.run = RunMode::CpuMix;
  samples.repetitions = 64;
  for (const TestKind kind : TestsOfRun(RunMode::CpuMix)) {
    for (int i = 0; i < samples.repetitions; ++i) {
      const double jitter = 1 + 0.001 * ((i * 7 + seed * 5) % 11) / 10;
      samples.elapsed_ns[Index(kind)].push_back(static_cast<std::int64_t>(2e7 / speed * jitter));
    }
  }
  return MakeBenchReport(MeasurementOf(samples), MachineInfo{});
}

TEST(FleetTest, LikeNodesPassWithinTheAllowanceAndANodeBeyondItIsNamed) {
  struct Case {
    const char* what;
    std::vector<double> speeds;
    double allowance_pct;
    std::vector<std::string> outside;
  };
  // Runs of one machine lie up to 2 % apart per second, beyond both their
  // +/- of 1 % and by the U test: only the allowance keeps them in.
  const std::vector<double> like = {1.0, 1.015, 0.985, 1.005, 0.995, 1.01};
  std::vector<double> one_slow = like;
  one_slow[3] = 1.005 / 1.05;
  const Case cases[] = {
      {"like nodes", like, kDefaultFleetAllowancePercent, {}},
      {"like nodes, no allowance", like, 0, {"n2", "n3"}},
      {"one 5 % slower", one_slow, kDefaultFleetAllowancePercent, {"n4"}},
      {"one 5 % slower, a wider allowance", one_slow, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, BenchReport>> reports;
    for (std::size_t i = 0; i < c.speeds.size(); ++i) {
      reports.emplace_back(NodeName(static_cast<int>(i + 1)),
                           SteadyNode(c.speeds[i], static_cast<int>(i)));
    }
    const FleetReport fleet = Judged(reports, c.allowance_pct);
    std::vector<std::string> outside;
    for (const FleetNode& node : fleet.nodes) {
      if (!node.outliers.empty()) outside.push_back(node.summary.name);
    }
    EXPECT_EQ(outside, c.outside) << c.what;
    EXPECT_EQ(fleet.Failed(), !c.outside.empty()) << c.what;
  }
}

TEST(FleetTest, QuartilesInterpolateAndTheMedianNodeIsTheSlowerMiddleOne) {
  // Levels 1, 2, 3, 4 (as a score's level times): the median 2.5 lies
  // between two nodes, and the slower of them is the one compared with.
  std::vector<std::pair<std::string, BenchReport>> reports;
  for (int i = 1; i <= 4; ++i) {
    BenchReport report = NodeReport(NodeShape::Usual, 1);
    for (double& sample : report.Single().tests[0].samples_s) sample /= i;
    ComputeFigures(report);
    reports.emplace_back(NodeName(i), report);
  }
  const FleetReport fleet = Judged(reports);
  const FigureDistribution& int16 = fleet.parts[0].figures[0];
  const double one = *fleet.nodes[0].summary.parts[0].figures[0].rate;
  EXPECT_EQ(int16.nodes, 4u);
  EXPECT_NEAR(*int16.lower_quartile / one, 1.75, 1e-9);
  EXPECT_NEAR(*int16.median / one, 2.5, 1e-9);
  EXPECT_NEAR(*int16.upper_quartile / one, 3.25, 1e-9);
  ASSERT_TRUE(int16.reference);
  EXPECT_EQ(fleet.nodes[*int16.reference].summary.name, "n2");
}

TEST(FleetTest, TheKindMostNodesShareIsTheFleetsAndTheOthersAreSkipped) {
  FleetBuilder builder;
  const auto add = [&builder](const std::string& name, BenchReport report, std::size_t position) {
    builder.Add(SummariseNode(report, name, "dir/" + name + ".json", position));
  };
  add("a", NodeReport(NodeShape::Usual, 1), 0);
  BenchReport older = NodeReport(NodeShape::Usual, 2);
  older.version = "3.0";
  add("old", older, 1);
  add("b", NodeReport(NodeShape::Usual, 3), 2);
  add("a", NodeReport(NodeShape::Usual, 4), 3);
  BenchReport threads = NodeReport(NodeShape::Usual, 5);
  threads.threads = ThreadsReport{"cores", "4 of 4 online processors allowed", 0};
  add("wide", threads, 4);
  builder.Skip("dir/junk.json", "not valid JSON", 5);
  const FleetReport fleet = builder.Finish();
  ASSERT_EQ(fleet.nodes.size(), 2u);
  EXPECT_EQ(fleet.version, QUIBEX_VERSION);
  struct Expected {
    std::string file;
    std::string reason;
  };
  const Expected expected[] = {
      {"dir/old.json", "of version 3.0, and the fleet's of " QUIBEX_VERSION},
      {"dir/a.json", "a second report of the node 'a' (the first is dir/a.json)"},
      {"dir/wide.json", "a run of --threads cores, and the fleet's of one thread"},
      {"dir/junk.json", "not valid JSON"},
  };
  ASSERT_EQ(fleet.skipped.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(fleet.skipped[i].file, expected[i].file);
    EXPECT_EQ(fleet.skipped[i].reason, expected[i].reason);
  }
}

std::string Written(const FleetReport& fleet,
                    void (*write)(std::ostream& out, const FleetReport& fleet)) {
  std::ostringstream out;
  write(out, fleet);
  return out.str();
}

// A fleet with a node whose name would be markup, a terminal's escape and a
// table's cell break, if any writer let it through.
FleetReport HostileFleet() {
  std::vector<std::pair<std::string, BenchReport>> reports = MixedFleet();
  reports[8].first = "broken<b>|*x*\x1b[31m";
  return Judged(reports);
}

TEST(FleetWritersTest, TextAndMarkdownMatchTheirGoldens) {
  const FleetReport fleet = HostileFleet();
  const std::string text = Written(fleet, WriteFleetText);
  ExpectGolden(text, "fleet.txt");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  }
  ExpectGolden(Written(fleet, WriteFleetMarkdown), "fleet.md");
}

TEST(FleetWritersTest, JsonAndCsvHoldEveryNodesFigures) {
  const FleetReport fleet = HostileFleet();
  const std::string text = Written(fleet, WriteFleetJson);
  ExpectMatchesSchema({{"a hostile fleet's JSON", text}}, JsonDocument::Fleet);
  const nlohmann::json document = nlohmann::json::parse(text);
  EXPECT_EQ(document["fleet"]["nodes"], 9);
  EXPECT_EQ(document["fleet"]["outside"], 1);
  EXPECT_EQ(document["fleet"]["verification_failed"], 1);
  ASSERT_EQ(document["nodes"].size(), 9u);
  EXPECT_EQ(document["nodes"][8]["name"], "broken<b>|*x*\x1b[31m");
  const nlohmann::json& slow = document["nodes"][6];
  EXPECT_EQ(slow["name"], "slow");
  ASSERT_EQ(slow["outside"].size(), 4u);
  EXPECT_EQ(slow["outside"][0]["direction"], "slower");
  EXPECT_EQ(document["nodes"][8]["verification"], "differs");
  EXPECT_EQ(document["parts"][0]["figures"][3]["name"], "CPU-Mix score");

  std::istringstream csv(Written(fleet, WriteFleetCsv));
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header,
            "node,file,threads,figure,level_rate,uncertainty,median_ratio,outside,ratio,p_value,"
            "verification,warnings");
  std::size_t rows = 0;
  std::size_t slower = 0;
  for (std::string line; std::getline(csv, line); ++rows) {
    if (line.find(",slower,") != std::string::npos) {
      ++slower;
      EXPECT_TRUE(line.starts_with("slow,")) << line;
    }
  }
  EXPECT_EQ(rows, 9u * 4u);
  EXPECT_EQ(slower, 4u);
}

TEST(FleetWritersTest, TheChartAndThePageAreValidAndMarkTheOutliers) {
  const FleetReport fleet = HostileFleet();
  const std::string svg = Written(fleet, WriteFleetChart);
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count(svg, "<circle"), 9u * 4u);
  EXPECT_EQ(count(svg, "fill=\"#d55e00\" stroke"), 4u);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  const std::string page = Written(fleet, WriteFleetHtml);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("broken\\x3cb\\x3e\\x7c\\x2ax\\x2a\\x1b\\x5b31m"), std::string::npos);
  EXPECT_EQ(count(page, "<svg"), 1u);
  const std::string xmllint = testing::FindOnPath("xmllint");
  ASSERT_FALSE(xmllint.empty()) << "xmllint is missing: scripts/install-dependencies installs it";
  const TemporaryDirectory directory;
  const std::string path = directory.Path() + "/fleet.svg";
  WriteFileText(path, svg);
  const testing::ChildResult check = testing::RunProgram(xmllint, {"--noout", path}, {});
  EXPECT_EQ(check.exit_code, 0) << check.standard_error;
  EXPECT_EQ(check.standard_error, "");
}

// A number attribute of the SVG element that starts at `at`.
double Attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const std::size_t start = svg.find(" " + name + "=\"", at) + name.size() + 3;
  return std::stod(svg.substr(start, svg.find('"', start) - start));
}

// Per panel, every node's point stands whole inside the plot, a labelled
// tick lies at or beyond the lowest and the highest node, and no two tick
// labels come closer than a line of their text.
TEST(FleetWritersTest, TheChartsAxisReachesEveryNodeAndItsLabelsStandApart) {
  const std::string svg = Written(HostileFleet(), WriteFleetChart);
  struct Panel {
    double top = 0;
    double bottom = 0;
    std::vector<double> labels;  // the tick labels' lines
    double highest_point = 1e9;  // the least y
    double lowest_point = -1e9;
  };
  std::vector<Panel> panels;
  const std::string well = "fill=\"#e6e6e6\"";
  for (std::size_t at = svg.find(well); at != std::string::npos; at = svg.find(well, at + 1)) {
    const std::size_t rect = svg.rfind("<rect", at);
    Panel panel;
    panel.top = Attribute(svg, rect, "y");
    panel.bottom = panel.top + Attribute(svg, rect, "height");
    panels.push_back(panel);
  }
  ASSERT_FALSE(panels.empty());
  auto panel_of = [&panels](double y) -> Panel* {
    for (Panel& panel : panels) {
      if (y >= panel.top - 10 && y <= panel.bottom + 10) return &panel;
    }
    return nullptr;
  };
  for (std::size_t at = svg.find("<circle"); at != std::string::npos;
       at = svg.find("<circle", at + 1)) {
    const double y = Attribute(svg, at, "cy");
    const double radius = Attribute(svg, at, "r");
    Panel* panel = panel_of(y);
    ASSERT_NE(panel, nullptr) << y;
    EXPECT_GE(y - radius, panel->top) << "a point out of the plot at " << y;
    EXPECT_LE(y + radius, panel->bottom) << "a point out of the plot at " << y;
    panel->highest_point = std::min(panel->highest_point, y);
    panel->lowest_point = std::max(panel->lowest_point, y);
  }
  const std::string tick = "text-anchor=\"end\" font-size=\"12.00\"";
  for (std::size_t at = svg.find(tick); at != std::string::npos; at = svg.find(tick, at + 1)) {
    const double y = Attribute(svg, svg.rfind("<text", at), "y") - 4;
    Panel* panel = panel_of(y);
    ASSERT_NE(panel, nullptr) << y;
    panel->labels.push_back(y);
  }
  for (Panel& panel : panels) {
    ASSERT_GE(panel.labels.size(), 3u);
    std::sort(panel.labels.begin(), panel.labels.end());
    for (std::size_t i = 1; i < panel.labels.size(); ++i) {
      EXPECT_GE(panel.labels[i] - panel.labels[i - 1], 18) << "labels touch at " << panel.labels[i];
    }
    EXPECT_LE(panel.labels.front(), panel.highest_point);
    EXPECT_GE(panel.labels.back(), panel.lowest_point);
  }
}

}  // namespace
}  // namespace quibex::batch

namespace quibex::batch {
namespace {

// A node warned where its run gave a line: a setting (kernels timed for
// under a second) is one, and the text names the node under "warned"; its
// change of speed, which moved none of its figures, is not.
TEST(FleetTest, ANodeWarnsWithTheLinesItsRunGave) {
  std::vector<std::pair<std::string, BenchReport>> reports;
  for (int i = 1; i <= 4; ++i) reports.emplace_back(NodeName(i), NodeReport(NodeShape::Usual, i));
  BenchReport brief = NodeReport(NodeShape::Shaky, 5);
  for (TestReport& test : brief.Single().tests) {
    for (double& sample : test.samples_s) sample /= 10;
  }
  ComputeFigures(brief);
  reports.emplace_back("brief", brief);
  const FleetReport fleet = Judged(reports);
  const FleetNode& node = NodeNamed(fleet, "brief");
  ASSERT_EQ(node.summary.warnings.size(), 1u);
  EXPECT_TRUE(node.summary.warnings[0].starts_with("the kernels were timed for only"))
      << node.summary.warnings[0];
  std::ostringstream text;
  WriteFleetText(text, fleet);
  EXPECT_NE(text.str().find("warned: 1 node"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\nwarned:\n  brief: the kernels were timed for only"),
            std::string::npos)
      << text.str();
}

}  // namespace
}  // namespace quibex::batch
