// Protects the JSON Schemas quibex-bench publishes in doc/schema: every
// fixture report, of each schema the reader takes, matches the run's
// schema, and the schemas refuse what the writers never write, so that a
// check against them can fail. (The JSON every other test writes is checked
// against them as it is written.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/fleet/fleet_writers.h"
#include "batch/report/report_json_write.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/fleet_support.h"
#include "tests/batch/golden_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

// Checks that the published schemas accept what the program writes and refuse documents changed in
// one place. SchemaComplaints takes a batch of named texts and gives back one complaint for each,
// in the same order, empty where the text matches. The refusal tests write a real document, put it
// first in the batch unchanged, and follow it with copies that each carry one edit. The unchanged
// text has to pass, or the complaints about the others would prove nothing.
class JsonSchemaTest : public testing::ProgramControlWordTest {};

using Json = nlohmann::ordered_json;

TEST_F(JsonSchemaTest, EveryFixtureReportMatchesTheRunsSchema) {
  std::vector<JsonText> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QUIBEX_TEST_SOURCE_DIR) +
                                                               "/batch/fixtures")) {
    const std::string name = entry.path().filename().string();
    // Its processor's name is Latin-1 bytes, no JSON text at all: what the
    // reader does with it is beyond what a schema can say.
    if (entry.path().extension() != ".json" || name == "schema2_cpu_latin1.json") continue;
    // The file's name goes along with its text, so that a complaint can be traced to its fixture.
    fixtures.push_back({name, ReadFileText(entry.path().string())});
  }
  // Keeps the test from passing on an empty or nearly empty list, for instance when the directory
  // has moved or the filter above drops too much.
  ASSERT_GE(fixtures.size(), 8u);
  ExpectMatchesSchema(fixtures, JsonDocument::Run);
}

// A document as the writer writes it now: a run on two threads that
// checked its kernels first, read from a fixture and written again.
Json WrittenThreadsRun() {
  // The fixture brings the steps of several threads; what is set below fills in members that the
  // refusal cases change or remove.
  BenchReport report = ReadFixture("schema2_cpu_threads2.json");
  report.verification = VerificationRecord{};
  for (const TestKind kind : TestsOfRun(report.run)) {
    // StringOps alone is recorded as differing, and with a reason. The case that erases
    // "difference" from kernels[2] relies on this: where there is no such member, erasing does
    // nothing and the document would still pass.
    report.verification->kernels.push_back(
        {kind, kind != TestKind::StringOps, kind == TestKind::StringOps ? "result 2 differs" : ""});
  }
  // The governor is left unset, yet it is written as null once the facts count as read, so a case
  // can erase that member.
  report.machine.facts_read = true;
  report.machine.host = "bench-01";
  report.machine.memory_read = true;
  // 2^34 bytes, which is 16 GiB.
  report.machine.memory_bytes = 1LL << 34;
  report.details.time_utc = "2025-06-01T12:00:00Z";
  report.details.arguments = std::vector<std::string>{"--threads", "2"};
  std::ostringstream out;
  WriteJsonReport(out, report);
  // Json is the ordered kind, so the members keep the writer's order when a changed copy is dumped
  // again.
  return Json::parse(out.str());
}

TEST_F(JsonSchemaTest, TheRunsSchemaRefusesWhatTheWriterNeverWrites) {
  const Json written = WrittenThreadsRun();
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // Assigning to a member that does not exist adds it, and this is how the "extra" cases work. A
  // misspelled name in another case would therefore add a member and be refused for that, not for
  // what the case says, so the paths must follow the writer's names exactly.
  const Case cases[] = {
      {"a member of its own", [](Json& d) { d["extra"] = 1; }},
      {"a later schema", [](Json& d) { d["schema"] = 4; }},
      {"another program", [](Json& d) { d["program"] = "other"; }},
      {"no score", [](Json& d) { d.erase("score"); }},
      {"the tests out of order", [](Json& d) { std::swap(d["tests"][0], d["tests"][1]); }},
      {"a test too many", [](Json& d) { d["tests"].push_back(d["tests"][0]); }},
      {"a label of another test", [](Json& d) { d["tests"][0]["label"] = "32 Bit Integer ops/s"; }},
      {"the score of another run", [](Json& d) { d["score"]["name"] = "Quibex"; }},
      {"a negative sample", [](Json& d) { d["tests"][0]["elapsed_s"]["samples"][0] = -0.5; }},
      {"a step's level without its left-out blocks",
       [](Json& d) { d["threads"]["steps"][0]["tests"][0]["level"].erase("disturbed_blocks"); }},
      {"a step of one thread", [](Json& d) { d["threads"]["steps"][0]["threads"] = 1; }},
      {"a step's score of one thread",
       [](Json& d) { d["threads"]["steps"][0]["score"]["name"] = "CPU-Mix"; }},
      {"an efficiency of its own member",
       [](Json& d) { d["threads"]["steps"][0]["tests"][2]["efficiency"]["extra"] = 1; }},
      {"the memory as text", [](Json& d) { d["machine"]["memory_bytes"] = "16 GiB"; }},
      {"a host without the other facts", [](Json& d) { d["machine"].erase("governor"); }},
      {"a time that is no UTC time", [](Json& d) { d["run_details"]["time_utc"] = "yesterday"; }},
      {"a kernel that differs without how",
       [](Json& d) { d["verification"]["kernels"][2].erase("difference"); }},
      {"an unknown kernel", [](Json& d) { d["verification"]["kernels"][0]["name"] = "Int8Ops"; }},
  };
  std::vector<JsonText> texts = {{"as written", written.dump()}};
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a refusal comes from this one change and not from an
    // earlier one.
    Json changed = written;
    c.change(changed);
    texts.push_back({c.what, changed.dump()});
  }
  const std::vector<std::string> complaints = SchemaComplaints(texts, JsonDocument::Run);
  // Stops the test here if the counts differ, because the loop below uses an index into texts for
  // complaints too and would run past the end of a shorter list.
  ASSERT_EQ(complaints.size(), texts.size());
  EXPECT_EQ(complaints[0], "") << "as written";
  for (std::size_t i = 1; i < texts.size(); ++i) {
    EXPECT_NE(complaints[i], "") << texts[i].what << " passes the schema";
  }
}

// The reader takes files of earlier schemas with no more than it reads of
// them, and so does the schema; one of schema 3 needs every member.
TEST_F(JsonSchemaTest, AnEarlierSchemaNeedsOnlyWhatTheReaderReads) {
  // One repetition, to go with the single sample that each test gets below. There is no score, no
  // label and no computed figure.
  Json minimal = {
      {"schema", 2},
      {"program", "quibex-bench"},
      {"version", "3.0"},
      {"machine", {{"cpu", "x"}, {"logical_cpus", 1}, {"kernel", "k"}, {"compiler", "c"}}},
      {"run", "cpu"},
      {"repetitions", 1},
      {"tests", Json::array()}};
  for (const char* name : {"Int16Ops", "Int32Ops", "StringOps"}) {
    // The tests are added in the order of the run, since the schema refuses them in another.
    minimal["tests"].push_back(
        {{"name", name}, {"passes", 1}, {"elapsed_s", {{"samples", {0.5}}}}});
  }
  // Only the number changes from 2 to 3, so a complaint about this text comes from the stricter
  // demands on schema 3.
  Json schema3 = minimal;
  schema3["schema"] = 3;
  Json missing_passes = minimal;
  // The passes are needed even in an earlier schema. They are taken from the second test alone, so
  // the check has to reach beyond the first.
  missing_passes["tests"][1].erase("passes");
  const std::vector<std::string> complaints =
      SchemaComplaints({{"schema 2", minimal.dump()},
                        {"schema 3", schema3.dump()},
                        {"no passes", missing_passes.dump()}},
                       JsonDocument::Run);
  ASSERT_EQ(complaints.size(), 3u);
  EXPECT_EQ(complaints[0], "");
  EXPECT_NE(complaints[1], "");
  EXPECT_NE(complaints[2], "");
}

TEST_F(JsonSchemaTest, TheFleetsSchemaTakesItsJsonAndRefusesWhatItNeverWrites) {
  std::ostringstream out;
  WriteFleetJson(out, Judged(MixedFleet()));
  const Json written = Json::parse(out.str());
  // The cases below change nodes[0]. In an empty array that index would create an element, and the
  // case would no longer be a change to a written node.
  ASSERT_FALSE(written["nodes"].empty());
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // The edits reach the top level, the fleet's counts, a node and a figure inside a part, so the
  // schema has to be strict at each of these depths.
  const Case cases[] = {
      {"a member of its own", [](Json& d) { d["extra"] = 1; }},
      {"no skipped inputs", [](Json& d) { d.erase("skipped"); }},
      {"a count below 0", [](Json& d) { d["fleet"]["outside"] = -1; }},
      {"a verification of another word", [](Json& d) { d["nodes"][0]["verification"] = "yes"; }},
      {"a figure of no test", [](Json& d) { d["parts"][0]["figures"][0]["name"] = "Int8Ops"; }},
  };
  std::vector<JsonText> texts = {{"as written", written.dump()}};
  for (const Case& c : cases) {
    Json changed = written;
    c.change(changed);
    texts.push_back({c.what, changed.dump()});
  }
  // The fleet's JSON has a schema of its own, chosen here; the run's schema describes a different
  // document.
  const std::vector<std::string> complaints = SchemaComplaints(texts, JsonDocument::Fleet);
  ASSERT_EQ(complaints.size(), texts.size());
  // Guards the loop below: a schema that refused everything would satisfy it, but fails here.
  EXPECT_EQ(complaints[0], "") << "as written";
  for (std::size_t i = 1; i < texts.size(); ++i) {
    EXPECT_NE(complaints[i], "") << texts[i].what << " passes the schema";
  }
}

}  // namespace
}  // namespace quibex::batch
