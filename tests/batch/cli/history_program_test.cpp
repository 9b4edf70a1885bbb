// Protects the history as quibex-bench uses it: every completed run and
// comparison recorded, --history, --history-show, --history-delete and
// --history-keep, --against and the gate
// of --fail-if-slower with their refusals before any measurement, a store
// that fails costing one warning line and never the run, parallel runs that
// all land, and tests that never record into their user's own history.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/bench_program.h"
#include "batch/cli/history_actions.h"
#include "batch/history/history_store.h"
#include "batch/text/json.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

// Nine repetitions of the CPU-Mix: blocks of one, enough samples for the U
// test; every kernel takes the clock's one interval.
std::vector<std::string> CpuRun(const std::string& store, std::vector<std::string> more = {}) {
  // The count is fixed at nine, so the length of the run does not depend on a time target, and the
  // named store keeps each test inside its scratch directory.
  std::vector<std::string> arguments = {"--run", "cpu", "--repetitions", "9", "--history-file",
                                        store};
  // Extra options go after the common ones. They can add to the run but not replace its --run,
  // because the parser refuses --run given twice.
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Reads the store without writing to it. An empty result means no rows or a failed read; the
// callers here compare with a count above zero, so either one fails their test.
std::vector<HistoryRun> StoredRuns(const std::string& store) {
  std::string error;
  std::optional<HistoryStore> opened = HistoryStore::Open(store, HistoryAccess::Read, error);
  EXPECT_TRUE(opened) << error;
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
  // above and the return keeps the empty optional from being dereferenced.
  if (!opened) return {};
  return opened->ListRuns(error).value_or(std::vector<HistoryRun>{});
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a refused run leaves: one line, exit 2, no reading of the clock, no
// output.
void ExpectRefusedBeforeAnyWork(const std::vector<std::string>& arguments,
                                const std::string& line) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench(arguments, clock);
  EXPECT_EQ(run.exit_code, 2) << line;
  EXPECT_EQ(run.err, "quibex-bench: " + line + "\n");
  EXPECT_EQ(clock.Readings(), 0) << line;
  EXPECT_TRUE(run.out.empty()) << line;
}

TEST(HistoryProgramTest, EveryRunIsRecordedListedAndShownAsItWrote) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  // This run writes JSON so that its exact output can be held against what --history-show gives
  // back for id:1. The second run writes the default sheet.
  const BenchRun first = RunBench(CpuRun(store, {"--format", "json"}), clock);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const BenchRun second = RunBench(CpuRun(store), clock);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(StoredRuns(store).size(), 2u);

  const BenchRun listed = RunBench({"--history", "--history-file", store}, clock);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Three lines are the header and one row for each of the two runs.
  ASSERT_EQ(LineCount(listed.out), 3u) << listed.out;
  EXPECT_TRUE(listed.out.starts_with("id  time (UTC)")) << listed.out;
  // The line count asserted above guarantees a newline here. Without one, npos + 1 would wrap to 0
  // and the header would be checked instead of the first row.
  const std::size_t second_line = listed.out.find('\n') + 1;
  // The id is right-aligned under the two characters of "id", so run 2 starts with a space. Its
  // place in the first row shows the order.
  EXPECT_TRUE(listed.out.substr(second_line).starts_with(" 2  ")) << "newest first";
  EXPECT_NE(listed.out.find("  cpu        1   "), std::string::npos) << listed.out;

  const BenchRun markdown = RunBench({"--history", "--history-file", store, "--format", "markdown"},
                                     clock);
  EXPECT_TRUE(markdown.out.starts_with("| id | time (UTC) |")) << markdown.out;
  // Markdown needs a separator row under the header, hence one line more than the text table:
  // header, separator and two runs.
  EXPECT_EQ(LineCount(markdown.out), 4u);

  // The JSON as the run wrote it, and the other forms from its samples.
  const BenchRun shown =
      RunBench({"--history-show", "id:1", "--history-file", store, "--format", "json"}, clock);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  // The whole text is compared, so a report rebuilt with another key order or spacing would fail
  // even if its values were equal.
  EXPECT_EQ(shown.out, first.out);
  // A bare number names a recorded run here, as id:2 would. --against differs: it takes a bare 12
  // as a file name, as one of its refusals shows.
  const BenchRun sheet = RunBench({"--history-show", "2", "--history-file", store}, clock);
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  EXPECT_NE(sheet.out.find("CPU-Mix"), std::string::npos);
  EXPECT_EQ(StoredRuns(store).size(), 2u) << "showing records nothing";
}

// A row changed behind the program's back is read as a file would be, in
// every form: refused in the same one line, nothing on standard output or
// in the output's file, no escape sequence on the terminal.
TEST(HistoryProgramTest, AStoredReportIsCheckedAsAFileIsInEveryForm) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
  struct Case {
    std::string what;
    std::string value;  // SQL
    std::string reason;
  };
  const Case cases[] = {
      {"escape sequences", "CAST(X'1b5d303b6f776e6564071b5b324a' AS TEXT)", "not valid JSON"},
      {"a raw escape in a string",
       "'{\"schema\": 1, \"program\": \"' || CAST(X'1b5b324a' AS TEXT) || '\"}'", "not valid JSON"},
      {"a row beyond the size cap", "replace(hex(zeroblob(17000000)), '0', ' ')",
       "larger than 32 MiB, not a quibex-bench result"},
      {"valid JSON of no report", "'{\"schema\": 1}'", ""},
  };
  const std::string output = scratch.Path() + "/shown.json";
  for (const Case& c : cases) {
    ASSERT_EQ(
        std::system(("sqlite3 " + store + " \"UPDATE runs SET report = " + c.value + "\"").c_str()),
        0)
        << c.what;
    for (const char* format : {"json", "sheet", "csv", "markdown", "prometheus"}) {
      const BenchRun shown = RunBench({"--history-show", "id:1", "--history-file", store,
                                       "--format", format, "--output", output},
                                      clock);
      EXPECT_EQ(shown.exit_code, 2) << c.what << ", " << format;
      EXPECT_TRUE(
          shown.err.starts_with("quibex-bench: --history-show id:1: the stored report is "
                                "not valid: " +
                                c.reason))
          << c.what << ", " << format << ": " << shown.err;
      EXPECT_TRUE(IsOneErrorLine(shown.err)) << shown.err;
      EXPECT_EQ(shown.err.find('\x1b'), std::string::npos) << c.what;
      EXPECT_FALSE(std::filesystem::exists(output)) << c.what << ", " << format;
    }
  }
}

// A stop during the reading of a stored run is told as the stop, not as a
// fault of the run the history keeps; a stop that never comes shows it.
TEST(HistoryProgramTest, AStopWhileAStoredRunIsReadIsNoFaultOfTheRun) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
  const HistoryUse use{store, "", StorePlace::Named, Recording::Off};
  for (const bool stopped : {false, true}) {
    const StopSource stop([stopped] { return stopped; }, -1);
    std::ostringstream out;
    std::string error;
    const bool shown =
        ShowHistoryRun(use, 1, OutputFormat::Sheet, BoxCharset::Utf8, TableWidth::Fit80, stop, out,
                       error);
    EXPECT_EQ(shown, !stopped) << error;
    EXPECT_EQ(error, stopped ? "stopped by a request to quit; nothing written" : "");
    EXPECT_EQ(out.str().empty(), stopped);
  }
}

// The run's facts, read from the fixture machine at the fixture's time, in
// its report and in the row the history keeps of it.
TEST(HistoryProgramTest, ARunsFactsAreInItsReportAndItsRow) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  const std::vector<std::string> arguments = CpuRun(store, {"--format", "json"});
  const BenchRun run = RunBench(arguments, clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["run_details"]["time_utc"], "2025-06-01T12:00:00Z");
  EXPECT_EQ(report["run_details"]["arguments"], arguments);
  EXPECT_EQ(report["run_details"]["build"]["tag"], "V3.11-0001");
  const nlohmann::json& machine = report["machine"];
  EXPECT_EQ(machine["host"], "fixture-host");
  EXPECT_EQ(machine["microcode"], "0xa0011d1");
  EXPECT_EQ(machine["hypervisor"], true);
  EXPECT_EQ(machine["hypervisor_type"], "KVM");
  EXPECT_EQ(machine["governor"], "performance");
  EXPECT_EQ(machine["boost"], false);
  EXPECT_EQ(machine["memory_bytes"], 65843232LL * 1024);
  const std::vector<HistoryRun> rows = StoredRuns(store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].facts.time_utc, "2025-06-01T12:00:00Z");
  EXPECT_EQ(rows[0].facts.host, "fixture-host");
  // The sheet of the stored run names them from the stored report.
  const BenchRun sheet = RunBench({"--history-show", "1", "--history-file", store}, clock);
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  for (const char* line : {"\ntime:       2025-06-01T12:00:00Z\n", "\nhost:       fixture-host\n",
                           "\nhypervisor: KVM\n", "\nboost:      off\n", "\nmemory:     62.8 GiB\n",
                           "\ncommand:    quibex-bench --run cpu --repetitions 9 --history-file"}) {
    EXPECT_NE(sheet.out.find(line), std::string::npos) << line << "\n" << sheet.out;
  }
}

TEST(HistoryProgramTest, NoHistoryRecordsNothing) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  // Both options are given: --no-history wins over the store that --history-file names.
  const BenchRun run = RunBench(CpuRun(store, {"--no-history"}), clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // A missing file says more than an empty list would: the store was not even created.
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST(HistoryProgramTest, AgainstComparesAfterTheRunAndTheGateFailsOnlyWhenSignificant) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock fast({1000000});
  ASSERT_EQ(RunBench(CpuRun(store), fast).exit_code, 0);
  // Twice as long: significantly slower in every test and the score.
  ScriptedBenchClock slow({2000000});
  const BenchRun slower = RunBench(CpuRun(store, {"--against", "id:1", "--fail-if-slower", "5"}), slow);
  EXPECT_EQ(slower.exit_code, 3) << slower.err;
  EXPECT_NE(slower.out.find("this run (B) against id:1 (A):"), std::string::npos) << slower.out;
  EXPECT_NE(slower.err.find("quibex-bench: gate: Int16Ops: 0.500 × the baseline's rate (takes "
                            "2.000 × its time), beyond the allowed 1.050 × the baseline's time "
                            "(--fail-if-slower 5), and significant"),
            std::string::npos)
      << slower.err;
  EXPECT_NE(slower.err.find("quibex-bench: gate: the score (CPU-Mix): 0.500 × the baseline's rate"),
            std::string::npos);
  EXPECT_NE(slower.err.find("quibex-bench: gate: failed"), std::string::npos);

  // The machine's formats keep their file whole: the table goes to
  // standard error. The last run is the slow one, which this run equals.
  const BenchRun json =
      RunBench(CpuRun(store, {"--against", "last", "--fail-if-slower", "5", "--format", "json"}),
               slow);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
  EXPECT_NE(json.err.find("this run (B) against id:2 (A):"), std::string::npos) << json.err;
  // The run's JSON holds the comparison as --compare --format json writes it.
  const nlohmann::json against = nlohmann::json::parse(json.out);
  ASSERT_TRUE(against.contains("comparison")) << json.out;
  ExpectMatchesSchema(against["comparison"].dump(), "quibex-comparison.schema.json");
  EXPECT_EQ(against["comparison"]["a"]["history_id"], 2);
  EXPECT_EQ(against["comparison"]["b"]["name"], "this run");
  EXPECT_EQ(against["comparison"]["gate"]["failed"], false);
  EXPECT_EQ(against["comparison"]["parts"][0]["tests"][0]["ratio"], 1.0);
  // A report that holds its comparison still reads as a report.
  const std::string written = scratch.Path() + "/against.json";
  WriteFileText(written, json.out);
  const BenchRun reread = RunBench({"--compare", written, written, "--no-history"}, slow);
  EXPECT_EQ(reread.exit_code, 0) << reread.err;
  EXPECT_NE(json.err.find("quibex-bench: gate: passed"), std::string::npos);
  // Against the best: the fast one.
  const BenchRun best = RunBench(CpuRun(store, {"--against", "best"}), slow);
  EXPECT_EQ(best.exit_code, 0) << "without a gate a slower run is no failure";
  EXPECT_NE(best.out.find("against id:1 (A)"), std::string::npos);

  std::string error;
  std::optional<HistoryStore> opened = HistoryStore::Open(store, HistoryAccess::Read, error);
  ASSERT_TRUE(opened) << error;
  const std::vector<HistoryComparison> comparisons = *opened->ListComparisons(error);
  ASSERT_EQ(comparisons.size(), 3u);
  EXPECT_EQ(comparisons[0].baseline_run, 1);
  EXPECT_EQ(comparisons[0].candidate_run, 2);
  EXPECT_EQ(comparisons[0].gate, "failed");
  EXPECT_EQ(comparisons[0].figures.front().verdict, "significant");
  EXPECT_EQ(comparisons[1].gate, "passed");
  EXPECT_TRUE(comparisons[2].gate.empty());
}

// A run lays its report's JSON out once: the history stores that document,
// which a run in JSON writes as it is and a run with --against writes with
// its comparison as the last member; in every format the stored document is
// the report's JSON.
TEST(HistoryProgramTest, TheStoredDocumentIsTheJsonTheRunWrote) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  struct Case {
    std::vector<std::string> more;
    bool with_comparison;
  };
  const Case cases[] = {
      {{"--format", "json"}, false},
      {{"--format", "json", "--against", "id:1"}, true},
      {{"--format", "csv", "--against", "id:1"}, false},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    const BenchRun run = RunBench(CpuRun(store, c.more), clock);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ++id;
    const BenchRun shown = RunBench(
        {"--history-show", std::to_string(id), "--history-file", store, "--format", "json"}, clock);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    nlohmann::ordered_json stored = nlohmann::ordered_json::parse(shown.out);
    // The report's document as the writer lays it out, with no comparison.
    EXPECT_FALSE(stored.contains("comparison")) << id;
    std::ostringstream relaid;
    WriteJsonDocument(relaid, stored);
    EXPECT_EQ(relaid.str(), shown.out) << id;
    if (c.more[1] != "json") continue;
    if (!c.with_comparison) {
      EXPECT_EQ(shown.out, run.out) << id;
      continue;
    }
    nlohmann::ordered_json written = nlohmann::ordered_json::parse(run.out);
    ASSERT_TRUE(written.contains("comparison")) << run.out;
    stored["comparison"] = written["comparison"];
    std::ostringstream whole;
    WriteJsonDocument(whole, stored);
    EXPECT_EQ(whole.str(), run.out) << id;
  }
}

// Each is refused in one line before anything is measured: the clock is
// never read.
TEST(HistoryProgramTest, ABaselineThatCannotStandIsRefusedBeforeTheRun) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  {
    ScriptedBenchClock clock({1000000});
    ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
  }
  nlohmann::json other = nlohmann::json::parse(ReadFileText(Fixture("cpu_a.json")));
  other["machine"]["cpu"] = "Another CPU";
  WriteFileText(scratch.Path() + "/other.json", other.dump());
  // A report that says its host: of this machine's processor, on another host.
  nlohmann::json elsewhere = nlohmann::json::parse(ReadFileText(Fixture("cpu_a.json")));
  elsewhere["machine"]["cpu"] = "Fixture Processor 3000";
  elsewhere["machine"]["host"] = "bench-02";
  WriteFileText(scratch.Path() + "/elsewhere.json", elsewhere.dump());
  WriteFileText(scratch.Path() + "/text.json", "hello");
  const std::string empty = scratch.Path() + "/empty.sqlite";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {CpuRun(store, {"--against", "id:99"}),
       "--against id:99: the history " + store + " holds no such run"},
      {CpuRun(empty, {"--against", "last", "--require-baseline"}),
       "--against last: the history " + empty +
           " holds no cpu run of one thread on this machine yet"},
      {CpuRun(store, {"--against", scratch.Path() + "/text.json"}),
       "--against " + scratch.Path() + "/text.json: not valid JSON"},
      {{"--run", "fpu", "--history-file", store, "--against", Fixture("fpu_c.json"), "--threads",
        "2"},
       "--against " + Fixture("fpu_c.json") +
           " is a run of one thread, and this one of --threads 2"},
      {CpuRun(store, {"--against", Fixture("fpu_c.json")}),
       "--against " + Fixture("fpu_c.json") + " is a fpu run, and this is a cpu run"},
      {CpuRun(store, {"--against", scratch.Path() + "/other.json"}),
       "--against " + scratch.Path() +
           "/other.json ran on another processor (Another CPU, here "
           "Fixture Processor 3000)"},
      {CpuRun(store, {"--against", scratch.Path() + "/elsewhere.json"}),
       "--against " + scratch.Path() +
           "/elsewhere.json ran on another host (bench-02, here "
           "fixture-host)"},
      {CpuRun(store, {"--against", "12"}),
       "--against 12: cannot read it: No such file or directory (a recorded run is named id:12)"},
  };
  for (const Case& c : cases) {
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench(c.arguments, clock);
    EXPECT_EQ(run.exit_code, 2) << c.err;
    EXPECT_TRUE(run.err.starts_with("quibex-bench: " + c.err)) << run.err;
    EXPECT_TRUE(IsOneErrorLine(run.err)) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(clock.Readings(), 0) << c.err;
  }
  EXPECT_EQ(StoredRuns(store).size(), 1u);
}

// A CI job that only ever runs "--against best --fail-if-slower 5" must
// record its first run: told in one line that there is nothing to compare
// with yet, it runs, records and passes; the next run is compared with it.
// --require-baseline refuses instead, before the run.
TEST(HistoryProgramTest, AFirstRunAgainstLastOrBestRunsAndIsRecorded) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  for (const char* choice : {"best", "last"}) {
    const std::string fresh = scratch.Path() + "/" + choice + ".sqlite";
    ScriptedBenchClock clock({1000000});
    const BenchRun first =
        RunBench(CpuRun(fresh, {"--against", choice, "--fail-if-slower", "5"}), clock);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    const std::string line = "quibex-bench: --against " + std::string(choice) + ": the history " +
                             fresh +
                             " holds no cpu run of one thread on this machine yet: nothing to "
                             "compare this run with or to gate\n";
    // The line, and beside it only the warnings of so short a run.
    EXPECT_TRUE(first.err.starts_with(line)) << first.err;
    EXPECT_EQ(first.err.find("against", line.size()), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("gate", line.size()), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("CPU-Mix"), std::string::npos);
    EXPECT_EQ(StoredRuns(fresh).size(), 1u) << choice;
    const BenchRun second =
        RunBench(CpuRun(fresh, {"--against", choice, "--fail-if-slower", "5"}), clock);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out.find("this run (B) against id:1 (A):"), std::string::npos) << choice;
    EXPECT_NE(second.err.find("quibex-bench: gate: passed"), std::string::npos) << second.err;
  }
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } refused[] = {
      {CpuRun(store, {"--against", "best", "--require-baseline"}),
       "--against best: the history " + store +
           " holds no cpu run of one thread on this machine yet"},
      {CpuRun(store, {"--against", "id:1", "--require-baseline"}),
       "--require-baseline applies only to a run with --against last or best"},
  };
  for (const auto& c : refused) ExpectRefusedBeforeAnyWork(c.arguments, c.line);
  EXPECT_FALSE(std::filesystem::exists(store));
}

// The line that there is nothing to compare with yet is told before the run
// begins, so that on a terminal it stands above the progress of a run of
// seconds, whose caller may still stop it.
TEST(HistoryProgramTest, OnATerminalNothingToCompareIsToldBeforeTheRun) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  const BenchRun run =
      RunBench(CpuRun(store, {"--against", "last"}), clock, "", ErrorStream::Terminal);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string line = "quibex-bench: --against last: the history " + store +
                           " holds no cpu run of one thread on this machine yet: nothing to "
                           "compare this run with\n";
  const std::size_t told = run.err.find(line);
  ASSERT_NE(told, std::string::npos) << run.err;
  const std::size_t progress = run.err.find("\rquibex-bench: warm-up");
  ASSERT_NE(progress, std::string::npos) << run.err;
  EXPECT_EQ(told, 0u) << "before the run's progress:\n" << run.err;
  EXPECT_GT(progress, told);
}

// A run reads the machine's facts once, with --against as without: the
// baseline's check and the report take the same reading.
TEST(HistoryProgramTest, ARunReadsTheMachinesFactsOnce) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  int readings = 0;
  MachineRoots roots = FixtureMachineRoots();
  roots.hypervisor_signature = [&readings, signature = roots.hypervisor_signature] {
    ++readings;
    return signature();
  };
  for (const std::vector<std::string>& arguments :
       {CpuRun(store), CpuRun(store, {"--against", "id:1"}),
        CpuRun(store, {"--against", "last"})}) {
    readings = 0;
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench(arguments, clock, "", ErrorStream::NotTerminal, {}, roots);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(readings, 1) << arguments.back();
  }
  EXPECT_EQ(StoredRuns(store).size(), 3u);
}

// "-0" allows nothing and says so as 0.
TEST(HistoryProgramTest, AnAllowanceOfMinusZeroIsZero) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--compare", Fixture("cpu_a.json"), Fixture("cpu_a.json"),
                                 "--no-history", "--fail-if-slower", "-0"},
                                clock);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("-0"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("quibex-bench: gate: passed"), std::string::npos) << run.err;
}

TEST(HistoryProgramTest, CompareTakesRecordedRunsAndGates) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock fast({1000000});
  ScriptedBenchClock slow({1500000});
  ASSERT_EQ(RunBench(CpuRun(store), fast).exit_code, 0);
  ASSERT_EQ(RunBench(CpuRun(store), slow).exit_code, 0);
  const BenchRun ids =
      RunBench({"--compare", "id:1", "id:2", "--history-file", store, "--format", "markdown"},
               fast);
  ASSERT_EQ(ids.exit_code, 0) << ids.err;
  EXPECT_TRUE(ids.out.starts_with("### Quibex CPU-Mix: B against A\n")) << ids.out;

  struct Case {
    std::string a;
    std::string b;
    int exit_code;
    std::string line;
  };
  const Case cases[] = {
      // Int16Ops is significantly slower in B.
      {"cpu_b.json", "cpu_a.json", 3,
       "quibex-bench: gate: Int16Ops: 0.909 × the baseline's rate (takes 1.101 × its time), "
       "beyond the allowed 1.050 × the baseline's time (--fail-if-slower 5), and significant "
       "(p = 0.0002); it fails the gate\n"},
      // Slower beyond the allowance, but the machines changed speed.
      {"schema2_cpu_a.json", "schema2_cpu_b.json", 0,
       "quibex-bench: gate: Int32Ops: 0.921 × the baseline's rate (takes 1.086 × its time), "
       "beyond the allowed 1.050 × the baseline's time (--fail-if-slower 5), but cannot tell: "
       "both machines changed speed, by up to 24.7%; it does not fail the gate\n"},
  };
  for (const Case& c : cases) {
    const BenchRun run = RunBench({"--compare", Fixture(c.a), Fixture(c.b), "--fail-if-slower",
                                   "5", "--history-file", store},
                                  fast);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    // As JSON for a program: the same verdicts and gate, the same exit code.
    const BenchRun json = RunBench({"--compare", Fixture(c.a), Fixture(c.b), "--fail-if-slower",
                                    "5", "--format", "json", "--no-history"},
                                   fast);
    EXPECT_EQ(json.exit_code, c.exit_code) << json.err;
    ExpectMatchesSchema(json.out, "quibex-comparison.schema.json");
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["gate"]["failed"], c.exit_code == 3);
    EXPECT_EQ(document["gate"]["allowed_time_ratio"], 1.05);
  }
  std::string error;
  std::optional<HistoryStore> opened = HistoryStore::Open(store, HistoryAccess::Read, error);
  const std::vector<HistoryComparison> comparisons = *opened->ListComparisons(error);
  ASSERT_EQ(comparisons.size(), 3u);
  EXPECT_EQ(comparisons[0].baseline_run, 1);
  EXPECT_EQ(comparisons[0].candidate_run, 2);
  EXPECT_EQ(comparisons[1].baseline_file, Fixture("cpu_b.json"));
  EXPECT_EQ(comparisons[1].gate, "failed");
  EXPECT_EQ(comparisons[2].gate, "passed");

  const BenchRun missing = RunBench({"--compare", "id:1", "id:7", "--history-file", store}, fast);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "quibex-bench: id:7: the history " + store + " holds no such run\n");
}

// --history-delete and --history-keep: what went, in one line; a wrong
// count or an id that is not there is one line and exit 2, and deletes
// nothing.
TEST(HistoryProgramTest, RunsAreDeletedByIdOrKeptByKind) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  for (int i = 0; i < 4; ++i) ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
  ASSERT_EQ(
      RunBench({"--run", "fpu", "--repetitions", "2", "--history-file", store}, clock).exit_code,
      0);
  const auto ids = [&store] {
    std::vector<std::int64_t> stored;
    for (const HistoryRun& run : StoredRuns(store)) stored.insert(stored.begin(), run.id);
    return stored;
  };
  ASSERT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

  struct Refusal {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Refusal refusals[] = {
      {{"--history-keep", "0"},
       "quibex-bench: --history-keep: 0 is out of range (1 or more runs)\n"},
      {{"--history-keep", "-3"},
       "quibex-bench: --history-keep: -3 is out of range (1 or more runs)\n"},
      {{"--history-keep", "three"},
       "quibex-bench: --history-keep: 'three' is not a whole number\n"},
      {{"--history-keep", "2.5"}, "quibex-bench: --history-keep: '2.5' is not a whole number\n"},
      {{"--history-keep"},
       "quibex-bench: --history-keep needs a value: how many of the latest runs of each kind to "
       "keep\n"},
      {{"--history-delete", "id:2", "id:9"},
       "quibex-bench: --history-delete: the history " + store +
           " holds no run id:9; nothing was deleted\n"},
      {{"--history-delete", "id:0"},
       "quibex-bench: --history-delete: 'id:0' is not the id of a recorded run\n"},
      {{"--history-delete", "id:2", "x.json"},
       "quibex-bench: --history-delete: 'x.json' is not the id of a recorded run\n"},
      {{"--history-delete", "id:2", "--history-keep", "1"},
       "quibex-bench: --history-delete and --history-keep exclude each other\n"},
      {{"--history-keep", "1", "--no-history"},
       "quibex-bench: --no-history applies only to a benchmark run or --compare, not to "
       "--history-keep\n"},
  };
  for (const Refusal& c : refusals) {
    std::vector<std::string> arguments = {"--history-file", store};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const BenchRun run = RunBench(arguments, clock);
    EXPECT_EQ(run.exit_code, 2) << c.arguments[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 4, 5})) << "nothing deleted";
  }

  const BenchRun deleted =
      RunBench({"--history-delete", "id:2", "3", "--history-file", store}, clock);
  ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "deleted 2 of 5 runs: id:2-3\n");
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 4, 5}));

  const BenchRun kept = RunBench({"--history-keep", "1", "--history-file", store}, clock);
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "kept the latest 1 of each run, threads and host: deleted 1 of 3 runs: id:1\n");
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{4, 5}));
  const BenchRun again = RunBench({"--history-keep=1", "--history-file", store}, clock);
  EXPECT_EQ(again.out, "kept the latest 1 of each run, threads and host: deleted none of 2 runs\n");

  // A store that is not there holds no run, and is not made.
  const std::string none = scratch.Path() + "/none.sqlite";
  const BenchRun absent = RunBench({"--history-delete", "id:1", "--history-file", none}, clock);
  EXPECT_EQ(absent.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(none));
  const BenchRun absent_keep = RunBench({"--history-keep", "3", "--history-file", none}, clock);
  EXPECT_EQ(absent_keep.exit_code, 0) << absent_keep.err;
  EXPECT_EQ(absent_keep.out,
            "kept the latest 3 of each run, threads and host: deleted none of 0 runs\n");
  EXPECT_FALSE(std::filesystem::exists(none));
}

// What a child writes back: the exit code, then standard error.
std::string RunInChildAsNobody(const std::vector<std::string>& arguments) {
  // The privileges are dropped in a child, so the test process keeps its own for the tests that
  // follow.
  const testing::ChildResult child = testing::RunInChild([&arguments] {
    testing::DropRootPrivileges();
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench(arguments, clock);
    // The results come back as text: "0 1" is exit code 0 and CPU-Mix found in the output. The
    // flush sends it on before the child ends.
    std::cout << run.exit_code << " " << (run.out.find("CPU-Mix") != std::string::npos) << "\n"
              << run.err << std::flush;
  });
  return child.standard_output;
}

TEST(HistoryProgramTest, AStoreThatFailsCostsOneWarningLineAndNeverTheRun) {
  TemporaryDirectory scratch;
  const std::string good = scratch.Path() + "/good.sqlite";
  ScriptedBenchClock clock({1000000});
  for (int i = 0; i < 4; ++i) ASSERT_EQ(RunBench(CpuRun(good), clock).exit_code, 0);
  const std::string text = ReadFileText(good);
  const std::string truncated = scratch.Path() + "/truncated.sqlite";
  WriteFileText(truncated, text.substr(0, text.size() / 2));
  const std::string garbage = scratch.Path() + "/garbage.sqlite";
  WriteFileText(garbage, std::string(8192, 'g'));
  for (const std::string& store : {truncated, garbage}) {
    const BenchRun run = RunBench(CpuRun(store), clock);
    EXPECT_EQ(run.exit_code, 0) << store;
    EXPECT_NE(run.out.find("CPU-Mix"), std::string::npos) << "the output is written";
    const std::string warning = "quibex-bench: warning: the history was not updated: " + store + ": ";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("history", run.err.find(warning) + warning.size()), std::string::npos)
        << "one line: " << run.err;
  }
  // A store its user may not write: root writes anything, so the run gives
  // up root first.
  ::chmod(scratch.Path().c_str(), 0755);
  const std::string reply = RunInChildAsNobody(CpuRun(good));
  EXPECT_TRUE(reply.starts_with("0 1\n")) << reply;
  EXPECT_NE(reply.find("quibex-bench: warning: the history was not updated: " + good + ": "),
            std::string::npos)
      << reply;
  EXPECT_EQ(StoredRuns(good).size(), 4u);
}

// A store is a file kept in place: what is not a regular file is refused
// as a store, and beside it where SQLite keeps its journals, before any work
// and whatever the invocation does with the store. Nothing is made, not even
// a journal beside the machine's /dev/null.
TEST(HistoryProgramTest, AStoreThatIsNoRegularFileIsRefusedBeforeAnyWork) {
  TemporaryDirectory scratch;
  const std::string& root = scratch.Path();
  std::filesystem::create_directory(root + "/folder.sqlite");
  ASSERT_EQ(::mkfifo((root + "/fifo.sqlite").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (root + "/null.sqlite").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/journal.sqlite-journal").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(root.c_str(), (root + "/wal.sqlite-wal").c_str()), 0);
  const std::vector<std::string> before = scratch.Entries();
  const bool null_journal_before = std::filesystem::exists("/dev/null-journal");
  const std::string kind = "; the history is kept only in a regular file";
  struct Case {
    std::string store;
    std::string refusal;
  };
  const Case cases[] = {
      {root + "/folder.sqlite", "is a directory" + kind},
      {root + "/fifo.sqlite", "is a FIFO" + kind},
      {"/dev/null", "is a character device" + kind},
      {root + "/null.sqlite", "is a character device" + kind},
      {root + "/journal.sqlite", root + "/journal.sqlite-journal is a FIFO" + kind},
      {root + "/wal.sqlite", root + "/wal.sqlite-wal is a symbolic link" + kind},
  };
  for (const Case& c : cases) {
    const std::string line = "--history-file " + c.store + ": " + c.refusal;
    ExpectRefusedBeforeAnyWork(CpuRun(c.store), line);
    ExpectRefusedBeforeAnyWork({"--history", "--history-file", c.store}, line);
    ExpectRefusedBeforeAnyWork(
        {"--run", "cpu", "--no-history", "--history-file", c.store, "--against", "last"}, line);
  }
  EXPECT_EQ(scratch.Entries(), before);
  if (!null_journal_before) {
    EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
  }
}

// A database of another program, or of a later quibex-bench, under the
// store's name is refused by name before the run, and left as it was; a
// history whose name a URI would read otherwise is still found.
TEST(HistoryProgramTest, AStoreOfAnotherKindIsRefusedBeforeTheRun) {
  TemporaryDirectory scratch;
  const std::string foreign = scratch.Path() + "/notes.sqlite";
  const std::string later = scratch.Path() + "/later.sqlite";
  ASSERT_EQ(std::system(("sqlite3 " + foreign +
                         " 'PRAGMA journal_mode = WAL; CREATE TABLE notes (text)' >/dev/null && "
                         "sqlite3 " +
                         later + " 'PRAGMA user_version = 7'")
                            .c_str()),
            0);
  const std::string foreign_bytes = ReadFileText(foreign);
  const std::vector<std::string> before = scratch.Entries();
  ExpectRefusedBeforeAnyWork(CpuRun(foreign),
                             "--history-file " + foreign +
                                 ": is an SQLite database of another program, not a quibex-bench "
                                 "history");
  ExpectRefusedBeforeAnyWork(CpuRun(later), "--history-file " + later +
                                                ": the history is of schema 7, written by a later "
                                                "quibex-bench (this one knows 1)");
  EXPECT_EQ(ReadFileText(foreign), foreign_bytes);
  EXPECT_EQ(scratch.Entries(), before) << "the look made nothing beside them";

  const std::string odd = scratch.Path() + "/h ?#%41.sqlite";
  ScriptedBenchClock clock({1000000});
  ASSERT_EQ(RunBench(CpuRun(odd), clock).exit_code, 0);
  const BenchRun second = RunBench(CpuRun(odd), clock);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(StoredRuns(odd).size(), 2u);
}

// In a sticky directory that anyone may write to (/tmp), another user may
// have planted the store's name: a link of theirs is not followed, their
// file is not written, a journal of theirs beside our store is not taken;
// a link of our own is followed, and the store it makes is ours alone. A
// link to their FIFO there is no way around the same rule for --output.
TEST(HistoryProgramTest, AStoreOfAnotherUserInAStickyDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  constexpr uid_t kNobody = 65534;
  TemporaryDirectory scratch;
  const std::string shared = scratch.Path() + "/shared";
  const std::string own = scratch.Path() + "/own";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  auto theirs = [](const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
  };
  ASSERT_EQ(::symlink((own + "/planted.sqlite").c_str(), (shared + "/planted.sqlite").c_str()), 0);
  theirs(shared + "/planted.sqlite");
  WriteFileText(shared + "/their.sqlite", "their bytes");
  theirs(shared + "/their.sqlite");
  WriteFileText(shared + "/ours.sqlite-wal", "");
  theirs(shared + "/ours.sqlite-wal");
  ASSERT_EQ(::mkfifo((shared + "/fifo").c_str(), 0666), 0);
  theirs(shared + "/fifo");
  ASSERT_EQ(::symlink((shared + "/fifo").c_str(), (shared + "/to-fifo").c_str()), 0);
  const std::string sticky =
      ": belongs to another user, in a sticky directory that anyone may write to";
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {CpuRun(shared + "/planted.sqlite"), "--history-file " + shared + "/planted.sqlite" + sticky},
      {CpuRun(shared + "/their.sqlite"), "--history-file " + shared + "/their.sqlite" + sticky},
      {CpuRun(shared + "/ours.sqlite"), "--history-file " + shared + "/ours.sqlite: " + shared +
                                            "/ours.sqlite-wal" + sticky.substr(1)},
      {{"--run", "cpu", "--repetitions", "1", "--no-history", "--output", shared + "/to-fifo"},
       "--output " + shared + "/to-fifo" + sticky},
  };
  for (const auto& c : cases) ExpectRefusedBeforeAnyWork(c.arguments, c.line);
  EXPECT_TRUE(std::filesystem::is_empty(own)) << "nothing made where the planted link leads";
  EXPECT_EQ(ReadFileText(shared + "/their.sqlite"), "their bytes");

  ASSERT_EQ(::symlink((own + "/mine.sqlite").c_str(), (shared + "/mine.sqlite").c_str()), 0);
  const mode_t mask = ::umask(022);
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench(CpuRun(shared + "/mine.sqlite"), clock);
  ::umask(mask);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(StoredRuns(own + "/mine.sqlite").size(), 1u);
  struct stat status {};
  ASSERT_EQ(::stat((own + "/mine.sqlite").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The history and the baseline are files the run keeps and judges: an
// output that names one of them, or a file SQLite keeps beside the store,
// would destroy it (a failing gate would replace its own baseline and pass
// the next time). Refused before any work, however the names spell it.
TEST(HistoryProgramTest, AnOutputThatNamesTheHistoryOrTheBaselineIsRefused) {
  TemporaryDirectory scratch;
  const std::string& root = scratch.Path();
  const std::string store = root + "/h.sqlite";
  {
    ScriptedBenchClock clock({1000000});
    ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
    ASSERT_EQ(RunBench(CpuRun(store), clock).exit_code, 0);
  }
  const std::string store_bytes = ReadFileText(store);
  const std::string baseline = root + "/bl.json";
  {
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "9", "--no-history", "--format",
                                   "json", "--output", baseline},
                                  clock);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  const std::string baseline_bytes = ReadFileText(baseline);
  const std::string fresh = root + "/fresh.sqlite";
  ASSERT_EQ(::link(store.c_str(), (root + "/h.svg").c_str()), 0);
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {CpuRun(store, {"--output", store}),
       "--output " + store + " and the history " + store + " name the same file"},
      // A chart's name ends in .svg or .png: a second name of the store.
      {CpuRun(store, {"--chart", root + "/./h.svg"}),
       "--chart " + root + "/./h.svg and the history " + store + " name the same file"},
      {CpuRun(fresh, {"--output", fresh}),
       "--output " + fresh + " and the history " + fresh + " name the same file"},
      {CpuRun(store, {"--output", store + "-wal"}),
       "--output " + store + "-wal and the history's journal " + store + "-wal name the same file"},
      {{"--history", "--history-file", store, "--output", store},
       "--output " + store + " and the history " + store + " name the same file"},
      {{"--compare", "id:1", "id:2", "--history-file", store, "--output", store},
       "--output " + store + " and the history " + store + " name the same file"},
      {{"--run", "cpu", "--repetitions", "9", "--no-history", "--against", baseline,
        "--fail-if-slower", "5", "--format", "json", "--output", baseline},
       "--output " + baseline + " and the input " + baseline + " of --against name the same file"},
  };
  for (const auto& c : cases) ExpectRefusedBeforeAnyWork(c.arguments, c.line);
  EXPECT_EQ(ReadFileText(store), store_bytes);
  EXPECT_EQ(ReadFileText(baseline), baseline_bytes);
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"bl.json", "h.sqlite", "h.svg"}));
}

TEST(HistoryProgramTest, FifteenRunsStartedAtOnceAllLand) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  // The list must have fifteen entries: one program is started for each, and fifteen rows are
  // expected at the end.
  const std::vector<int> cpus = TestProcessors(15);
  std::vector<testing::ChildProcess> children;
  // This loop only starts the programs and waits for none, so that they overlap. Finishing each
  // one here would run them one after another and test nothing about sharing the store.
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    children.push_back(testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY,
        {"--run", "cpu", "--repetitions", "1", "--pin", std::to_string(cpus[i]), "--format", "csv",
         "--history-file", store},
        {"87"}));
  }
  for (testing::ChildProcess& child : children) {
    const testing::ChildResult result = child.Finish();
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    // The exit code cannot show a failed recording, because a store that fails does not fail the
    // run. The warning would name the history, so its absence is checked.
    EXPECT_EQ(result.standard_error.find("history"), std::string::npos) << result.standard_error;
  }
  EXPECT_EQ(StoredRuns(store).size(), 15u);
}

// The suite's own programs record nothing by default; the same run with the
// variable taken away records, so the check can fail.
TEST(HistoryProgramTest, TheTestsNeverRecordIntoTheirUsersHistory) {
  // Asserted first: if the suite did not switch recording off for its children, the checks below
  // would test some other setup.
  ASSERT_TRUE(ChildrenRecordNoHistory());
  TemporaryDirectory home;
  // The default place under HOME when XDG_DATA_HOME is not set.
  const std::string store = home.Path() + "/.local/share/quibex/history.sqlite";
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1", "--format", "csv"};
  // In the last list NAME=value sets a variable for the child and a bare name takes it away.
  // Without XDG_DATA_HOME the store's place follows HOME, which is the scratch directory.
  const testing::ChildResult quiet =
      testing::RunProgram(QUIBEX_BENCH_BINARY, run, {"HOME=" + home.Path(), "XDG_DATA_HOME"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.standard_error;
  EXPECT_FALSE(std::filesystem::exists(store));
  // RunBench reads no environment at all.
  ScriptedBenchClock clock({1000000});
  ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
  // XDG_DATA_HOME is set for this call alone and taken away right after it, as it would reach the
  // whole test process. Had RunBench read it, a quibex directory would stand directly under home.
  const BenchRun in_process = RunBench(run, clock);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(in_process.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/quibex"));

  // The arguments and HOME are as before and QUIBEX_HISTORY alone is taken away in addition. The
  // store now appears at the path found empty above, which proves that path was the right one to
  // watch.
  const testing::ChildResult recorded = testing::RunProgram(
      QUIBEX_BENCH_BINARY, run, {"HOME=" + home.Path(), "XDG_DATA_HOME", "QUIBEX_HISTORY"});
  EXPECT_EQ(recorded.exit_code, 0) << recorded.standard_error;
  EXPECT_TRUE(std::filesystem::exists(store));
}

TEST(HistoryProgramTest, VersionIsTheVersionAndBuildTag) {
  ScriptedBenchClock clock({1000000});
  for (const char* version : {"--version", "-V"}) {
    const BenchRun run = RunBench({version}, clock);
    EXPECT_EQ(run.exit_code, 0) << version;
    EXPECT_EQ(run.out, std::string("quibex-bench ") + QUIBEX_VERSION + " (build V3.11-0001)\n")
        << version;
  }
}

}  // namespace
}  // namespace quibex::batch
