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

#include <fstream>
#include <sstream>

#include "batch/report/report_json.h"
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
  };
  for (const Case& c : refused) {
    const BenchRun run = RunBench(c.arguments, clock);
    EXPECT_EQ(run.exit_code, 2) << c.arguments[2];
    EXPECT_EQ(run.err, c.err);
  }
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

TEST(FleetProgramTest, VerifyFirstKeepsTheCheckInTheReport) {
  ScriptedBenchClock clock({1000000});
  const std::vector<std::string> arguments = {"--run", "cpu", "--repetitions", "2", "--verify-first",
                                              "--format", "json"};
  const BenchRun agrees = RunBench(arguments, clock);
  ASSERT_EQ(agrees.exit_code, 0) << agrees.err;
  const ReadReportResult read = ReadJsonReport(agrees.out);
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
  const ReadReportResult faulty_read = ReadJsonReport(differs.out);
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
  const ReadReportResult read = ReadJsonReport(run.out);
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
  const ReadReportResult refused = ReadJsonReport(wrong);
  EXPECT_FALSE(refused.report);
  EXPECT_EQ(refused.error, "\"loops_checked\" is not true or false");
}

}  // namespace
}  // namespace quibex::batch
