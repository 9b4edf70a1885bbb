// What one action of quibex-bench did, as data: how it ended, what it asks
// to write, what it tells on standard error, and what it asks to record in
// the history. An action writes nothing itself; the program commits the
// outputs, prints the lines of standard error in the one order below, and
// takes its exit code from ExitCodeOf.
//
// Standard error, in this order (each line after the program's name but the
// table of --against, which is printed as it is):
//   before the work, once the checks have passed
//     0. what the checks found that does not stop the work: a baseline of
//        --against last or best that is not there yet, told before a run
//        of seconds begins, so that its caller may stop it
//   before the output is written
//     1. notices: the fleet's inputs skipped or missing
//     2. the run's warnings that are shown
//     3. the table of --against, for the formats that a program reads
//     4. the error, or else the refusals; either ends the action there
//   the output committed: the chart, then the output (a failed commit tells
//   its own line at that moment)
//   after the output is written
//     5. notes
//     6. the history's line when the run or comparison was not recorded
//     7. the gate's lines and its closing line, where it was judged
//     8. the line of an action that did not end as asked after its output
//        was made
#pragma once

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/history/history_store.h"
#include "batch/report/gate.h"
#include "batch/report/report.h"
#include "batch/report/run_warnings.h"

namespace quibex::batch {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDifferences = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSlower = 3;
// --fleet: a node lies outside the fleet, or computed wrongly.
inline constexpr int kExitOutsideFleet = 3;

struct ActionOutcome {
  // How it ended.
  // One line: the action failed before its output was made (a wrong value,
  // a machine that cannot take the run, input that failed, a request to
  // quit). Nothing is written and nothing recorded.
  std::string error;
  // A run whose figures cannot stand (a loop that did not do its passes, a
  // rate no x87 could reach): one line per test. Nothing is written.
  std::vector<std::string> refusals;
  // --verify or --soak found differences, a thread computed differently
  // from one thread alone, or --verify-first found a kernel that differs.
  bool differences = false;
  // --fleet: a node lies outside the fleet or computed wrongly.
  bool outside_fleet = false;
  // The gate of --fail-if-slower, where a comparison judged it.
  std::optional<GateOutcome> gate;
  // One line: the output is made and written, yet the action did not end
  // as asked (a baseline that the run's figures cannot be compared with, a
  // soak stopped by a request to quit).
  std::string failed_after_output;

  // What it asks to write: the text for standard output or --output, and
  // the chart's SVG document when one was asked for.
  std::string output;
  std::string chart;

  // What it tells on standard error, without the program's name.
  std::vector<std::string> notices;
  std::vector<RunWarning> warnings;
  // The table of --against with its own line ends, for the formats that a
  // program reads, whose files stay whole.
  std::string against_table;
  std::vector<std::string> notes;

  // What it asks to record in the history: a run's report with the
  // comparison it made, or a comparison alone.
  std::optional<BenchReport> report;
  // The run's report as JSON, laid out once, which the history stores.
  std::string report_json;
  std::optional<HistoryComparison> comparison;
};

// The outcome of what writes into a stream and reports an error in a
// string: the history's actions, --dump.
template <typename Write>
ActionOutcome OutcomeOfWriting(Write write) {
  ActionOutcome outcome;
  std::ostringstream out;
  write(out, outcome.error);
  outcome.output = std::move(out).str();
  return outcome;
}

// Whether the outputs an action asked to write were put in place.
enum class OutputsCommitted { Written, Failed };

// The exit code of an invocation whose action ended with the outcome: the
// first row of the table in action_outcome.cpp that holds. In words: 2 for
// an error before the output, else 1 for refused figures, else 2 for an
// output that could not be written or an action that did not end as asked
// after its output, else 1 for differences, else 3 for a node outside the
// fleet or a gate that failed, else 0.
int ExitCodeOf(const ActionOutcome& outcome,
               OutputsCommitted committed = OutputsCommitted::Written);

// Line 0 of the order above.
void TellBeforeWork(std::ostream& err, const std::optional<std::string>& none_yet);

// Lines 1 to 4 of the order above; true when the action ended there, with
// nothing to write.
bool TellBeforeOutput(std::ostream& err, const ActionOutcome& outcome);

// Lines 5 to 8; not_recorded is the history's line, if any.
void TellAfterOutput(std::ostream& err, const ActionOutcome& outcome,
                     const std::optional<std::string>& not_recorded);

}  // namespace quibex::batch
