// Fixture reports and goldens.
#include "tests/batch/golden_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "batch/report/report_json_read.h"
#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {

BenchReport ReadFixture(const std::string& name) {
  const ReadReportResult read = ReadJsonReport(ReadFileText(Fixture(name)), StopSource{});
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

bool MatchesSchema(const std::string& json, const std::string& schema_name, std::string& error) {
  const std::string python = testing::FindOnPath("python3");
  if (python.empty()) {
    error = "python3 is missing: scripts/install-dependencies installs it";
    return false;
  }
  const std::string schema =
      (std::filesystem::path(QUIBEX_SOURCE_DIR) / "doc" / "schema" / schema_name).string();
  TemporaryDirectory scratch;
  const std::string document = scratch.Path() + "/document.json";
  WriteFileText(document, json);
  const testing::ChildResult check = testing::RunProgram(
      python,
      {"-c",
       "import json, sys, jsonschema\n"
       "schema = json.load(open(sys.argv[1]))\n"
       "jsonschema.Draft202012Validator.check_schema(schema)\n"
       "jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2])))\n",
       schema, document},
      {});
  error = schema_name + ": " + check.standard_error +
          "(python3-jsonschema is installed by scripts/install-dependencies)";
  return check.exit_code == 0;
}

void ExpectMatchesSchema(const std::string& json, const std::string& schema_name) {
  std::string error;
  EXPECT_TRUE(MatchesSchema(json, schema_name, error)) << error;
}

}  // namespace quibex::batch
