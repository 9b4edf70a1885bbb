// Protects the formats that other tools read: Markdown, Bencher Metric Format
// and github-action-benchmark's customBiggerIsBetter, each against its golden
// file, each JSON against a schema written from its tool's documentation
// (tests/batch/report/schemas/), and the Markdown as pandoc renders it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "batch/report/compare.h"
#include "batch/report/report_json_write.h"
#include "batch/report/report_markdown.h"
#include "batch/report/report_writers.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

namespace fs = std::filesystem;

std::string Written(const BenchReport& report, OutputFormat form) {
  std::ostringstream out;
  WriteReport(out, report, form, WriteSettings{});
  return out.str();
}

struct GoldenCase {
  std::string fixture;
  OutputFormat form;
  std::string golden;
};

const GoldenCase kGoldenCases[] = {
    {"cpu_a.json", OutputFormat::Markdown, "report-cpu.md"},
    {"schema2_cpu_threads2.json", OutputFormat::Markdown, "report-threads.md"},
    {"cpu_a.json", OutputFormat::Bencher, "report-cpu.bencher.json"},
    {"schema2_cpu_threads2.json", OutputFormat::Bencher, "report-threads.bencher.json"},
    {"cpu_a.json", OutputFormat::GithubBenchmark, "report-cpu.github-benchmark.json"},
    {"schema2_cpu_threads2.json", OutputFormat::GithubBenchmark,
     "report-threads.github-benchmark.json"},
};

TEST(ReportFormatsTest, EachFormatWritesItsGolden) {
  for (const GoldenCase& c : kGoldenCases) ExpectGolden(Written(ReadFixture(c.fixture), c.form), c.golden);
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport b = ReadFixture("cpu_b.json");
  const CompareResult compared = CompareReports(a, b);
  ASSERT_TRUE(compared.comparison) << compared.error;
  std::ostringstream out;
  WriteMarkdownComparison(out, *compared.comparison, a, b, "Quibex CPU-Mix: B against A",
                          "cpu_a.json", "a|b <i>*c*</i>");
  ExpectGolden(out.str(), "compare-cpu.md");

  // Reports that measured the clock are compared per cycle: the table says
  // so and gives the levels per cycle, not per second.
  const BenchReport clocked = ReadFixture("schema3_cpu_clocked.json");
  const CompareResult per_cycle = CompareReports(clocked, clocked);
  ASSERT_TRUE(per_cycle.comparison) << per_cycle.error;
  std::ostringstream cycles;
  WriteMarkdownComparison(cycles, *per_cycle.comparison, clocked, clocked,
                          "Quibex CPU-Mix: B against A", "a.json", "b.json");
  ExpectGolden(cycles.str(), "compare-clocked.md");
}

// Each tracker's JSON as its documentation describes it, checked by a
// JSON Schema validator, and what a schema cannot say: unique names, and a
// range around its value.
TEST(ReportFormatsTest, TheTrackersJsonMatchesTheirSchemas) {
  const std::string python = testing::FindOnPath("python3");
  ASSERT_FALSE(python.empty()) << "python3 is missing: scripts/install-dependencies installs it";
  const std::string schemas = std::string(QUIBEX_TEST_SOURCE_DIR) + "/batch/report/schemas/";
  for (const GoldenCase& c : kGoldenCases) {
    if (c.form == OutputFormat::Markdown) continue;
    const std::string schema = schemas + (c.form == OutputFormat::Bencher
                                              ? "bencher-metric-format.schema.json"
                                              : "github-action-benchmark.schema.json");
    const testing::ChildResult check = testing::RunProgram(
        python,
        {"-c",
         "import json, sys, jsonschema\n"
         "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))\n",
         schema, GoldenPath(c.golden)},
        {});
    EXPECT_EQ(check.exit_code, 0) << c.golden << ": " << check.standard_error
                                  << "(python3-jsonschema is installed by scripts/install-dependencies)";
    const nlohmann::json document = nlohmann::json::parse(ReadFileText(GoldenPath(c.golden)));
    std::set<std::string> names;
    if (c.form == OutputFormat::Bencher) {
      for (const auto& [name, measures] : document.items()) {
        names.insert(name);
        for (const auto& [measure, metric] : measures.items()) {
          if (!metric.contains("lower_value")) continue;
          EXPECT_LT(metric["lower_value"].get<double>(), metric["value"].get<double>()) << name;
          EXPECT_GT(metric["upper_value"].get<double>(), metric["value"].get<double>()) << name;
        }
      }
      EXPECT_TRUE(names.contains("Int16Ops") && names.contains("CPU-Mix score")) << c.golden;
    } else {
      for (const nlohmann::json& entry : document) {
        EXPECT_TRUE(names.insert(entry["name"].get<std::string>()).second) << entry["name"];
      }
      EXPECT_EQ(names.size(), document.size());
    }
  }
}

// pandoc, as GitHub would, renders every table of the Markdown goldens as
// an HTML table with its rows, and text from a file stays text.
TEST(ReportFormatsTest, PandocRendersTheMarkdownAsTables) {
  const std::string pandoc = testing::FindOnPath("pandoc");
  ASSERT_FALSE(pandoc.empty()) << "pandoc is missing: scripts/install-dependencies installs it";
  struct Case {
    std::string golden;
    std::size_t tables;
    std::size_t rows;
  };
  const Case cases[] = {{"report-cpu.md", 1, 5}, {"report-threads.md", 2, 10}, {"compare-cpu.md", 1, 5}};
  for (const Case& c : cases) {
    const testing::ChildResult html =
        testing::RunProgram(pandoc, {"-f", "gfm", "-t", "html", GoldenPath(c.golden)}, {});
    ASSERT_EQ(html.exit_code, 0) << html.standard_error;
    const auto count = [&html](const std::string& tag) {
      std::size_t found = 0;
      for (std::size_t at = html.standard_output.find(tag); at != std::string::npos;
           at = html.standard_output.find(tag, at + 1)) {
        ++found;
      }
      return found;
    };
    EXPECT_EQ(count("<table>"), c.tables) << c.golden << "\n" << html.standard_output;
    EXPECT_EQ(count("<tr"), c.rows) << c.golden;
    EXPECT_EQ(count("<i>"), 0u) << "no HTML from a file: " << html.standard_output;
  }
}

}  // namespace
}  // namespace quibex::batch
