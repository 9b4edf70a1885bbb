// The JSON documents quibex-bench writes, checked against the schemas it
// publishes in doc/schema by python3's jsonschema, draft 2020-12.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quibex::batch {

// Which published schema a document follows: a run's report, a fleet, or
// a comparison of two runs.
enum class JsonDocument { Run, Fleet, Comparison };

// A document to check: what it is, for the failure's message, and its text.
struct JsonText {
  std::string what;
  std::string text;
};

// Checks every text against the schema of its kind now, in one run of the
// validator: a test failure for each that does not match, naming it and
// the schema's first complaints.
void ExpectMatchesSchema(const std::vector<JsonText>& texts, JsonDocument kind);

// Per text what the schema of its kind finds wrong with it, empty where it
// matches; for tests of the schema itself.
std::vector<std::string> SchemaComplaints(const std::vector<JsonText>& texts, JsonDocument kind);

// Keeps the text to be checked when the test program ends, with every other
// kept text, in one run of the validator; a mismatch fails the program.
// For helpers that write many documents (each node of a fleet), where a
// run of the validator per document would cost more than the test.
void CheckAgainstSchemaAtExit(JsonText text, JsonDocument kind);

// The schema the JSON output of quibex-bench with these arguments follows;
// none for output that is not one of its JSON documents.
std::optional<JsonDocument> JsonDocumentOf(const std::vector<std::string>& arguments);

}  // namespace quibex::batch
