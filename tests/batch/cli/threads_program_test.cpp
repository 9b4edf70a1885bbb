// Protects quibex-bench's runs on several threads as a whole, on a fixture
// machine's processors whatever the host has: a JSON run of the real
// kernels on scripted clocks that reads back; the allowed set of a narrowed
// affinity mask, as taskset or a cgroup gives one, and not the processors
// of the machine (the real program started under a mask of one, and the
// fixture machine's two);
// more threads than it allows refused before any work; what a cgroup's
// CPU quota says, and a quota file that is garbage, told on standard error; a SIGINT during a
// multi-thread run stops every thread, leaves nothing behind and ends the
// program by that signal.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "batch/measure/topology.h"
#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

std::vector<int> Allowed() {
  std::string error;
  return AllowedProcessors(error).value_or(std::vector<int>{});
}

// The calling thread's affinity narrowed for its lifetime: a program it
// starts meanwhile inherits the mask, as under taskset.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(const std::vector<int>& cpus) {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (const int cpu : cpus) CPU_SET(cpu, &narrowed);
    ::sched_setaffinity(0, sizeof narrowed, &narrowed);
  }
  ~NarrowedAffinity() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

 private:
  cpu_set_t saved_{};
};

testing::ChildResult RunUnder(const std::vector<int>& cpus,
                              const std::vector<std::string>& arguments) {
  NarrowedAffinity narrowed(cpus);
  return testing::ChildProcess::StartProgram(QUIBEX_BENCH_BINARY, arguments, {"87"}).Finish();
}

// On the fixture machine of four processors, whatever the host has.
TEST(ThreadsProgramTest, AJsonRunOnTwoThreadsOfTheRealKernelsReadsBack) {
  PerThreadScriptedClock workers({4000000, 2000000, 1000000});
  const BenchRun run =
      RunBench({"--run", "cpu", "--threads", "2", "--repetitions", "3", "--format", "json"},
               workers, "N", ErrorStream::NotTerminal);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << run.out;
  EXPECT_EQ(parsed["schema"], kJsonSchema);
  EXPECT_EQ(parsed["repetitions"], 3);
  const nlohmann::json& threads = parsed["threads"];
  EXPECT_EQ(threads["request"], "2");
  ASSERT_EQ(threads["steps"].size(), 1u);
  const nlohmann::json& step = threads["steps"][0];
  EXPECT_EQ(step["threads"], 2);
  EXPECT_EQ(step["cpus"].size(), 2u);
  EXPECT_EQ(step["repetitions"], 3);
  // Each worker's clock gives 4, 2, 1 ms to its three kernels in turn.
  const std::vector<double> expected_s = {0.004, 0.002, 0.001};
  for (std::size_t t = 0; t < 3; ++t) {
    for (const nlohmann::json& thread : step["tests"][t]["per_thread"]) {
      for (const nlohmann::json& sample : thread["elapsed_s"]["samples"]) {
        EXPECT_EQ(sample.get<double>(), expected_s[t]);
      }
    }
    EXPECT_DOUBLE_EQ(step["tests"][t]["efficiency"]["value"].get<double>(), 1.0);
  }
  EXPECT_EQ(step["score"]["name"], "CPU-Mix multi-core");
  EXPECT_DOUBLE_EQ(step["score"]["level"].get<double>(),
                   2 * parsed["score"]["level"].get<double>());
  const ReadReportResult read = ReadJsonReport(run.out, StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  ASSERT_TRUE(read.report->threads);
  EXPECT_EQ(read.report->MultiThreadSteps().size(), 1u);
  // Standard error holds warnings only, the short run's among them.
  EXPECT_NE(run.err.find("quibex-bench: warning: the kernels were timed for only"),
            std::string::npos)
      << run.err;
}

TEST(ThreadsProgramTest, TheAllowedSetOfTheMaskNotTheMachinesProcessors) {
  const std::vector<int> allowed = Allowed();
  ASSERT_FALSE(allowed.empty());
  const int one = allowed.back();
  const std::vector<std::string> quick = {"--run", "cpu", "--repetitions", "1", "--format", "json"};
  auto with = [&quick](std::vector<std::string> extra) {
    extra.insert(extra.end(), quick.begin(), quick.end());
    return extra;
  };
  // More threads than the mask allows: refused at once, whatever the machine has.
  const testing::ChildResult refused = RunUnder({one}, with({"--threads", "2"}));
  EXPECT_EQ(refused.exit_code, 2);
  const std::string online = std::to_string(::sysconf(_SC_NPROCESSORS_ONLN));
  const std::string expected_reason =
      allowed.size() == 1 && online == "1"
          ? " (cpus " + std::to_string(one) + ")\n"
          : " (cpus " + std::to_string(one) + " of the " + online +
                " online; its affinity mask or cgroup takes the others away)\n";
  EXPECT_EQ(refused.standard_error,
            "quibex-bench: --threads 2: more threads than the 1 processor this process may run "
            "on" +
                expected_reason);
  EXPECT_TRUE(refused.standard_output.empty());

  // "all" is every allowed processor: here the one.
  const testing::ChildResult all = RunUnder({one}, with({"--threads", "all"}));
  ASSERT_EQ(all.exit_code, 0) << all.standard_error;
  const nlohmann::json single = nlohmann::json::parse(all.standard_output, nullptr, false);
  EXPECT_EQ(single["threads"]["single_cpu"], one);
  EXPECT_TRUE(single["threads"]["steps"].empty());

  // Two allowed processors of a fixture machine, as a mask of two gives
  // them: every allowed one, and only those.
  const std::vector<int> two = {1, 5};
  for (const std::vector<std::string>& arguments :
       {with({"--threads", "all"}), with({"--scaling"})}) {
    PerThreadScriptedClock workers({4000000, 2000000, 1000000});
    const BenchRun run = RunBench(arguments, workers, "N", ErrorStream::NotTerminal, {},
                                  FixtureMachineRoots(), FixtureProcessors(two));
    ASSERT_EQ(run.exit_code, 0) << arguments[0] << ": " << run.err;
    const nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << run.out;
    const nlohmann::json& steps = parsed["threads"]["steps"];
    ASSERT_EQ(steps.size(), 1u) << arguments[0];
    EXPECT_EQ(steps[0]["threads"], 2) << arguments[0];
    std::vector<int> cpus = steps[0]["cpus"].get<std::vector<int>>();
    std::sort(cpus.begin(), cpus.end());
    EXPECT_EQ(cpus, two) << arguments[0];
    EXPECT_NE(parsed["threads"]["topology"].get<std::string>().find("2 of "), std::string::npos)
        << parsed["threads"]["topology"];
  }
}

// A fixture machine with a cgroup whose cpu.max holds the text given.
MachineRoots MachineWithCpuMax(const TemporaryDirectory& root, const std::string& cpu_max) {
  const std::string fixture = std::string(QUIBEX_TEST_SOURCE_DIR) + "/batch/fixtures/machine";
  std::filesystem::copy(fixture, root.Path(), std::filesystem::copy_options::recursive);
  WriteTree(root.Path(), "proc/self/cgroup", "0::/job\n");
  WriteTree(root.Path(), "sys/fs/cgroup/job/cpu.max", cpu_max);
  return {root.Path() + "/proc", root.Path() + "/sys"};
}

TEST(ThreadsProgramTest, WhatTheQuotaSaysReachesStandardError) {
  struct Case {
    const char* what;
    const char* cpu_max;
    std::vector<std::string> threads;
    const char* line;  // the warning, once; none for no quota line
  };
  const Case cases[] = {
      {"a quota file that is garbage",
       "lots of it\n",
       {"--threads", "all"},
       "/sys/fs/cgroup/job/cpu.max is not a quota; taken as none\n"},
      {"more threads than the quota",
       "100000 100000\n",
       {"--threads", "2"},
       "warning: --threads 2 is beyond the CPU quota of 1 processor:"},
      {"within the quota", "200000 100000\n", {"--threads", "2"}, nullptr},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    const MachineRoots roots = MachineWithCpuMax(root, c.cpu_max);
    std::vector<std::string> arguments = c.threads;
    arguments.insert(arguments.end(), {"--run", "cpu", "--repetitions", "1", "--format", "json"});
    PerThreadScriptedClock workers({4000000, 2000000, 1000000});
    const BenchRun run = RunBench(arguments, workers, "N", ErrorStream::NotTerminal, {}, roots);
    ASSERT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    const std::size_t at = run.err.find("quota");
    if (c.line == nullptr) {
      EXPECT_EQ(at, std::string::npos) << c.what << ": " << run.err;
      continue;
    }
    const std::size_t first = run.err.find(c.line);
    EXPECT_NE(first, std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.find(c.line, first + 1), std::string::npos) << c.what << ": " << run.err;
  }
}

// The real program on every processor it may run on: one thread or many,
// an interrupt stops them all.
TEST(ThreadsProgramTest, AnInterruptStopsEveryThreadAndLeavesNothingBehind) {
  TemporaryDirectory directory;
  testing::ChildProcess child = testing::ChildProcess::StartProgram(
      QUIBEX_BENCH_BINARY,
      {"--run", "cpu", "--threads", "all", "--min-time", "30", "--format", "json", "--output",
       directory.Path() + "/run.json", "--chart", directory.Path() + "/run.svg"},
      {"87"});
  EXPECT_TRUE(child.WaitUntilCatching(SIGINT)) << "no handler installed";
  // Well into the measurement, where every thread runs a kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  child.Signal(SIGINT);
  const bool ended = child.EndsWithin(20000);
  if (!ended) child.Signal(SIGKILL);
  const testing::ChildResult result = child.Finish();
  ASSERT_TRUE(ended) << "still running after the interrupt";
  EXPECT_FALSE(result.exited) << "exited with " << result.exit_code;
  EXPECT_EQ(result.signal_number, SIGINT);
  EXPECT_EQ(result.standard_error, "quibex-bench: stopped by a request to quit; nothing written\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quibex::batch
