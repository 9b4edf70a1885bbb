// Fixture reports and goldens.
#include "tests/batch/golden_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "batch/report/report_json.h"
#include "tests/batch/bench_support.h"

namespace quibex::batch {

BenchReport ReadFixture(const std::string& name) {
  const ReadReportResult read = ReadJsonReport(ReadFileText(Fixture(name)));
  EXPECT_TRUE(read.report) << name << ": " << read.error;
  return read.report.value_or(BenchReport{});
}

std::string GoldenPath(const std::string& name) {
  return (std::filesystem::path(QUIBEX_TEST_SOURCE_DIR) / "golden" / name).string();
}

void ExpectGolden(const std::string& text, const std::string& name) {
  const std::string path = GoldenPath(name);
  if (const char* update = std::getenv("QUIBEX_UPDATE_GOLDEN"); update != nullptr && *update) {
    WriteFileText(path, text);
    ADD_FAILURE() << "wrote " << path << "; look at it, then run again without QUIBEX_UPDATE_GOLDEN";
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " (QUIBEX_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(text, ReadFileText(path)) << name;
}

}  // namespace quibex::batch
