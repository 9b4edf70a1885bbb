// Protects the suite from the machine it runs on: a host whose processor
// says its boost is on and its governor is powersave (a tmpfs over its
// /sys/devices/system/cpu, in a private mount namespace of a child) changes
// nothing in what the program tests see, because they read the fixture
// machine; and the program reads where its roots point.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/batch/bench_support.h"
#include "tests/kernels/control_word_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

constexpr int kNoNamespace = 77;

// In a private mount namespace (entered as root, or as the root of a user
// namespace of its own where the system allows one), hides the host's
// processors behind a tmpfs that says boost on and governor powersave.
bool ShowANoisyHost() {
  const bool root = ::geteuid() == 0;
  if (::unshare(root ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string cpu = "/sys/devices/system/cpu";
  if (::mount("tmpfs", cpu.c_str(), "tmpfs", 0, nullptr) != 0) return false;
  std::filesystem::create_directories(cpu + "/cpu0/cpufreq");
  std::filesystem::create_directories(cpu + "/cpufreq");
  std::ofstream(cpu + "/cpu0/cpufreq/scaling_governor") << "powersave\n";
  std::ofstream(cpu + "/cpufreq/boost") << "1\n";
  return true;
}

TEST(MachineRootsTest, TheProgramTestsNeverReadTheHostsProcessors) {
  testing::ChildProcess child = testing::ChildProcess::Start([] {
    if (!ShowANoisyHost()) std::_Exit(kNoNamespace);
    // The host now warns, read as the program reads it...
    const FrequencySettings host = ReadFrequencySettings(0, HostMachineRoots());
    if (host.governor != "powersave" || host.boost_on != true) std::_Exit(3);
    // ...and a run of the program tests does not.
    ScriptedBenchClock clock({2000000});
    const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "2"}, clock);
    if (run.exit_code != 0) std::_Exit(5);
    const bool warned =
        run.err.find("governor") != std::string::npos || run.err.find("boost") != std::string::npos;
    std::_Exit(warned ? 4 : 0);
  });
  const testing::ChildResult result = child.Finish();
  ASSERT_TRUE(result.exited);
  if (result.exit_code == kNoNamespace) {
    GTEST_SKIP() << "no private mount namespace here (neither root nor user namespaces)";
  }
  const char* const why[] = {"",
                             "",
                             "",
                             "the host was not shown as noisy",
                             "a program test read the host",
                             "the run failed"};
  EXPECT_EQ(result.exit_code, 0) << why[std::min(result.exit_code, 5)];
}

TEST(MachineRootsTest, TheRunReadsTheMachineWhereItsRootsPoint) {
  TemporaryDirectory directory;
  WriteTree(directory.Path(), "proc/cpuinfo", "model name\t: Slow Fixture\n");
  WriteTree(directory.Path(), "sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "ondemand\n");
  WriteTree(directory.Path(), "sys/devices/system/cpu/cpufreq/boost", "1\n");
  ScriptedBenchClock clock({2000000});
  const BenchRun run =
      RunBench({"--run", "cpu", "--repetitions", "2", "--format", "json"}, clock, "",
               ErrorStream::NotTerminal, {},
               MachineRoots{directory.Path() + "/proc", directory.Path() + "/sys"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\"cpu\": \"Slow Fixture\""), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("governor of cpu0 is 'ondemand'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("boost is on"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace quibex::batch
