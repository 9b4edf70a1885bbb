// Protects the Prometheus textfile: each run's metrics against a golden file,
// every golden and --verify's metrics accepted by promtool's own parser and
// linter, the samples read back by python3-prometheus-client's parser equal
// to the report's figures, and label values and help texts escaped so that
// hostile text round-trips through that parser unchanged.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "batch/report/report_json_write.h"
#include "batch/report/report_prometheus.h"
#include "batch/report/report_writers.h"
#include "batch/text/prometheus.h"
#include "batch/verify/verify.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

namespace fs = std::filesystem;

// The time every golden is written at: 2026-12-20 12:00:00 UTC.
constexpr std::int64_t kGoldenTime = 1797768000;

std::string Metrics(const BenchReport& report) {
  WriteSettings settings;
  settings.run_time_unix_s = kGoldenTime;
  std::ostringstream out;
  WriteReport(out, report, OutputFormat::Prometheus, settings);
  return out.str();
}

struct GoldenCase {
  std::string fixture;
  std::string golden;
};

const GoldenCase kGoldenCases[] = {
    {"cpu_a.json", "report-cpu.prom"},
    {"schema2_cpu_threads2.json", "report-threads.prom"},
    {"schema3_cpu_clocked.json", "report-clocked.prom"},
};

// promtool check metrics, which reads the file from standard input: its exit
// status and what it said.
testing::ChildResult CheckWithPromtool(const std::string& path) {
  const std::string promtool = testing::FindOnPath("promtool");
  EXPECT_FALSE(promtool.empty())
      << "promtool is missing: scripts/install-dependencies installs Debian's prometheus";
  return testing::RunProgram("/bin/sh", {"-c", "exec \"$0\" check metrics < \"$1\"", promtool, path},
                             {});
}

// Every sample as python3-prometheus-client's parser reads it: a list of
// [name, labels, value].
nlohmann::json ParseWithPythonClient(const std::string& path) {
  // Debian's interpreter, where Debian's python3-prometheus-client lives,
  // whatever other python3 stands first on PATH.
  const std::string python = "/usr/bin/python3";
  EXPECT_TRUE(fs::exists(python)) << python << " is missing";
  const testing::ChildResult parsed = testing::RunProgram(
      python,
      {"-c",
       "import json, sys\n"
       "from prometheus_client.parser import text_string_to_metric_families\n"
       "out = []\n"
       "for family in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):\n"
       "    for s in family.samples:\n"
       "        out.append([s.name, s.labels, s.value, family.documentation])\n"
       "print(json.dumps(out))\n",
       path},
      {});
  EXPECT_EQ(parsed.exit_code, 0)
      << parsed.standard_error
      << "(python3-prometheus-client is installed by scripts/install-dependencies)";
  return parsed.exit_code == 0 ? nlohmann::json::parse(parsed.standard_output)
                               : nlohmann::json::array();
}

TEST(PrometheusTest, EachRunWritesItsGolden) {
  for (const GoldenCase& c : kGoldenCases) ExpectGolden(Metrics(ReadFixture(c.fixture)), c.golden);
}

TEST(PrometheusTest, PromtoolAcceptsEveryGoldenAndTheVerifyMetrics) {
  TemporaryDirectory scratch;
  std::vector<std::string> paths;
  for (const GoldenCase& c : kGoldenCases) paths.push_back(GoldenPath(c.golden));
  VerifyOutcome outcome;
  outcome.kernels.resize(2);
  outcome.kernels[0].kind = TestKind::Int16Ops;
  outcome.kernels[1].kind = TestKind::Ext80Ops;
  std::ostringstream verify;
  WriteVerifyMetrics(verify, outcome);
  const std::string verify_path = scratch.Path() + "/verify.prom";
  WriteFileText(verify_path, verify.str());
  paths.push_back(verify_path);
  for (const std::string& path : paths) {
    const testing::ChildResult check = CheckWithPromtool(path);
    EXPECT_EQ(check.exit_code, 0) << path << ": " << check.standard_output << check.standard_error;
    EXPECT_EQ(check.standard_output + check.standard_error, "") << path;
  }
  // A kernel that was never compared does not agree.
  EXPECT_NE(verify.str().find("quibex_verification_agrees{test=\"Ext80Ops\"} 0\n"),
            std::string::npos)
      << verify.str();
}

// The parser reads back exactly the report's figures, each under its test,
// run and thread count.
TEST(PrometheusTest, TheParserReadsBackTheReportsFigures) {
  for (const GoldenCase& c : kGoldenCases) {
    const BenchReport report = ReadFixture(c.fixture);
    std::map<std::string, double> expected;
    const std::string run(RunEntryOf(report.run).json_name);
    for (const StepReport& step : report.steps) {
      const std::string where = run + "/" + std::to_string(step.threads);
      for (const TestReport& test : step.tests) {
        const std::string key = std::string(Catalogue(test.kind).name) + "/" + where;
        expected["quibex_level_rate_operations_per_second/" + key] = *test.rate_level;
        expected["quibex_speed_change_ratio/" + key] = test.level.speed_change;
        if (test.level.uncertainty) {
          expected["quibex_level_uncertainty_ratio/" + key] = *test.level.uncertainty;
        }
        if (test.clock_hz) expected["quibex_clock_hertz/" + key] = *test.clock_hz;
        if (test.per_cycle) expected["quibex_level_operations_per_cycle/" + key] = *test.per_cycle;
      }
      expected["quibex_score/" + where] = *step.score_level;
    }
    std::map<std::string, double> found;
    for (const nlohmann::json& sample : ParseWithPythonClient(GoldenPath(c.golden))) {
      const nlohmann::json& labels = sample[1];
      std::string key = sample[0].get<std::string>() + "/";
      if (labels.contains("test")) key += labels["test"].get<std::string>() + "/";
      key += labels["run"].get<std::string>() + "/" + labels["threads"].get<std::string>();
      found[key] = sample[2].get<double>();
    }
    EXPECT_EQ(found.at("quibex_run_timestamp_seconds/" + run + "/" +
                       std::to_string(report.steps.back().threads)),
              static_cast<double>(kGoldenTime))
        << c.golden;
    for (const auto& [key, value] : expected) {
      ASSERT_TRUE(found.contains(key)) << c.golden << ": " << key;
      EXPECT_EQ(found[key], value) << c.golden << ": " << key;
    }
  }
}

TEST(PrometheusTest, HostileTextRoundTripsThroughTheParser) {
  struct Case {
    std::string text;
    std::string label_value;
    std::string read_back;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"a\"b", "a\\\"b", "a\"b"},
      {"back\\slash", "back\\\\slash", "back\\slash"},
      {"two\nlines", "two\\nlines", "two\nlines"},
      {"} 1\nquibex_score 2", "} 1\\nquibex_score 2", "} 1\nquibex_score 2"},
      // A byte that is not UTF-8 becomes the text \xFF, so the file stays UTF-8.
      {"caf\xff", "caf\\\\xff", "caf\\xff"},
  };
  TemporaryDirectory scratch;
  for (const Case& c : cases) {
    EXPECT_EQ(PrometheusLabelValue(c.text), c.label_value) << c.text;
    PrometheusFamily family{"quibex_test_ratio", "help with \\ and\na line", {}};
    family.samples.push_back({{{"test", c.text}}, 0.5});
    std::ostringstream out;
    WritePrometheusFamily(out, family);
    const std::string path = scratch.Path() + "/hostile.prom";
    WriteFileText(path, out.str());
    const nlohmann::json samples = ParseWithPythonClient(path);
    ASSERT_EQ(samples.size(), 1u) << out.str();
    EXPECT_EQ(samples[0][1]["test"].get<std::string>(), c.read_back) << out.str();
    EXPECT_EQ(samples[0][3].get<std::string>(), "help with \\ and\na line") << out.str();
    EXPECT_EQ(CheckWithPromtool(path).exit_code, 0) << out.str();
  }
  EXPECT_EQ(PrometheusNumber(0.1), "0.1");
  EXPECT_EQ(PrometheusNumber(1e300 * 1e300), "+Inf");
  EXPECT_EQ(PrometheusNumber(-1e300 * 1e300), "-Inf");
}

}  // namespace
}  // namespace quibex::batch
