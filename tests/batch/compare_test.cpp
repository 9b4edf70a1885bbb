// Protects --compare on two fixtures: the rates, the ratio B/A, the
// significance of the U test over the samples, the score ratio, the note on
// few samples, and the refusal of reports that do not match.
#include "batch/compare.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "batch/report_json.h"
#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

BenchReport ReadFixture(const std::string& name) {
  const std::string path = std::string(QUIBEX_TEST_SOURCE_DIR) + "/batch/fixtures/" + name;
  const ReadReportResult read = ReadJsonReport(ReadFileText(path));
  EXPECT_TRUE(read.report) << name << ": " << read.error;
  return read.report.value_or(BenchReport{});
}

std::string ComparisonText(const ReportComparison& comparison, const BenchReport& a,
                           const BenchReport& b) {
  std::ostringstream out;
  WriteComparison(out, comparison, a, b);
  return out.str();
}

TEST(CompareTest, TwoCpuMixRunsWithOneTestTenPercentFaster) {
  // B's 16-bit samples are all about ten percent shorter than A's; the other
  // two tests draw from the same spread in both.
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport b = ReadFixture("cpu_b.json");
  const CompareResult compared = CompareReports(a, b);
  ASSERT_TRUE(compared.comparison) << compared.error;
  const ReportComparison& comparison = *compared.comparison;
  ASSERT_EQ(comparison.tests.size(), 3u);
  EXPECT_NEAR(*comparison.tests[0].ratio, 0.0330 / 0.0300, 1e-12);
  EXPECT_TRUE(Significant(comparison.tests[0].u_test));
  EXPECT_FALSE(Significant(comparison.tests[1].u_test));
  EXPECT_FALSE(Significant(comparison.tests[2].u_test));
  EXPECT_NEAR(*comparison.score_ratio, 2190.25 / 2100.5, 1e-12);
  EXPECT_FALSE(comparison.few_samples_a);  // 9 samples
  EXPECT_FALSE(comparison.few_samples_b);  // 11 samples

  EXPECT_EQ(ComparisonText(comparison, a, b),
            "test               A ops/s       B ops/s      B/A  difference (U test, 5% level)\n"
            "Int16Ops         553813333     609194667   1.1000  significant (p = 0.0002)\n"
            "Int32Ops         509512000     509512000   1.0000  not significant (p = 0.9380)\n"
            "StringOps         50960000      50960000   1.0000  not significant (p = 1.0000)\n"
            "CPU-Mix            2100.50       2190.25   1.0427  score ratio\n");
}

TEST(CompareTest, FewSamplesOnEitherSideAreNoted) {
  const BenchReport c = ReadFixture("fpu_c.json");  // 5 samples per test
  const CompareResult compared = CompareReports(c, c);
  ASSERT_TRUE(compared.comparison) << compared.error;
  EXPECT_TRUE(compared.comparison->few_samples_a);
  const std::string table = ComparisonText(*compared.comparison, c, c);
  EXPECT_NE(table.find("note: A and B have fewer than 9 samples per test; the U test then rarely "
                       "finds a difference\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("FPU-Mix             800.00        800.00   1.0000  score ratio\n"),
            std::string::npos);
}

TEST(CompareTest, ReportsThatDoNotMatchAreRefused) {
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport c = ReadFixture("fpu_c.json");
  const CompareResult runs = CompareReports(a, c);
  EXPECT_FALSE(runs.comparison);
  EXPECT_EQ(runs.error, "the runs do not match: A is CPU-Mix, B is FPU-Mix");

  BenchReport other_passes = a;
  other_passes.tests[1].passes = 1000;
  const CompareResult passes = CompareReports(a, other_passes);
  EXPECT_FALSE(passes.comparison);
  EXPECT_EQ(passes.error, "Int32Ops: the pass counts differ, so the work differs");
}

}  // namespace
}  // namespace quibex::batch
