// Protects what the probe reads around a kernel call: the differences of the
// thread's run-queue wait, its processor's steal and the cgroup's quota
// periods between before and after the call, read from a fixture machine;
// a machine that hides a file or holds garbage in it leaves that figure out
// and nothing else, while the thread's own figures are always there.
#include "batch/measure/call_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

MachineRoots RootsOf(const TemporaryDirectory& directory) {
  return {directory.Path() + "/proc", directory.Path() + "/sys"};
}

// /proc/stat with the same steal on every processor, so that the processor
// the test runs on does not matter.
std::string StatWithSteal(int steal_ticks) {
  std::string text = "cpu  1 2 3 4 5 6 7 " + std::to_string(steal_ticks * 1024) + " 0 0\n";
  for (int cpu = 0; cpu < 1024; ++cpu) {
    text += "cpu" + std::to_string(cpu) + " 1 2 3 4 5 6 7 " + std::to_string(steal_ticks) +
            " 0 0\n";
  }
  return text + "intr 0\n";
}

struct MachineState {
  std::string schedstat;
  std::string stat;
  std::string cpu_stat;
};

void WriteMachine(const TemporaryDirectory& root, const MachineState& state) {
  WriteTree(root.Path(), "proc/self/cgroup", "0::/job\n");
  if (!state.schedstat.empty()) WriteTree(root.Path(), "proc/thread-self/schedstat", state.schedstat);
  if (!state.stat.empty()) WriteTree(root.Path(), "proc/stat", state.stat);
  if (!state.cpu_stat.empty()) WriteTree(root.Path(), "sys/fs/cgroup/job/cpu.stat", state.cpu_stat);
}

TEST(CallProbeTest, ACallGetsWhatTheMachineCountedMeanwhile) {
  const long tick_ns = 1000000000 / ::sysconf(_SC_CLK_TCK);
  struct Case {
    const char* what;
    MachineState before;
    MachineState after;
    std::optional<std::int64_t> wait_ns;
    std::optional<std::int64_t> steal_ns;
    std::optional<std::int64_t> periods;
    std::optional<std::int64_t> throttled;
  };
  const Case cases[] = {
      {"every counter moved",
       {"5000 1000 3\n", StatWithSteal(10), "nr_periods 20\nnr_throttled 4\nthrottled_usec 9\n"},
       {"9000 6000 5\n", StatWithSteal(13), "nr_periods 25\nnr_throttled 6\nthrottled_usec 99\n"},
       5000, 3 * tick_ns, 5, 2},
      {"a quiet call", {"5000 1000 3\n", StatWithSteal(10), "nr_periods 20\nnr_throttled 4\n"},
       {"9000 1000 3\n", StatWithSteal(10), "nr_periods 20\nnr_throttled 4\n"}, 0, 0, 0, 0},
      {"a machine that hides them all", {}, {}, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"garbage in every file", {"run wait\n", "cpu0 lots\n", "nr_periods many\n"},
       {"run wait\n", "cpu0 lots\n", "nr_periods many\n"}, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {"a cgroup without a quota's counters",
       {"5000 1000 3\n", StatWithSteal(10), "usage_usec 5\n"},
       {"9000 1500 3\n", StatWithSteal(11), "usage_usec 9\n"}, 500, tick_ns, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    WriteMachine(root, c.before);
    const std::unique_ptr<CallProbe> probe = MakeMachineCallProbe(RootsOf(root));
    probe->BeforeCall();
    WriteMachine(root, c.after);
    const CallConditions call = probe->AfterCall();
    EXPECT_EQ(call.runqueue_wait_ns, c.wait_ns) << c.what;
    // A call that moved processors has no steal of its own; this one may
    // have been moved between the two readings.
    if (call.steal_ns) {
      EXPECT_EQ(call.steal_ns, c.steal_ns) << c.what;
    }
    EXPECT_EQ(call.quota_periods, c.periods) << c.what;
    EXPECT_EQ(call.throttled_periods, c.throttled) << c.what;
    // What is the thread's own is there whatever the files say.
    ASSERT_TRUE(call.reference_ns) << c.what;
    EXPECT_GT(*call.reference_ns, 0) << c.what;
    EXPECT_TRUE(call.involuntary_switches) << c.what;
    ASSERT_TRUE(call.allowed_cpus) << c.what;
    EXPECT_GE(*call.allowed_cpus, 1) << c.what;
    EXPECT_GE(call.cpu, 0) << c.what;
  }
}

}  // namespace
}  // namespace quibex::batch
