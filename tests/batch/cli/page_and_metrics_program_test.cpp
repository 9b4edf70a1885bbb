// Protects --format prometheus and --format html in the program: a run,
// a recorded run, --verify, --compare and --history each write the form
// asked, through --output as every output file is written (whole, in
// place, the collector never seeing half a file), the run's warnings reach
// its page, and a comparison's text stays out of a page or a textfile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

std::vector<std::string> CpuRun(const std::string& store, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"--run", "cpu", "--repetitions", "9", "--history-file",
                                        store};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PageAndMetricsProgramTest, EachActionWritesTheFormAsked) {
  TemporaryDirectory scratch;
  const std::string store = scratch.Path() + "/h.sqlite";
  const std::string textfile = scratch.Path() + "/quibex.prom";
  ScriptedBenchClock clock({1000000});
  // An earlier file of that name is replaced whole; nothing is left beside it.
  WriteFileText(textfile, "# an earlier textfile\n");
  const BenchRun metrics =
      RunBench(CpuRun(store, {"--format", "prometheus", "--output", textfile}), clock);
  ASSERT_EQ(metrics.exit_code, 0) << metrics.err;
  EXPECT_TRUE(metrics.out.empty());
  EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"h.sqlite", "quibex.prom"}));
  const std::string written = ReadFileText(textfile);
  EXPECT_TRUE(written.starts_with("# HELP quibex_level_rate_operations_per_second ")) << written;
  EXPECT_TRUE(Holds(written,
                    "quibex_level_rate_operations_per_second{test=\"StringOps\",run=\"cpu\","
                    "threads=\"1\"} "))
      << written;
  EXPECT_TRUE(Holds(written, "\nquibex_run_timestamp_seconds{run=\"cpu\",threads=\"1\"} "))
      << written;

  // A recorded run as a page and as metrics; its warnings from its samples.
  const BenchRun page = RunBench({"--history-show", "id:1", "--history-file", store, "--format",
                                  "html"},
                                 clock);
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_TRUE(page.out.starts_with("<!DOCTYPE html>\n")) << page.out.substr(0, 200);
  EXPECT_TRUE(Holds(page.out, "<h1>Quibex CPU-Mix: level rates</h1>"));
  EXPECT_TRUE(Holds(page.out, "<svg role=\"img\""));
  const BenchRun shown = RunBench(
      {"--history-show", "id:1", "--history-file", store, "--format", "prometheus"}, clock);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, 2000), written.substr(0, 2000));

  const BenchRun listing =
      RunBench({"--history", "--history-file", store, "--format", "html"}, clock);
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  EXPECT_TRUE(Holds(listing.out, "1 recorded run, newest first")) << listing.out;

  ScriptedBenchClock slow({1500000});
  ASSERT_EQ(RunBench(CpuRun(store, {}), slow).exit_code, 0);
  const BenchRun compared = RunBench(
      {"--compare", "id:1", "id:2", "--history-file", store, "--format", "html"}, clock);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_TRUE(Holds(compared.out, "<h1>Quibex CPU-Mix: B against A</h1>"));
  EXPECT_TRUE(Holds(compared.out, "<td>significant (p = ")) << compared.out;

  // --against: the comparison's text goes to standard error, and the page
  // stays one document.
  const BenchRun against =
      RunBench(CpuRun(store, {"--format", "html", "--against", "id:1"}), clock);
  ASSERT_EQ(against.exit_code, 0) << against.err;
  EXPECT_TRUE(against.out.ends_with("</html>\n"));
  EXPECT_TRUE(Holds(against.err, "this run (B) against id:1 (A):")) << against.err;
  EXPECT_TRUE(Holds(against.err, "\ntest ")) << against.err;
  EXPECT_FALSE(Holds(against.err, "<")) << "a page on standard error:\n" << against.err;
}

TEST(PageAndMetricsProgramTest, VerifyWritesOneSamplePerKernel) {
  ScriptedBenchClock clock({1000000});
  const BenchRun verify = RunBench({"--verify", "--format", "prometheus"}, clock);
  ASSERT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_TRUE(verify.out.starts_with("# HELP quibex_verification_agrees ")) << verify.out;
  for (const std::string test :
       {"Int16Ops", "Int32Ops", "StringOps", "Real48Ops", "Comp64Ops", "Ext80Ops"}) {
    EXPECT_TRUE(Holds(verify.out, "quibex_verification_agrees{test=\"" + test + "\"} 1\n"))
        << verify.out;
  }
}

// A run's warnings, as standard error gives them, stand on its page in words.
TEST(PageAndMetricsProgramTest, TheRunsWarningsStandOnItsPage) {
  TemporaryDirectory scratch;
  // Blocks whose times move by half: the machine changed speed.
  ScriptedBenchClock clock({1000000, 1000000, 1000000, 1000000, 1500000, 1500000, 1500000,
                            1500000});
  const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "16", "--no-history",
                                 "--format", "html"},
                                clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::size_t start = run.err.find("quibex-bench: warning: ");
  ASSERT_NE(start, std::string::npos) << run.err;
  const std::size_t text = start + std::string("quibex-bench: warning: ").size();
  const std::string first = run.err.substr(text, run.err.find('\n', text) - text);
  EXPECT_TRUE(Holds(run.out, "<li>" + first + "</li>")) << first << "\n" << run.out;
}

}  // namespace
}  // namespace quibex::batch
