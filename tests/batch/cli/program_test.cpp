// Protects quibex-bench as a whole: exit codes, one-line errors on standard
// error for every bad option or input, output on standard output or in a
// file that appears complete or not at all, and the real program's run.
#include "batch/cli/bench_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "batch/cli/bench_options.h"
#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

TEST(BenchProgramTest, WrongOptionsAreOneLineAndExitCodeTwo) {
  ScriptedBenchClock clock({1000000});
  struct Case {
    std::vector<std::string> arguments;
    std::string fpu_variable;
    std::string expected_err;
  };
  const Case cases[] = {
      {{"--fast"}, "", "quibex-bench: unknown option '--fast' (see --help)\n"},
      {{"--treads", "2"}, "", "quibex-bench: unknown option '--treads': did you mean --threads?\n"},
      {{"--repetitions", "x"}, "", "quibex-bench: --repetitions: 'x' is not a whole number\n"},
      {{"--run", "fpu"},
       "N",
       "quibex-bench: --run fpu needs a floating-point unit, and the variable 87 says there is "
       "none\n"},
      {{"--pin", "1023"},
       "",
       "quibex-bench: --pin 1023: this process cannot run on that processor (Invalid argument)\n"},
  };
  for (const Case& c : cases) {
    BenchRun run;
    if (c.arguments.size() == 1) {
      run = RunBench({c.arguments[0]}, clock, c.fpu_variable);
    } else {
      run = RunBench({c.arguments[0], c.arguments[1]}, clock, c.fpu_variable);
    }
    EXPECT_EQ(run.exit_code, 2) << c.arguments[0];
    EXPECT_EQ(run.err, c.expected_err);
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(BenchProgramTest, HelpIsTheUsageOnStandardOutput) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--help"}, clock);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, BenchUsageText());
  EXPECT_TRUE(run.err.empty());
}

TEST(BenchProgramTest, AJsonRunOfTheRealKernelsOnAScriptedClock) {
  // 87=N: without a unit the default run is CPU-Mix.
  ScriptedBenchClock clock({4000000, 2000000, 1000000});
  const BenchRun run = RunBench({"--format", "json", "--repetitions", "3"}, clock, "N");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << run.out;
  EXPECT_EQ(parsed["run"], "cpu");
  EXPECT_EQ(parsed["repetitions"], 3);
  const nlohmann::json& tests = parsed["tests"];
  ASSERT_EQ(tests.size(), 3u);
  const std::vector<double> expected_s = {0.004, 0.002, 0.001};
  for (std::size_t t = 0; t < 3; ++t) {
    for (const nlohmann::json& sample : tests[t]["elapsed_s"]["samples"]) {
      EXPECT_EQ(sample.get<double>(), expected_s[t]);
    }
  }
  EXPECT_EQ(parsed["score"]["name"], "CPU-Mix");
  // Standard error holds only warnings here (the run was short), no progress.
  EXPECT_EQ(run.err,
            "quibex-bench: warning: the kernels were timed for only 0.021 s in total; "
            "--min-time 1 or more gives steadier figures\n");
}

TEST(BenchProgramTest, ProgressOnlyWhenStandardErrorIsATerminal) {
  ScriptedBenchClock clock({400000000});
  // The progress line's clock gives 0.4 s a line: the warm-up of one
  // repetition took 1.2 s, so two are planned to take 2.4 s.
  const BenchRun run =
      RunBench({"--run", "cpu", "--repetitions", "1"}, clock, "", ErrorStream::Terminal);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Each line overwrites the last, padded to its length, and is cleared at the end.
  EXPECT_EQ(run.err,
            std::string("\rquibex-bench: warm-up, Int16Ops, 0.0 s"
                        "\rquibex-bench: warm-up, Int32Ops, 0.4 s"
                        "\rquibex-bench: warm-up, StringOps, 0.8 s"
                        "\rquibex-bench: repetition 1/1, Int16Ops, 1.2 s of about 2.4 s"
                        "\rquibex-bench: repetition 1/1, Int32Ops, 1.6 s of about 2.4 s"
                        "\rquibex-bench: repetition 1/1, StringOps, 2.0 s of about 2.4 s") +
                "\r" + std::string(61, ' ') + "\r");
  const BenchRun quiet = RunBench({"--run", "cpu", "--repetitions", "1"}, clock);
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
}

// The time planned: from the warm-up, the repetitions asked for, or each
// thread count's time of --min-time, at least the three repetitions a
// timed run makes.
TEST(BenchProgramTest, ProgressSaysTheTimeThatPassedAndThePlannedTime) {
  struct Case {
    std::vector<std::string> arguments;
    std::string planned;
  };
  const Case cases[] = {
      // One repetition of three kernels a warm-up: 1.2 s, then 9 more.
      {{"--run", "cpu", "--repetitions", "9"}, "12 s"},
      // 1.2 s of warm-up, then 8 s of kernels.
      {{"--run", "cpu", "--min-time", "8"}, "9.2 s"},
      // 1.2 s of warm-up, then three repetitions of 1.2 s at least.
      {{"--run", "cpu", "--min-time", "0.1"}, "4.8 s"},
      // The warm-ups of two thread counts, 2.4 s, then 2 x 30 s.
      {{"--run", "cpu", "--threads", "2", "--min-time", "30"}, "1 min 02 s"},
  };
  for (const Case& c : cases) {
    // Kernels of 10 s each on the measuring clock: a timed run makes its
    // three repetitions and ends.
    ScriptedBenchClock clock({10000000000});
    const BenchRun run = RunBench(c.arguments, clock, "", ErrorStream::Terminal);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("repetition 1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", Int16Ops, "), std::string::npos) << run.err;
    const std::string planned = " of about " + c.planned + "\r";
    EXPECT_NE(run.err.find(planned), std::string::npos) << c.arguments[3] << ": " << run.err;
  }
}

TEST(BenchProgramTest, OutputGoesToAFileWholeOrNotAtAll) {
  ScriptedBenchClock clock({1000000});
  TemporaryDirectory directory;
  const std::string path = directory.Path() + "/dump.txt";
  const BenchRun written = RunBench({"--dump", "--output", path}, clock);
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_TRUE(written.out.empty());
  const std::string dump = ReadFileText(path);
  EXPECT_TRUE(dump.starts_with("quibex-bench dump 1\n"));
  EXPECT_EQ(dump, RunBench({"--dump"}, clock).out);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"dump.txt"});
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IRUSR, 0u);

  // A run that fails leaves the earlier file as it was and no temporary.
  const BenchRun failed = RunBench(
      {"--compare", Fixture("cpu_a.json"), Fixture("fpu_c.json"), "--output", path}, clock);
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(ReadFileText(path), dump);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"dump.txt"});

  // A path in a missing directory, or a directory, is refused before any work.
  const int readings = clock.Readings();
  for (const std::string& bad : {directory.Path() + "/missing/out.json", directory.Path()}) {
    const BenchRun refused = RunBench({"--format", "json", "--output", bad}, clock);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(IsOneErrorLine(refused.err)) << refused.err;
    EXPECT_TRUE(refused.err.starts_with("quibex-bench: --output " + bad + ": ")) << refused.err;
  }
  EXPECT_EQ(clock.Readings(), readings);
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"dump.txt"});
}

// The text of the fixture cpu_a.json with the first from replaced by to.
std::string CpuAWith(const std::string& from, const std::string& to) {
  std::string text = ReadFileText(Fixture("cpu_a.json"));
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(BenchProgramTest, CompareRefusesBadInputWithOneLine) {
  TemporaryDirectory directory;
  const std::string good = ReadFileText(Fixture("cpu_a.json"));
  struct Case {
    std::string name;
    std::string text;      // the content of A
    std::string expected;  // after "quibex-bench: <path of A>: "
  };
  // Where the JSON itself is wrong, the parser's words follow "not valid
  // JSON: "; they are its library's (json_test.cpp holds the rest of the
  // line to what is quibex-bench's own).
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "not valid JSON: "},
      {"malformed", CpuAWith("\"run\": \"cpu\",", "\"run\" \"cpu\","), "not valid JSON: "},
      {"not an object", "[1, 2]", "the JSON value is not an object"},
      {"schema", CpuAWith("\"schema\": 1", "\"schema\": 4"),
       "schema 4 is not one this program reads (1, 2 or 3)"},
      {"program", CpuAWith("\"program\": \"quibex-bench\"", "\"program\": \"other\""),
       "\"program\" is \"other\", not quibex-bench"},
      {"run", CpuAWith("\"run\": \"cpu\"", "\"run\": \"gpu\""),
       "\"run\" is \"gpu\", not full, cpu or fpu"},
      {"unknown test", CpuAWith("\"Int32Ops\"", "\"Int64Ops\""),
       "tests[1]: unknown test \"Int64Ops\""},
      {"test out of place", CpuAWith("\"Int32Ops\"", "\"Real48Ops\""),
       "tests[1]: test \"Real48Ops\" does not belong here in a cpu run (its tests in order: "
       "Int16Ops, Int32Ops, StringOps)"},
      {"text for a number", CpuAWith("\"passes\": 571120", "\"passes\": \"571120\""),
       "tests[0]: \"passes\" is not a number"},
      {"fraction", CpuAWith("\"repetitions\": 9", "\"repetitions\": 9.5"),
       "\"repetitions\" is not a whole number"},
      {"repetitions out of range", CpuAWith("\"repetitions\": 9", "\"repetitions\": 0"),
       "\"repetitions\" 0 is out of range (1 to 100000)"},
      {"too many samples", CpuAWith("\"repetitions\": 9", "\"repetitions\": 8"),
       "tests[0]: elapsed_s: \"samples\" holds 9 values, not one per repetition (8)"},
      {"negative sample", CpuAWith("0.0329,", "-0.0329,"),
       "tests[0]: elapsed_s: samples[2] -0.0329 is out of range (1e-09 to 86400 seconds)"},
      {"huge number", CpuAWith("0.0329,", "1e999,"), "not valid JSON: "},
      // Values that cannot be times of a kernel call.
      {"samples beyond any time", CpuAWith("0.0329,", "1.7e308,"),
       "tests[0]: elapsed_s: samples[2] 1.7e+308 is out of range (1e-09 to 86400 seconds)"},
      {"samples beyond a double", CpuAWith("0.0329,", "1.8e308,"), "not valid JSON: "},
      {"a sample too short to print its rate", CpuAWith("0.0329,", "1e-300,"),
       "tests[0]: elapsed_s: samples[2] 1e-300 is out of range (1e-09 to 86400 seconds)"},
      {"a sample that is text", CpuAWith("0.0329,", "\"0.0329\","),
       "tests[0]: elapsed_s: samples[2] is not a number"},
      {"too many tests", CpuAWith("\"tests\": [", "\"tests\": [{}, {}, {}, {}, {}, {}, "),
       "\"tests\" holds more than 6 tests"},
      // Text from the file is escaped and cut before it reaches the terminal.
      {"program with a terminal escape",
       CpuAWith("\"program\": \"quibex-bench\"",
                "\"program\": \"\\u001b]2;owned\\u0007" + std::string(80, 'x') + "\""),
       "\"program\" is \"\\x1b]2;owned\\x07" + std::string(50, 'x') + "...\", not quibex-bench"},
      {"missing samples", CpuAWith("\"samples\":", "\"sample\":"),
       "tests[0]: elapsed_s: \"samples\" is missing"},
  };
  ScriptedBenchClock clock({1000000});
  const std::string output = directory.Path() + "/table.txt";
  for (const Case& c : cases) {
    const std::string path = directory.Path() + "/a.json";
    WriteFileText(path, c.text);
    const BenchRun run =
        RunBench({"--compare", path, Fixture("cpu_b.json"), "--output", output}, clock);
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_TRUE(IsOneErrorLine(run.err)) << c.name << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("quibex-bench: " + path + ": " + c.expected))
        << c.name << ": " << run.err;
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"a.json"}) << c.name;
  }
  const BenchRun missing =
      RunBench({"--compare", directory.Path() + "/none.json", Fixture("cpu_b.json")}, clock);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "quibex-bench: " + directory.Path() +
                             "/none.json: cannot read it: No such file or directory\n");
  const BenchRun folder = RunBench({"--compare", directory.Path(), Fixture("cpu_b.json")}, clock);
  EXPECT_EQ(folder.exit_code, 2);
  EXPECT_EQ(folder.err, "quibex-bench: " + directory.Path() + ": cannot read it: Is a directory\n");
  const BenchRun runs =
      RunBench({"--compare", Fixture("cpu_a.json"), Fixture("fpu_c.json")}, clock);
  EXPECT_EQ(runs.exit_code, 2);
  EXPECT_EQ(runs.err,
            "quibex-bench: --compare: the runs do not match: A is CPU-Mix, B is FPU-Mix\n");
  const BenchRun fine =
      RunBench({"--compare", Fixture("cpu_a.json"), Fixture("cpu_b.json")}, clock);
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
  EXPECT_NE(fine.out.find("\ntest "), std::string::npos) << fine.out;
}

// Every figure is computed from the samples and the passes alone: stored
// figures that were changed, left out, given twice or computed another way
// (another estimator, another block size) change nothing, so that no older
// file is refused for them.
TEST(BenchProgramTest, CompareReadsNoStoredFigure) {
  TemporaryDirectory directory;
  struct Case {
    std::string name;
    std::string text;  // the content of A
  };
  const Case cases[] = {
      {"median rate", CpuAWith("553813333.3333333", "653813333.3333333")},
      {"median time", CpuAWith("\"median\": 0.012,", "\"median\": 0.0125,")},
      {"spread", CpuAWith("0.008333333333333283", "0.5")},
      {"score", CpuAWith("405949.3333333333", "405949")},
      {"a null rate", CpuAWith("553813333.3333333", "null")},
      {"operations", CpuAWith("\"operations\": 18275840", "\"operations\": 18275841")},
      {"missing spread", CpuAWith("\"spread\":", "\"spreads\":")},
      {"a spread given twice", CpuAWith("\"spread\":", "\"spread\": 1, \"spread\":")},
      {"score name", CpuAWith("\"name\": \"CPU-Mix\"", "\"name\": \"Quibex\"")},
      {"no rates", CpuAWith("\"rate\":", "\"rates\":")},
      {"no score", CpuAWith("\"score\":", "\"scores\":")},
      {"a level of another estimator",
       CpuAWith("\"spread\":", "\"level\": {\"elapsed_s\": 1, \"rate\": null}, \"spread\":")},
  };
  ScriptedBenchClock clock({1000000});
  const BenchRun unchanged =
      RunBench({"--compare", Fixture("cpu_a.json"), Fixture("cpu_b.json")}, clock);
  ASSERT_EQ(unchanged.exit_code, 0) << unchanged.err;
  for (const Case& c : cases) {
    const std::string path = directory.Path() + "/a.json";
    WriteFileText(path, c.text);
    const BenchRun run = RunBench({"--compare", path, Fixture("cpu_b.json")}, clock);
    EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, unchanged.out) << c.name;
  }
}

// A run of one repetition says so in the singular in every form that
// counts them.
TEST(BenchProgramTest, ARunOfOneRepetitionSaysSo) {
  TemporaryDirectory scratch;
  const std::string chart = scratch.Path() + "/c.svg";
  ScriptedBenchClock clock({1000000});
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1"};
  const auto with = [&run](std::vector<std::string> more) {
    more.insert(more.begin(), run.begin(), run.end());
    return more;
  };
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {with({}), "\nops/s over 1 repetition "},
      {with({"--format", "markdown"}), "; 1 repetition.\n"},
      {with({"--format", "html"}), "A run of 1 repetition on "},
  };
  for (const auto& [arguments, text] : cases) {
    const BenchRun bench = RunBench(arguments, clock);
    ASSERT_EQ(bench.exit_code, 0) << bench.err;
    EXPECT_NE(bench.out.find(text), std::string::npos) << text << "\n" << bench.out;
  }
  ASSERT_EQ(RunBench(with({"--chart", chart}), clock).exit_code, 0);
  EXPECT_NE(ReadFileText(chart).find(", 1 repetition<"), std::string::npos) << ReadFileText(chart);
}

// Standard output ends its lines in LF whatever the form: a tool that
// splits lines must not find "1.2%\r". Only a results file keeps CR LF.
TEST(BenchProgramTest, StandardOutputEndsItsLinesInLineFeedsInEveryForm) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  const std::string report = scratch.Path() + "/a.json";
  ScriptedBenchClock clock({1000000});
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1", "--history-file",
                                        store};
  const auto with = [&run](std::vector<std::string> more) {
    more.insert(more.begin(), run.begin(), run.end());
    return more;
  };
  ASSERT_EQ(RunBench(with({"--format", "json", "--output", report}), clock).exit_code, 0);
  const std::vector<std::string> cases[] = {
      with({}),
      with({"--cp437"}),
      with({"--wide"}),
      with({"--format", "csv"}),
      with({"--format", "markdown"}),
      with({"--format", "json"}),
      with({"--format", "bencher"}),
      with({"--format", "github-benchmark"}),
      with({"--format", "prometheus"}),
      with({"--format", "html"}),
      with({"--against", report}),
      {"--compare", report, report, "--history-file", store},
      {"--compare", report, report, "--format", "markdown", "--history-file", store},
      {"--history", "--history-file", store},
      {"--history-show", "1", "--history-file", store},
      {"--verify"},
      {"--dump"},
      {"--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const BenchRun bench = RunBench(arguments, clock);
    std::string words;
    for (const std::string& argument : arguments) words += argument + " ";
    EXPECT_EQ(bench.exit_code, 0) << words << bench.err;
    EXPECT_FALSE(bench.out.empty()) << words;
    EXPECT_EQ(bench.out.find('\r'), std::string::npos) << words;
    EXPECT_EQ(bench.err.find('\r'), std::string::npos) << words;
  }
}

TEST(BenchProgramTest, VerifyExitsWithZeroWhenEveryFigureAgrees) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--verify"}, clock);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with("verify: every figure agrees with the reference\n")) << run.out;
  EXPECT_TRUE(run.err.empty());
}

TEST(BenchBinaryTest, TheRealProgramRunsTimesAndReports) {
  const testing::ChildResult json = testing::RunProgram(
      QUIBEX_BENCH_BINARY, {"--run", "fpu", "--repetitions", "3", "--format", "json"}, {"87"});
  ASSERT_TRUE(json.exited);
  EXPECT_EQ(json.exit_code, 0) << json.standard_error;
  const nlohmann::json parsed = nlohmann::json::parse(json.standard_output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.standard_output;
  for (const nlohmann::json& test : parsed["tests"]) {
    for (const nlohmann::json& sample : test["elapsed_s"]["samples"]) {
      EXPECT_GT(sample.get<double>(), 0);
    }
  }
  EXPECT_GT(parsed["score"]["value"].get<double>(), 0);
  // Whatever standard error holds is warnings, one line each.
  std::size_t start = 0;
  while (start < json.standard_error.size()) {
    const std::size_t end = json.standard_error.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(json.standard_error.substr(start).starts_with("quibex-bench: warning: "));
    start = end + 1;
  }

  const testing::ChildResult bad = testing::RunProgram(QUIBEX_BENCH_BINARY, {"--format"}, {});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.standard_error,
            "quibex-bench: --format needs a value: sheet, json, csv, markdown, bencher, "
            "github-benchmark, prometheus or html\n");
  EXPECT_TRUE(bad.standard_output.empty());

  const testing::ChildResult no_fpu =
      testing::RunProgram(QUIBEX_BENCH_BINARY, {"--run", "full"}, {"87=N"});
  EXPECT_EQ(no_fpu.exit_code, 2);
}

}  // namespace
}  // namespace quibex::batch
