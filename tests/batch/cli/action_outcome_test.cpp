// Protects how an action's outcome ends the program: the precedence of the
// exit codes when several things happened at once, and the one order of
// the lines on standard error.
#include "batch/cli/action_outcome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quibex::batch {
namespace {

// Builds ActionOutcome values by hand and checks the two things made from them: the exit code and
// the text on standard error. ExitCodeOf takes the outcome together with whether the outputs were
// committed, while TellBeforeOutput and TellAfterOutput write their lines into string streams on
// either side of the output. A true result from TellBeforeOutput means the telling ends there.
// Gate supplies a gate result with a fixed allowance, so that only pass or fail varies.
GateOutcome Gate(bool failed) {
  GateOutcome gate;
  gate.allowed_pct = 5;
  gate.failed = failed;
  return gate;
}

TEST(ActionOutcomeTest, TheFirstThingThatHappenedInThePrecedenceGivesTheExitCode) {
  struct Case {
    const char* what;
    ActionOutcome outcome;
    OutputsCommitted committed;
    int expected;
  };
  // Starts from a default outcome, so a row sets only the fields it is about and everything else
  // counts as not having happened.
  const auto with = [](auto change) {
    ActionOutcome outcome;
    change(outcome);
    return outcome;
  };
  const auto written = OutputsCommitted::Written;
  const auto failed = OutputsCommitted::Failed;
  const Case cases[] = {
      {"nothing happened", {}, written, kExitSuccess},
      {"a gate that passed", with([](ActionOutcome& o) { o.gate = Gate(false); }), written,
       kExitSuccess},
      {"a gate that failed", with([](ActionOutcome& o) { o.gate = Gate(true); }), written,
       kExitSlower},
      {"outside the fleet", with([](ActionOutcome& o) { o.outside_fleet = true; }), written,
       kExitOutsideFleet},
      {"differences outweigh a failed gate", with([](ActionOutcome& o) {
         o.differences = true;
         o.gate = Gate(true);
       }),
       written, kExitDifferences},
      {"a lost output outweighs differences and the gate", with([](ActionOutcome& o) {
         o.differences = true;
         o.gate = Gate(true);
       }),
       failed, kExitUsage},
      {"a soak stopped after its output, with divergences", with([](ActionOutcome& o) {
         o.differences = true;
         o.failed_after_output = "stopped";
       }),
       written, kExitUsage},
      {"a baseline that cannot be compared after the output",
       with([](ActionOutcome& o) { o.failed_after_output = "--against a.json: other tests"; }),
       written, kExitUsage},
      {"refused figures", with([](ActionOutcome& o) { o.refusals = {"FMUL: no passes"}; }), written,
       kExitDifferences},
      {"refused figures outweigh what else was found", with([](ActionOutcome& o) {
         // Differences and refusals share an exit code, so the lost output tells them apart: with
         // differences it gives kExitUsage, with refusals the code stays kExitDifferences.
         o.refusals = {"FMUL: no passes"};
         o.outside_fleet = true;
         o.failed_after_output = "late";
       }),
       failed, kExitDifferences},
      {"an error before the output outweighs everything", with([](ActionOutcome& o) {
         o.error = "--pin 99: no such processor";
         o.refusals = {"FMUL: no passes"};
         o.differences = true;
       }),
       failed, kExitUsage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(c.outcome, c.committed), c.expected) << c.what;
  }
}

// The expected text below counts on the warning being printed, so a warning that is not shown
// fails here, nearer the cause. EXPECT is needed because ASSERT cannot be used in a function that
// returns a value.
RunWarning ShownWarning(std::string text) {
  RunWarning warning = QuotaUnreadableWarning(std::move(text));
  EXPECT_TRUE(warning.Shown());
  return warning;
}

TEST(ActionOutcomeTest, StandardErrorTellsEachKindOfLineInItsPlace) {
  ActionOutcome outcome;
  outcome.notices = {"notice"};
  outcome.warnings = {ShownWarning("warning")};
  // The table brings its own line end and is printed without the program's prefix, unlike the
  // lines around it.
  outcome.against_table = "table line\n";
  outcome.notes = {"note one", "note two"};
  // A gate that passed still gets its summary line.
  outcome.gate = Gate(false);
  outcome.failed_after_output = "last";
  std::ostringstream before;
  EXPECT_FALSE(TellBeforeOutput(before, outcome));
  EXPECT_EQ(before.str(),
            "quibex-bench: notice\n"
            "quibex-bench: warning\n"
            "table line\n");
  std::ostringstream after;
  TellAfterOutput(after, outcome, std::string("not recorded"));
  // Taken from GateSummary, so this test fixes the line's place among the others and not its
  // wording.
  const std::string gate_line = "quibex-bench: " + GateSummary(*outcome.gate) + "\n";
  EXPECT_EQ(after.str(),
            "quibex-bench: note one\n"
            "quibex-bench: note two\n"
            "quibex-bench: not recorded\n" +
                gate_line + "quibex-bench: last\n");
}

TEST(ActionOutcomeTest, AnErrorOrRefusalsEndTheTellingBeforeTheOutput) {
  ActionOutcome refused;
  refused.notices = {"--fleet: skipped a.json: not a report"};
  refused.refusals = {"FMUL: no passes", "FADD: no passes"};
  // Notes belong to the telling after the output, so this text must not appear in err.
  refused.notes = {"never told"};
  std::ostringstream err;
  EXPECT_TRUE(TellBeforeOutput(err, refused));
  EXPECT_EQ(err.str(),
            "quibex-bench: --fleet: skipped a.json: not a report\n"
            "quibex-bench: FMUL: no passes\n"
            "quibex-bench: FADD: no passes\n");

  // An error is told in place of the refusals.
  ActionOutcome failed = refused;
  // The copy keeps its notice and both refusals: the notice is still told, the refusals are not.
  failed.error = "--fleet: no report to compare";
  // Empties the stream, so that the next comparison sees only the next call's lines.
  err.str("");
  EXPECT_TRUE(TellBeforeOutput(err, failed));
  EXPECT_EQ(err.str(),
            "quibex-bench: --fleet: skipped a.json: not a report\n"
            "quibex-bench: --fleet: no report to compare\n");

  err.str("");
  // With nothing to tell, the stream stays empty and the output may follow.
  EXPECT_FALSE(TellBeforeOutput(err, ActionOutcome{}));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace quibex::batch
