// Protects the history as quibex-bench uses it: every completed run and
// comparison recorded, --history and --history-show, --against and the gate
// of --fail-if-slower with their refusals before any measurement, a store
// that fails costing one warning line and never the run, parallel runs that
// all land, and tests that never record into their user's own history.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "batch/cli/bench_program.h"
#include "batch/history/history_store.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

// Nine repetitions of the CPU-Mix: blocks of one, enough samples for the U
// test; every kernel takes the clock's one interval.
std::vector<std::string> CpuRun(const std::string& store, std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"--run", "cpu", "--repetitions", "9", "--history-file",
                                        store};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

std::vector<HistoryRun> StoredRuns(const std::string& store) {
  std::string error;
  std::optional<HistoryStore> opened = HistoryStore::Open(store, HistoryAccess::Read, error);
  EXPECT_TRUE(opened) << error;
  if (!opened) return {};
  return opened->ListRuns(error).value_or(std::vector<HistoryRun>{});
}

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(HistoryProgramTest, EveryRunIsRecordedListedAndShownAsItWrote) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  const BenchRun first = RunBench(CpuRun(store, {"--format", "json"}), clock);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const BenchRun second = RunBench(CpuRun(store), clock);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(StoredRuns(store).size(), 2u);

  const BenchRun listed = RunBench({"--history", "--history-file", store}, clock);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  ASSERT_EQ(LineCount(listed.out), 3u) << listed.out;
  EXPECT_TRUE(listed.out.starts_with("id  time (UTC)")) << listed.out;
  const std::size_t second_line = listed.out.find('\n') + 1;
  EXPECT_TRUE(listed.out.substr(second_line).starts_with(" 2  ")) << "newest first";
  EXPECT_NE(listed.out.find("  cpu        1   "), std::string::npos) << listed.out;

  const BenchRun markdown = RunBench({"--history", "--history-file", store, "--format", "markdown"},
                                     clock);
  EXPECT_TRUE(markdown.out.starts_with("| id | time (UTC) |")) << markdown.out;
  EXPECT_EQ(LineCount(markdown.out), 4u);

  // The JSON as the run wrote it, and the other forms from its samples.
  const BenchRun shown =
      RunBench({"--history-show", "id:1", "--history-file", store, "--format", "json"}, clock);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, first.out);
  const BenchRun sheet = RunBench({"--history-show", "2", "--history-file", store}, clock);
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  EXPECT_NE(sheet.out.find("CPU-Mix"), std::string::npos);
  EXPECT_EQ(StoredRuns(store).size(), 2u) << "showing records nothing";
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
  const std::vector<HistoryRun> rows = StoredRuns(store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].facts.time_utc, "2025-06-01T12:00:00Z");
  EXPECT_EQ(rows[0].facts.host, "fixture-host");
  // The sheet of the stored run names them from the stored report.
  const BenchRun sheet = RunBench({"--history-show", "1", "--history-file", store}, clock);
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  for (const char* line : {"\ntime:       2025-06-01T12:00:00Z\n", "\nhost:       fixture-host\n",
                           "\nhypervisor: KVM\n", "\nboost:      off\n",
                           "\ncommand:    quibex-bench --run cpu --repetitions 9 --history-file"}) {
    EXPECT_NE(sheet.out.find(line), std::string::npos) << line << "\n" << sheet.out;
  }
}

TEST(HistoryProgramTest, NoHistoryRecordsNothing) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench(CpuRun(store, {"--no-history"}), clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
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
      {CpuRun(empty, {"--against", "last"}),
       "--against last: the history " + empty + " holds no cpu run of one thread on this machine yet"},
      {CpuRun(store, {"--against", scratch.Path() + "/text.json"}),
       "--against " + scratch.Path() + "/text.json: not valid JSON"},
      {{"--run", "fpu", "--history-file", store, "--against", Fixture("fpu_c.json"), "--threads",
        "2"},
       "--against " + Fixture("fpu_c.json") + " is a run of one thread, and this one of --threads 2"},
      {CpuRun(store, {"--against", Fixture("fpu_c.json")}),
       "--against " + Fixture("fpu_c.json") + " is a fpu run, and this is a cpu run"},
      {CpuRun(store, {"--against", scratch.Path() + "/other.json"}),
       "--against " + scratch.Path() + "/other.json ran on another processor (Another CPU, here "
       "Fixture Processor 3000)"},
      {CpuRun(store, {"--against", scratch.Path() + "/elsewhere.json"}),
       "--against " + scratch.Path() + "/elsewhere.json ran on another host (bench-02, here "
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

// What a child writes back: the exit code, then standard error.
std::string RunInChildAsNobody(const std::vector<std::string>& arguments) {
  const testing::ChildResult child = testing::RunInChild([&arguments] {
    testing::DropRootPrivileges();
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench(arguments, clock);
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
  const std::string folder = scratch.Path() + "/folder.sqlite";
  std::filesystem::create_directory(folder);
  for (const std::string& store : {truncated, garbage, folder}) {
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

TEST(HistoryProgramTest, FifteenRunsStartedAtOnceAllLand) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  const std::vector<int> cpus = TestProcessors(15);
  std::vector<testing::ChildProcess> children;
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
    EXPECT_EQ(result.standard_error.find("history"), std::string::npos) << result.standard_error;
  }
  EXPECT_EQ(StoredRuns(store).size(), 15u);
}

// The suite's own programs record nothing by default; the same run with the
// variable taken away records, so the check can fail.
TEST(HistoryProgramTest, TheTestsNeverRecordIntoTheirUsersHistory) {
  ASSERT_TRUE(ChildrenRecordNoHistory());
  TemporaryDirectory home;
  const std::string store = home.Path() + "/.local/share/quibex/history.sqlite";
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1", "--format", "csv"};
  const testing::ChildResult quiet =
      testing::RunProgram(QUIBEX_BENCH_BINARY, run, {"HOME=" + home.Path(), "XDG_DATA_HOME"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.standard_error;
  EXPECT_FALSE(std::filesystem::exists(store));
  // RunBench reads no environment at all.
  ScriptedBenchClock clock({1000000});
  ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
  const BenchRun in_process = RunBench(run, clock);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(in_process.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/quibex"));

  const testing::ChildResult recorded = testing::RunProgram(
      QUIBEX_BENCH_BINARY, run, {"HOME=" + home.Path(), "XDG_DATA_HOME", "QUIBEX_HISTORY"});
  EXPECT_EQ(recorded.exit_code, 0) << recorded.standard_error;
  EXPECT_TRUE(std::filesystem::exists(store));
}

TEST(HistoryProgramTest, VersionIsTheVersionAndBuildTag) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--version"}, clock);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string("quibex-bench ") + QUIBEX_VERSION + " (build V3.11-0001)\n");
}

}  // namespace
}  // namespace quibex::batch
