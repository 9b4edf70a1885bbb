// The exit code's precedence and the order of standard error.
#include "batch/cli/action_outcome.h"

#include <array>
#include <string_view>

namespace quibex::batch {

namespace {

constexpr std::string_view kProgramName = "quibex-bench: ";

struct Ending {
  const ActionOutcome& outcome;
  OutputsCommitted committed;
};

// One row of the precedence: when it holds, and the code it gives.
struct ExitRow {
  bool (*holds)(const Ending&);
  int exit_code;
};

// clang-format off
// The first row that holds gives the exit code. An error before the output
// leaves nothing else to judge; figures that cannot stand are written
// nowhere; an output lost or an action cut short outweighs what the action
// found; differences outweigh a slower figure, since figures that compute
// wrongly are not worth gating.
constexpr std::array<ExitRow, 7> kExitPrecedence{{
    {[](const Ending& e) { return !e.outcome.error.empty(); },               kExitUsage},
    {[](const Ending& e) { return !e.outcome.refusals.empty(); },            kExitDifferences},
    {[](const Ending& e) { return e.committed == OutputsCommitted::Failed; }, kExitUsage},
    {[](const Ending& e) { return !e.outcome.failed_after_output.empty(); }, kExitUsage},
    {[](const Ending& e) { return e.outcome.differences; },                  kExitDifferences},
    {[](const Ending& e) { return e.outcome.outside_fleet; },                kExitOutsideFleet},
    {[](const Ending& e) { return e.outcome.gate && e.outcome.gate->failed; }, kExitSlower},
}};
// clang-format on

void TellLines(std::ostream& err, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) err << kProgramName << line << "\n";
}

}  // namespace

int ExitCodeOf(const ActionOutcome& outcome, OutputsCommitted committed) {
  const Ending ending{outcome, committed};
  for (const ExitRow& row : kExitPrecedence) {
    if (row.holds(ending)) return row.exit_code;
  }
  return kExitSuccess;
}

void TellBeforeWork(std::ostream& err, const std::optional<std::string>& none_yet) {
  if (none_yet) err << kProgramName << *none_yet << "\n";
}

bool TellBeforeOutput(std::ostream& err, const ActionOutcome& outcome) {
  TellLines(err, outcome.notices);
  // The warnings stand above the report on a terminal.
  TellLines(err, ShownWarningLines(outcome.warnings));
  err << outcome.against_table;
  if (!outcome.error.empty()) {
    err << kProgramName << outcome.error << "\n";
    return true;
  }
  TellLines(err, outcome.refusals);
  return !outcome.refusals.empty();
}

void TellAfterOutput(std::ostream& err, const ActionOutcome& outcome,
                     const std::optional<std::string>& not_recorded) {
  TellLines(err, outcome.notes);
  if (not_recorded) err << kProgramName << *not_recorded << "\n";
  if (outcome.gate) {
    TellLines(err, GateLines(*outcome.gate));
    err << kProgramName << GateSummary(*outcome.gate) << "\n";
  }
  if (!outcome.failed_after_output.empty()) {
    err << kProgramName << outcome.failed_after_output << "\n";
  }
}

}  // namespace quibex::batch
