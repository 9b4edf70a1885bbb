// Every JSON document checked against its published schema.
#include "tests/batch/schema_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>

#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {

namespace {

std::string SchemaPath(JsonDocument kind) {
  const std::string directory = std::string(QUIBEX_SOURCE_DIR) + "/doc/schema/";
  switch (kind) {
    case JsonDocument::Run:
      return directory + "quibex-run.schema.json";
    case JsonDocument::Fleet:
      return directory + "quibex-fleet.schema.json";
    case JsonDocument::Comparison:
      break;
  }
  return directory + "quibex-comparison.schema.json";
}

// Reads every schema of the folder, so that one may refer to another by its
// $id, and checks each document against the schema given before it; prints
// one line per document that does not match. Written for the jsonschema of
// Debian's python3-jsonschema (RefResolver) and of later releases
// (referencing), which both know draft 2020-12.
constexpr std::string_view kValidator = R"py(
import json, os, sys, warnings
import jsonschema
warnings.simplefilter("ignore", DeprecationWarning)
folder = sys.argv[1]
schemas = {}
for name in sorted(os.listdir(folder)):
    if name.endswith(".schema.json"):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            schemas[os.path.join(folder, name)] = json.load(f)
validators = {}
def validator_of(path):
    if path in validators:
        return validators[path]
    schema = schemas[path]
    kind = jsonschema.validators.validator_for(schema)
    kind.check_schema(schema)
    try:
        import referencing
        registry = referencing.Registry().with_resources(
            [(s["$id"], referencing.Resource.from_contents(s)) for s in schemas.values()])
        validators[path] = kind(schema, registry=registry)
    except ImportError:
        store = {s["$id"]: s for s in schemas.values()}
        validators[path] = kind(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store))
    return validators[path]
arguments = sys.argv[2:]
for i in range(0, len(arguments), 2):
    schema, document = arguments[i:i + 2]
    try:
        with open(document, encoding="utf-8") as f:
            instance = json.load(f)
    except ValueError as e:
        print(str(i // 2) + "\tnot JSON: " + str(e).replace("\n", " "))
        continue
    complaints = []
    for e in sorted(validator_of(schema).iter_errors(instance), key=lambda e: list(e.absolute_path)):
        complaint = "at /" + "/".join(str(p) for p in e.absolute_path) + ": " + e.message[:300]
        if complaint not in complaints:
            complaints.append(complaint)
    if complaints:
        print(str(i // 2) + "\t" + "; ".join(complaints[:3]).replace("\n", " "))
)py";

struct Kept {
  JsonText text;
  JsonDocument kind;
};

// Runs the validator over the documents: per document its complaints,
// empty where it matches; none with the reason when the validator could
// not run.
std::optional<std::vector<std::string>> Validate(const std::vector<Kept>& documents,
                                                 std::string& reason) {
  std::vector<std::string> complaints(documents.size());
  if (documents.empty()) return complaints;
  const std::string python = testing::FindOnPath("python3");
  if (python.empty()) {
    reason = "python3 is missing: scripts/install-dependencies installs it";
    return std::nullopt;
  }
  TemporaryDirectory scratch;
  std::vector<std::string> arguments = {"-c", std::string(kValidator),
                                        std::string(QUIBEX_SOURCE_DIR) + "/doc/schema"};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string path = scratch.Path() + "/" + std::to_string(i) + ".json";
    WriteFileText(path, documents[i].text.text);
    arguments.insert(arguments.end(), {SchemaPath(documents[i].kind), path});
  }
  const testing::ChildResult check = testing::RunProgram(python, arguments, {});
  if (check.exit_code != 0) {
    reason =
        check.standard_error + "(python3-jsonschema is installed by scripts/install-dependencies)";
    return std::nullopt;
  }
  std::istringstream lines(check.standard_output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    const std::size_t index = std::stoul(line.substr(0, tab));
    if (index < complaints.size()) complaints[index] = line.substr(tab + 1);
  }
  return complaints;
}

// A failure per document that does not match its schema.
void ExpectEveryMatch(const std::vector<Kept>& documents) {
  std::string reason;
  const std::optional<std::vector<std::string>> complaints = Validate(documents, reason);
  ASSERT_TRUE(complaints) << reason;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string schema = std::filesystem::path(SchemaPath(documents[i].kind)).filename();
    EXPECT_EQ((*complaints)[i], "") << documents[i].text.what << " does not match " << schema;
  }
}

// The documents kept for the end of the program, checked there.
class SchemaCheckAtExit final : public ::testing::Environment {
 public:
  void Keep(Kept kept) { kept_.push_back(std::move(kept)); }
  void TearDown() override {
    ExpectEveryMatch(kept_);
    kept_.clear();
  }

 private:
  std::vector<Kept> kept_;
};

SchemaCheckAtExit& AtExit() {
  // Owned by GoogleTest once added, which tears it down after the last test.
  static SchemaCheckAtExit* const environment = [] {
    auto* made = new SchemaCheckAtExit;
    ::testing::AddGlobalTestEnvironment(made);
    return made;
  }();
  return *environment;
}

// Registered before the tests run, so that GoogleTest tears it down.
[[maybe_unused]] const bool kRegistered = (AtExit(), true);

}  // namespace

void ExpectMatchesSchema(const std::vector<JsonText>& texts, JsonDocument kind) {
  std::vector<Kept> documents;
  for (const JsonText& text : texts) documents.push_back({text, kind});
  ExpectEveryMatch(documents);
}

std::vector<std::string> SchemaComplaints(const std::vector<JsonText>& texts, JsonDocument kind) {
  std::vector<Kept> documents;
  for (const JsonText& text : texts) documents.push_back({text, kind});
  std::string reason;
  std::optional<std::vector<std::string>> complaints = Validate(documents, reason);
  EXPECT_TRUE(complaints) << reason;
  return complaints.value_or(std::vector<std::string>(texts.size()));
}

void CheckAgainstSchemaAtExit(JsonText text, JsonDocument kind) {
  AtExit().Keep({std::move(text), kind});
}

std::optional<JsonDocument> JsonDocumentOf(const std::vector<std::string>& arguments) {
  bool json = false;
  std::optional<JsonDocument> kind = JsonDocument::Run;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--format=json" ||
        (argument == "--format" && i + 1 < arguments.size() && arguments[i + 1] == "json")) {
      json = true;
    }
    if (argument == "--fleet") kind = JsonDocument::Fleet;
    if (argument == "--compare") kind = JsonDocument::Comparison;
    // They write no JSON document.
    if (argument == "--verify" || argument == "--soak" || argument == "--dump") kind.reset();
  }
  if (!json) return std::nullopt;
  return kind;
}

}  // namespace quibex::batch
