// The ways a comparison is written, each the entry point of its format in
// the program's registry of formats: text of 80 columns (or --wide),
// GitHub-flavoured Markdown, JSON for programs (CI bots) and one
// self-contained HTML page. Each works from the one ComparedRuns and the
// gate judged over it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "batch/report/compared_runs.h"
#include "batch/report/gate.h"
#include "batch/report/report_writers.h"

namespace quibex::batch {

// One side of a comparison: its report, its name as the tables show it
// (a file's name escaped, or "id:12"), and a stored run's id.
struct ComparedSide {
  const BenchReport* report = nullptr;
  std::string name;
  std::optional<std::int64_t> history_id;
};

struct ComparisonDocument {
  const ComparedRuns* runs = nullptr;
  ComparedSide a;
  ComparedSide b;
  // The gate of --fail-if-slower, where it was asked.
  const GateOutcome* gate = nullptr;
  TableWidth width = TableWidth::Fit80;
};

void WriteComparisonText(std::ostream& out, const ComparisonDocument& document);
void WriteComparisonJson(std::ostream& out, const ComparisonDocument& document);
void WriteComparisonMarkdown(std::ostream& out, const ComparisonDocument& document);
void WriteComparisonHtml(std::ostream& out, const ComparisonDocument& document);

// The comparison as the JSON document that WriteComparisonJson writes, for
// a run's own JSON to hold the comparison of --against.
nlohmann::ordered_json ComparisonJson(const ComparisonDocument& document);

// The version of the comparison's JSON document.
inline constexpr int kComparisonJsonSchema = 1;

}  // namespace quibex::batch
