// Reports read from the fixtures, and texts checked against the goldens in
// tests/golden, for the tests of the report's forms.
#pragma once

#include <string>

#include "batch/report/report.h"

namespace quibex::batch {

// The fixture report of that name, read as --compare reads one; a test
// failure and an empty report when it does not read.
BenchReport ReadFixture(const std::string& name);

// The path of the golden of that name in tests/golden.
std::string GoldenPath(const std::string& name);

// The text must be the golden of that name. QUIBEX_UPDATE_GOLDEN=1 writes
// the golden instead, and fails, so that it is looked at first.
void ExpectGolden(const std::string& text, const std::string& name);

// The JSON text must be valid against the JSON Schema of that name in
// doc/schema, as python3's jsonschema checks it (draft 2020-12).
// MatchesSchema says why not in error.
void ExpectMatchesSchema(const std::string& json, const std::string& schema_name);
bool MatchesSchema(const std::string& json, const std::string& schema_name, std::string& error);

}  // namespace quibex::batch
