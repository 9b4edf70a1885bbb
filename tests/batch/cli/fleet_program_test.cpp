// Protects --fleet as the program runs it: a directory of node reports with
// every kind of bad input beside them (another run, another version, a
// second report of a node, a file that is not a report, a hostile name, a
// FIFO, a file beyond the reader's cap), each skipped in one line and the
// rest compared; the exit statuses; the output rules; and --verify-first,
// whose check the report keeps.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "batch/cli/fleet_action.h"
#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/fleet_support.h"
#include "tests/batch/schema_support.h"

namespace quibex::batch {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(FleetProgramTest, BadInputIsSkippedOneLineEachAndTheRestCompared) {
  const TemporaryDirectory directory;
  const std::string fleet = directory.Path() + "/fleet";
  const std::string more = directory.Path() + "/more";
  ASSERT_EQ(::mkdir(fleet.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(more.c_str(), 0700), 0);
  for (int i = 1; i <= 5; ++i) WriteNodeReport(fleet + "/n" + std::to_string(i) + ".json", NodeShape::Usual, i);
  WriteNodeReport(fleet + "/slow.json", NodeShape::Slow, 6);
  WriteNodeReport(fleet + "/broken.json", NodeShape::Miscomputing, 7);
  WriteNodeReport(more + "/n1.json", NodeShape::Usual, 8);
  // Another run, another version.
  {
    WriteFileText(fleet + "/fpu.json", ReadFileText(Fixture("fpu_c.json")));
    BenchReport older = NodeReport(NodeShape::Usual, 9);
    older.version = "2.9";
    std::ostringstream json;
    WriteJsonReport(json, older);
    CheckAgainstSchemaAtExit({fleet + "/old.json", json.str()}, JsonDocument::Run);
    WriteFileText(fleet + "/old.json", json.str());
  }
  WriteFileText(fleet + "/evil\n\x1b[2J.json", "{\"schema\": 3");
  WriteFileText(fleet + "/notes.txt", "not read: not a .json file");
  WriteFileText(fleet + "/.hidden.json", "not read: hidden");
  ASSERT_EQ(::mkfifo((fleet + "/pipe.json").c_str(), 0600), 0);
  WriteFileText(fleet + "/huge.json", "");
  ASSERT_EQ(::truncate((fleet + "/huge.json").c_str(), (33 << 20)), 0);

  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--fleet", fleet, more}, clock);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  const std::string skip = "quibex-bench: --fleet: skipped " + fleet + "/";
  const std::vector<std::string> expected = {
      skip + "evil\\x0a\\x1b[2J.json: not valid JSON: line 1, column 13: syntax error while "
             "parsing object - unexpected end of input; expected '}'",
      skip + "fpu.json: an FPU-Mix run, and the fleet's are CPU-Mix runs",
      skip + "huge.json: larger than 32 MiB, not a quibex-bench result",
      skip + "old.json: of version 2.9, and the fleet's of " QUIBEX_VERSION,
      skip + "pipe.json: not a regular file",
      "quibex-bench: --fleet: skipped " + more + "/n1.json: a second report of the node 'n1' "
          "(the first is " + fleet + "/n1.json)",
  };
  EXPECT_EQ(err, expected) << run.err;
  EXPECT_NE(run.out.find("fleet of 7 nodes: cpu runs of one thread"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  slow: Int16Ops 0.66"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  broken: Ext80Ops differs from the reference"), std::string::npos);
}

// The reading's stop is its caller's, asked by every reader thread: one
// that says yes at its first ask, or at its third while the first files are
// read, ends the reading with no fleet; one that never does leaves every
// node read.
TEST(FleetProgramTest, TheCallersStopEndsTheReading) {
  const TemporaryDirectory directory;
  for (int i = 1; i <= 4; ++i) {
    WriteNodeReport(directory.Path() + "/n" + std::to_string(i) + ".json", NodeShape::Usual, i);
  }
  const std::vector<std::string> inputs = {directory.Path()};
  const FleetReading read = ReadFleet(inputs, {}, StopSource{});
  EXPECT_FALSE(read.stopped);
  ASSERT_TRUE(read.fleet);
  EXPECT_EQ(read.fleet->nodes.size(), 4u);
  for (const int yes_at : {1, 3}) {
    std::atomic<int> asked{0};
    const StopSource scripted([&asked, yes_at] { return ++asked >= yes_at; }, -1);
    const FleetReading stopped = ReadFleet(inputs, {}, scripted);
    EXPECT_TRUE(stopped.stopped) << yes_at;
    EXPECT_FALSE(stopped.fleet) << yes_at;
  }
}

TEST(FleetProgramTest, ExitStatusesOfAGoodFleetAndOfNoReportAtAll) {
  const TemporaryDirectory directory;
  for (int i = 1; i <= 3; ++i) {
    WriteNodeReport(directory.Path() + "/n" + std::to_string(i) + ".json", NodeShape::Usual, i);
  }
  ScriptedBenchClock clock({1000000});
  const BenchRun good = RunBench({"--fleet", directory.Path(), "--format", "json"}, clock);
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_EQ(nlohmann::json::parse(good.out)["fleet"]["nodes"], 3);

  const TemporaryDirectory empty;
  WriteFileText(empty.Path() + "/junk.json", "[]");
  const BenchRun none = RunBench({"--fleet", empty.Path()}, clock);
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(Lines(none.err).back(), "quibex-bench: --fleet: no report to compare");
  EXPECT_EQ(Lines(none.err).size(), 2u) << none.err;
  const BenchRun missing = RunBench({"--fleet", empty.Path() + "/none"}, clock);
  EXPECT_EQ(missing.exit_code, 2);

  // An allowance that is no percentage of 0 to 1000 is refused before any
  // report is read: the junk file is not named.
  for (const std::string allowance : {"1001", "-0.5", "some", ""}) {
    const BenchRun refused =
        RunBench({"--fleet", empty.Path(), "--fleet-allowance", allowance}, clock);
    EXPECT_EQ(refused.exit_code, 2) << allowance;
    EXPECT_TRUE(IsOneErrorLine(refused.err)) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("quibex-bench: --fleet-allowance")) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  const BenchRun allowed =
      RunBench({"--fleet", directory.Path(), "--fleet-allowance", "5%", "--format", "json"}, clock);
  EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
  // The fleet says the allowance it judged with, in the JSON and the text.
  EXPECT_EQ(nlohmann::json::parse(allowed.out)["fleet"]["allowance_percent"], 5);
  EXPECT_EQ(nlohmann::json::parse(good.out)["fleet"]["allowance_percent"], 3);
  const BenchRun said = RunBench({"--fleet", directory.Path(), "--fleet-allowance", "2.5"}, clock);
  EXPECT_NE(
      said.out.find("outside the fleet beyond 1.025 \u00d7 either way (--fleet-allowance 2.5):"),
      std::string::npos)
      << said.out;
}

TEST(FleetProgramTest, OutputsFollowTheOutputRules) {
  const TemporaryDirectory directory;
  const std::string a = directory.Path() + "/a.json";
  WriteNodeReport(a, NodeShape::Usual, 1);
  WriteNodeReport(directory.Path() + "/b.json", NodeShape::Usual, 2);
  ScriptedBenchClock clock({1000000});
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case refused[] = {
      {{"--fleet", a, "--output", a},
       "quibex-bench: --output " + a + " and the input " + a + " of --fleet name the same file\n"},
      {{"--fleet", a, "--format", "bencher"},
       "quibex-bench: --format bencher applies only to a benchmark run or --history-show; "
       "--fleet takes --format sheet, markdown, json, csv or html\n"},
      {{"--fleet", a, "--threads", "2"},
       "quibex-bench: --threads applies only to a benchmark run, not to --fleet\n"},
      {{"--fleet", a, "--output", directory.Path()},
       "quibex-bench: --output " + directory.Path() + ": is a directory\n"},
      {{"--compare", a, a, "--verify-first"},
       "quibex-bench: --verify-first applies only to a benchmark run, not to --compare\n"},
      // A node's report inside the directory read, named through the
      // directory or otherwise, is not replaced by the fleet's output.
      {{"--fleet", directory.Path(), "--output", a},
       "quibex-bench: --output " + a + " would replace the report of the node 'a' that --fleet " +
           directory.Path() + " reads; write it elsewhere\n"},
      {{"--fleet", directory.Path() + "/", "--output", directory.Path() + "/./b.json"},
       "quibex-bench: --output " + directory.Path() + "/./b.json would replace the report of the "
       "node 'b' that --fleet " + directory.Path() + "/ reads; write it elsewhere\n"},
  };
  const std::string a_before = ReadFileText(a);
  for (const Case& c : refused) {
    const BenchRun run = RunBench(c.arguments, clock);
    EXPECT_EQ(run.exit_code, 2) << c.arguments[2];
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(ReadFileText(a), a_before);
  // An output and a chart in the directory read: written whole, and not
  // read as nodes, then or the next time.
  for (int pass = 0; pass < 2; ++pass) {
    const BenchRun run = RunBench({"--fleet", directory.Path(), "--format", "html", "--output",
                                   directory.Path() + "/fleet.json", "--chart",
                                   directory.Path() + "/fleet.svg"},
                                  clock);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFileText(directory.Path() + "/fleet.json").ends_with("</html>\n"));
    EXPECT_NE(ReadFileText(directory.Path() + "/fleet.svg").find("<svg"), std::string::npos);
  }
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"a.json", "b.json", "fleet.json", "fleet.svg"}));
}

// A job's directory after its nodes ran: n1 and n2 wrote their reports, n3
// a truncated one, n4 one of another version, n5 none (its task exited 1,
// its standard error kept), n6 nothing at all, and x9, not of the job, a
// report of its own.
struct JobDirectory {
  TemporaryDirectory directory;
  JobDirectory() {
    const std::string& dir = directory.Path();
    WriteNodeReport(dir + "/n1.json", NodeShape::Usual, 1);
    WriteNodeReport(dir + "/n2.json", NodeShape::Usual, 2);
    WriteNodeReport(dir + "/x9.json", NodeShape::Usual, 9);
    WriteNodeReport(dir + "/n3.json", NodeShape::Usual, 3);
    const std::string whole = ReadFileText(dir + "/n3.json");
    WriteFileText(dir + "/n3.json", whole.substr(0, whole.size() / 2));
    BenchReport older = NodeReport(NodeShape::Usual, 4);
    older.version = "2.9";
    std::ofstream file(dir + "/n4.json");
    WriteJsonReport(file, older);
    WriteFileText(dir + "/n5.exit", "1\n");
    WriteFileText(dir + "/n5.err", "quibex-bench: cannot write n5.json\n");
    WriteFileText(dir + "/n2.exit", "0\n");
    WriteFileText(dir + "/n6.err", "");
  }
};

TEST(FleetProgramTest, EveryExpectedNodeWithoutAReportIsNamedWithWhyAndFailsTheFleet) {
  const JobDirectory job;
  const std::string& dir = job.directory.Path();
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench(
      {"--fleet", dir, "--expect-nodes", "n[1-6],we'rd", "--format", "json"}, clock);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::vector<std::string> err = Lines(run.err);
  const std::string skip = "quibex-bench: --fleet: skipped " + dir + "/";
  const std::string node = "quibex-bench: --fleet: expected node ";
  ASSERT_EQ(err.size(), 8u) << run.err;
  EXPECT_TRUE(err[0].starts_with(skip + "n3.json: not valid JSON: ")) << err[0];
  EXPECT_EQ(err[1], skip + "n4.json: of version 2.9, and the fleet's of " QUIBEX_VERSION);
  EXPECT_EQ(err[2], skip + "x9.json: the node 'x9' was not expected");
  EXPECT_TRUE(err[3].starts_with(node + "n3: not valid JSON: ")) << err[3];
  EXPECT_EQ(err[4], node + "n4: another run or version: of version 2.9, and the fleet's of " QUIBEX_VERSION);
  EXPECT_EQ(err[5], node + "n5: its task exited 1, no report; its standard error is in " + dir +
                        "/n5.err");
  EXPECT_EQ(err[6], node + "n6: no report");
  EXPECT_EQ(err[7], node + "we\\x27rd: no report");
  const nlohmann::json fleet = nlohmann::json::parse(run.out);
  EXPECT_EQ(fleet["fleet"]["nodes"], 2);
  EXPECT_EQ(fleet["fleet"]["expected"], 7);
  EXPECT_EQ(fleet["fleet"]["missing"], 5);
  ASSERT_EQ(fleet["missing"].size(), 5u);
  EXPECT_EQ(fleet["missing"][4]["name"], "we\\x27rd");
  EXPECT_EQ(fleet["missing"][3]["reason"], "no report");

  // Every expected node there: the fleet passes, and the stranger is still
  // left out.
  const BenchRun whole = RunBench({"--fleet", dir, "--expect-nodes", "n1,n2"}, clock);
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_NE(whole.out.find("fleet of 2 nodes of 2 expected: cpu runs"), std::string::npos) << whole.out;
  EXPECT_NE(whole.out.find("without a report: 0 nodes"), std::string::npos) << whole.out;

  // No expected node with a report: the fleet is written with all of them
  // missing.
  const BenchRun none = RunBench({"--fleet", dir, "--expect-nodes", "n[5-6]"}, clock);
  EXPECT_EQ(none.exit_code, 3) << none.err;
  EXPECT_NE(none.out.find("fleet of 0 nodes of 2 expected: no report to compare"), std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("expected, without a report of this run:\n  n5: its task exited 1"),
            std::string::npos)
      << none.out;

  // Without --expect-nodes nothing changes: every report read is a node.
  const BenchRun plain = RunBench({"--fleet", dir, "--format", "json"}, clock);
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  const nlohmann::json plain_fleet = nlohmann::json::parse(plain.out);
  EXPECT_EQ(plain_fleet["fleet"]["nodes"], 3);
  EXPECT_FALSE(plain_fleet["fleet"].contains("expected"));
  EXPECT_FALSE(plain_fleet.contains("missing"));
}

TEST(FleetProgramTest, AnExpectedListThatIsNoListIsRefusedBeforeAnythingIsRead) {
  const JobDirectory job;
  ScriptedBenchClock clock({1000000});
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string& dir = job.directory.Path();
  const Case cases[] = {
      {{"--fleet", dir, "--expect-nodes", "n[1-4"},
       "quibex-bench: --expect-nodes: unbalanced brackets in 'n[1-4'\n"},
      {{"--fleet", dir, "--expect-nodes", "n1,,n2"},
       "quibex-bench: --expect-nodes: an empty name in 'n1,,n2'\n"},
      {{"--fleet", dir, "--expect-nodes=n[1-70000]"},
       "quibex-bench: --expect-nodes: more than 65,536 names\n"},
      {{"--fleet", dir, "--expect-nodes", "n[\x1b" "2]"},
       "quibex-bench: --expect-nodes: '\\x1b" "2' in brackets is not a number or a range of "
       "numbers\n"},
      {{"--compare", dir + "/n1.json", dir + "/n2.json", "--expect-nodes", "n1"},
       "quibex-bench: --expect-nodes applies only to --fleet\n"},
  };
  for (const Case& c : cases) {
    const BenchRun run = RunBench(c.arguments, clock);
    EXPECT_EQ(run.exit_code, 2) << c.arguments[3];
    EXPECT_EQ(run.err, c.err) << c.arguments[3];
    EXPECT_EQ(run.out, "");
  }
}

TEST(FleetProgramTest, VerifyFirstKeepsTheCheckInTheReport) {
  ScriptedBenchClock clock({1000000});
  const std::vector<std::string> arguments = {"--run", "cpu", "--repetitions", "2", "--verify-first",
                                              "--format", "json"};
  const BenchRun agrees = RunBench(arguments, clock);
  ASSERT_EQ(agrees.exit_code, 0) << agrees.err;
  const ReadReportResult read = ReadJsonReport(agrees.out, StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  ASSERT_TRUE(read.report->verification);
  EXPECT_TRUE(read.report->verification->Agrees());
  EXPECT_EQ(read.report->verification->kernels.size(), kTestCount);

  CheckSeams faulty;
  faulty.corrupt_results = [](TestKind kind, std::int32_t, std::span<std::uint8_t> results) {
    if (kind == TestKind::Int32Ops) results[0] ^= 1;
  };
  const BenchRun differs = RunBench(arguments, clock, "", ErrorStream::NotTerminal, faulty);
  EXPECT_EQ(differs.exit_code, 1);
  EXPECT_NE(differs.err.find("quibex-bench: --verify-first: Int32Ops differs from the reference: "),
            std::string::npos)
      << differs.err;
  const ReadReportResult faulty_read = ReadJsonReport(differs.out, StopSource{});
  ASSERT_TRUE(faulty_read.report) << faulty_read.error;
  ASSERT_TRUE(faulty_read.report->verification);
  EXPECT_FALSE(faulty_read.report->verification->kernels[1].agrees);
  EXPECT_FALSE(faulty_read.report->verification->kernels[1].difference.empty());
}

TEST(FleetProgramTest, ARunSaysItsLoopsWereCheckedAndAnEarlierReportThatItsWorkWasNot) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "1", "--format", "json"}, clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\n  \"loops_checked\": true\n}"), std::string::npos) << run.out;
  const ReadReportResult read = ReadJsonReport(run.out, StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  EXPECT_TRUE(read.report->loops_checked);

  // The fixtures were written by a build that did not count the passes:
  // they still read and compare, and say that their work was not checked.
  TemporaryDirectory directory;
  const std::string checked = directory.Path() + "/checked.json";
  WriteFileText(checked, run.out);
  const BenchRun compared = RunBench({"--compare", Fixture("cpu_a.json"), checked}, clock);
  EXPECT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(compared.err, "quibex-bench: --compare " + Fixture("cpu_a.json") +
                              ": the work was not checked: the report does not say that its timed "
                              "loops did their passes (a build that did not count them)\n");

  std::string wrong = run.out;
  wrong.replace(wrong.find("\"loops_checked\": true"), 22, "\"loops_checked\": 1");
  const ReadReportResult refused = ReadJsonReport(wrong, StopSource{});
  EXPECT_FALSE(refused.report);
  EXPECT_EQ(refused.error, "\"loops_checked\" is not true or false");
}

}  // namespace
}  // namespace quibex::batch
