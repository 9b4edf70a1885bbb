// The reference loop and the machine's counters around a kernel call.
#include "batch/measure/call_probe.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quibex::batch {

namespace {

std::int64_t ThreadCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<std::int64_t> InvoluntarySwitches() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
  return usage.ru_nivcsw;
}

// The second field of the thread's schedstat: nanoseconds it waited on the
// run queue while others ran.
std::optional<std::int64_t> RunqueueWait(const std::string& path) {
  std::ifstream file(path);
  std::int64_t run_ns = 0;
  std::int64_t wait_ns = 0;
  if (!(file >> run_ns >> wait_ns)) return std::nullopt;
  return wait_ns;
}

// The steal ticks of one processor in /proc/stat (its eighth number).
std::optional<std::int64_t> StealTicks(const std::string& path, int cpu) {
  if (cpu < 0) return std::nullopt;
  std::ifstream file(path);
  const std::string name = "cpu" + std::to_string(cpu);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != name) continue;
    std::int64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if (!(fields >> value)) return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

struct QuotaCounts {
  std::int64_t periods = 0;
  std::int64_t throttled = 0;
};

std::optional<QuotaCounts> ReadQuotaCounts(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path);
  std::string key;
  std::int64_t value = 0;
  QuotaCounts counts;
  bool periods = false;
  bool throttled = false;
  while (file >> key >> value) {
    if (key == "nr_periods") {
      counts.periods = value;
      periods = true;
    } else if (key == "nr_throttled") {
      counts.throttled = value;
      throttled = true;
    }
  }
  if (!periods || !throttled) return std::nullopt;
  return counts;
}

// The cpu.stat of the process's cgroup that counts periods.
std::string QuotaStatPath(const MachineRoots& roots) {
  for (const std::string& directory : CpuCgroupDirectories(roots)) {
    if (ReadQuotaCounts(directory + "/cpu.stat")) return directory + "/cpu.stat";
  }
  return {};
}

class MachineCallProbe final : public CallProbe {
 public:
  explicit MachineCallProbe(const MachineRoots& roots)
      : schedstat_path_(roots.proc + "/thread-self/schedstat"),
        stat_path_(roots.proc + "/stat"),
        quota_path_(QuotaStatPath(roots)),
        tick_ns_(1000000000 / std::max<long>(1, ::sysconf(_SC_CLK_TCK))) {}

  void BeforeCall() override {
    const std::int64_t start = ThreadCpuNanoseconds();
    RunReferenceLoop();
    reference_ns_ = ThreadCpuNanoseconds() - start;
    cpu_ = ::sched_getcpu();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // The process's processors, as its first thread holds them: a worker's
    // own mask is its one processor, which a shrinking cpuset does not
    // show until it takes that one away.
    allowed_ = ::sched_getaffinity(::getpid(), sizeof mask, &mask) == 0
                   ? std::optional<int>(CPU_COUNT(&mask))
                   : std::nullopt;
    switches_ = InvoluntarySwitches();
    wait_ns_ = RunqueueWait(schedstat_path_);
    steal_ = StealTicks(stat_path_, cpu_);
    quota_ = ReadQuotaCounts(quota_path_);
  }

  CallConditions AfterCall() override {
    CallConditions conditions;
    conditions.reference_ns = reference_ns_;
    conditions.cpu = cpu_;
    conditions.allowed_cpus = allowed_;
    const std::optional<std::int64_t> switches = InvoluntarySwitches();
    if (switches && switches_) conditions.involuntary_switches = *switches - *switches_;
    const std::optional<std::int64_t> wait_ns = RunqueueWait(schedstat_path_);
    if (wait_ns && wait_ns_) conditions.runqueue_wait_ns = *wait_ns - *wait_ns_;
    if (::sched_getcpu() == cpu_) {
      const std::optional<std::int64_t> steal = StealTicks(stat_path_, cpu_);
      if (steal && steal_) conditions.steal_ns = (*steal - *steal_) * tick_ns_;
    }
    const std::optional<QuotaCounts> quota = ReadQuotaCounts(quota_path_);
    if (quota && quota_) {
      conditions.quota_periods = quota->periods - quota_->periods;
      conditions.throttled_periods = quota->throttled - quota_->throttled;
    }
    return conditions;
  }

 private:
  std::string schedstat_path_;
  std::string stat_path_;
  std::string quota_path_;
  std::int64_t tick_ns_;
  std::int64_t reference_ns_ = 0;
  int cpu_ = -1;
  std::optional<int> allowed_;
  std::optional<std::int64_t> switches_;
  std::optional<std::int64_t> wait_ns_;
  std::optional<std::int64_t> steal_;
  std::optional<QuotaCounts> quota_;
};

}  // namespace

void RunReferenceLoop() {
  std::uint64_t value = 3;
  std::int64_t left = kReferenceMultiplications;
  // Each multiplication waits for the one before it: the chain runs at one
  // multiplication per multiplier latency, whatever else the core can do.
  asm volatile(
      "1:\n\t"
      "imulq %[value], %[value]\n\t"
      "decq %[left]\n\t"
      "jnz 1b"
      : [value] "+r"(value), [left] "+r"(left)
      :
      : "cc");
}

std::unique_ptr<CallProbe> MakeMachineCallProbe(const MachineRoots& roots) {
  return std::make_unique<MachineCallProbe>(roots);
}

}  // namespace quibex::batch
