// Protects what quibex-bench reads of the processors and where it puts its
// threads: processor lists as the kernel writes them, physical cores, SMT
// siblings, packages and shared caches from fixture /sys trees, the allowed
// set of a narrowed affinity mask, one thread per physical core before any
// sibling, the refusal of more threads than allowed processors, and the
// counts of a scaling curve.
#include "batch/measure/topology.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

// A machine of `cores` physical cores in `packages` packages, each core with
// `smt` logical processors numbered as Linux numbers them (cpu c, c + cores,
// ...), a private L1d and L2 per core, and one L3 per package.
struct FixtureMachine {
  // The defaults describe four cores in one package with two logical processors each, so online
  // reads 0-7. The tests below name all three values anyway, in the order cores, smt, packages.
  int cores = 4;
  int smt = 2;
  int packages = 1;
};

// Writes the files of one machine below `root`, which is the sys directory itself, so callers
// append "/sys" to their temporary directory. `packages` must divide `cores`: with 5 cores in 2
// packages the integer division gives 2 cores per package, and core 4 would land in a third
// package. More packages than cores would make the divisor zero.
void WriteMachine(const std::string& root, const FixtureMachine& machine) {
  const int logical = machine.cores * machine.smt;
  const int cores_per_package = machine.cores / machine.packages;
  const std::string cpu_root = "devices/system/cpu/";
  WriteTree(root, cpu_root + "online", "0-" + std::to_string(logical - 1) + "\n");
  for (int cpu = 0; cpu < logical; ++cpu) {
    // The remainder undoes the numbering c, c + cores. On 8 cores in 2 packages with SMT, cpu 13
    // is core 5, and 5 / 4 puts it in package 1.
    const int core = cpu % machine.cores;
    const int package = core / cores_per_package;
    std::string siblings;
    // Each processor of a core gets the same list, itself included: on 4 cores with SMT both cpu 1
    // and cpu 5 say "1,5". Without SMT the list is the processor alone.
    for (int s = 0; s < machine.smt; ++s) {
      if (s > 0) siblings += ',';
      siblings += std::to_string(core + s * machine.cores);
    }
    std::string package_cpus;
    // Siblings belong to the package of their core, so the list can have gaps: package 0 of 8
    // cores in 2 packages with SMT holds 0,1,2,3,8,9,10,11.
    for (int other = 0; other < logical; ++other) {
      if ((other % machine.cores) / cores_per_package == package) {
        // Tests for an empty list rather than for processor 0, because the second package starts
        // at a higher number and would otherwise begin with a comma.
        if (!package_cpus.empty()) package_cpus += ',';
        package_cpus += std::to_string(other);
      }
    }
    const std::string directory = cpu_root + "cpu" + std::to_string(cpu) + "/";
    WriteTree(root, directory + "topology/thread_siblings_list", siblings + "\n");
    WriteTree(root, directory + "topology/physical_package_id", std::to_string(package) + "\n");
    // The position in this list becomes the index directory, so index2 is the L3. Who shares a
    // cache is told only by the last column: the core's siblings for L1d and L2, the whole package
    // for L3.
    const std::vector<std::vector<std::string>> caches = {{"1", "Data", "32K", siblings},
                                                          {"2", "Unified", "1024K", siblings},
                                                          {"3", "Unified", "32768K", package_cpus}};
    for (std::size_t i = 0; i < caches.size(); ++i) {
      const std::string index = directory + "cache/index" + std::to_string(i) + "/";
      WriteTree(root, index + "level", caches[i][0] + "\n");
      WriteTree(root, index + "type", caches[i][1] + "\n");
      WriteTree(root, index + "size", caches[i][2] + "\n");
      WriteTree(root, index + "shared_cpu_list", caches[i][3] + "\n");
    }
  }
}

// Puts both roots inside the test's own directory, so nothing is read from the real machine. A
// test that writes no proc/self/cgroup there has no CPU quota to find.
MachineRoots RootsOf(const TemporaryDirectory& directory) {
  return {directory.Path() + "/proc", directory.Path() + "/sys"};
}

// Both ends are included, so Range(0, 7) holds eight numbers. A `last` below `first` gives an
// empty list.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// Parses each text and writes the result back in its shortest form. An empty text is a valid empty
// list and must stay distinct from nullopt, which stands for text that is no list.
TEST(TopologyTest, ProcessorListsAsTheKernelWritesThem) {
  struct Case {
    std::string text;
    std::optional<std::vector<int>> cpus;
    std::string shortest;
  };
  // "1,0,1" shows that the result is sorted and free of duplicates, and that even two neighbours
  // are written as a range, "0-1". The newline at the end is optional. "0-99999999" is well formed
  // but refused for its size. The refused texts leave `shortest` empty, as it is not compared for
  // them.
  const Case cases[] = {
      {"0-3\n", std::vector<int>{0, 1, 2, 3}, "0-3"},
      {"0,4", std::vector<int>{0, 4}, "0,4"},
      {"0-2,8,10-11\n", std::vector<int>{0, 1, 2, 8, 10, 11}, "0-2,8,10-11"},
      {"1,0,1", std::vector<int>{0, 1}, "0-1"},
      {"", std::vector<int>{}, "none"},
      {"3-1", std::nullopt, ""},
      {"0-", std::nullopt, ""},
      {"a", std::nullopt, ""},
      {"0,,1", std::nullopt, ""},
      {"-1", std::nullopt, ""},
      {"0-99999999", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<int>> cpus = ParseCpuList(c.text);
    EXPECT_EQ(cpus, c.cpus) << c.text;
    if (cpus) {
      EXPECT_EQ(CpuListText(*cpus), c.shortest) << c.text;
    }
  }
}

// Reads fixture machines under different masks, then looks closely at one processor and at the
// caches shared by a chosen set.
TEST(TopologyTest, CoresSiblingsPackagesAndCachesFromSys) {
  struct Case {
    const char* what;
    FixtureMachine machine;
    std::vector<int> allowed;
    int physical_cores;
    int packages;
    std::string text;
  };
  // Cores are counted among the allowed processors. Of 4 cores with SMT the mask 0-3 still reaches
  // all 4 cores, though only 4 of the 8 online processors. In the last case processor 5 is dropped
  // before anything is counted, which leaves 2 of 2.
  const Case cases[] = {
      {"4 cores with 2 siblings each",
       {4, 2, 1},
       Range(0, 7),
       4,
       1,
       "8 of 8 online processors allowed, 4 physical cores in 1 package, with SMT siblings"},
      {"no SMT",
       {15, 1, 1},
       Range(0, 14),
       15,
       1,
       "15 of 15 online processors allowed, 15 physical cores in 1 package, no SMT siblings"},
      {"two packages",
       {8, 2, 2},
       Range(0, 15),
       8,
       2,
       "16 of 16 online processors allowed, 8 physical cores in 2 packages, with SMT siblings"},
      // A mask that leaves one processor of each core: the machine has
      // siblings, the process may not use them.
      {"siblings taken away",
       {4, 2, 1},
       Range(0, 3),
       4,
       1,
       "4 of 8 online processors allowed, 4 physical cores in 1 package, their SMT siblings not "
       "allowed"},
      {"one processor",
       {1, 1, 1},
       {0},
       1,
       1,
       "1 of 1 online processor allowed, 1 physical core in 1 package, no SMT siblings"},
      // An allowed processor the machine does not have online is no processor.
      {"mask beyond the online ones",
       {2, 1, 1},
       {0, 1, 5},
       2,
       1,
       "2 of 2 online processors allowed, 2 physical cores in 1 package, no SMT siblings"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps the files of a larger machine from mixing with those
    // of a smaller one.
    TemporaryDirectory root;
    WriteMachine(root.Path() + "/sys", c.machine);
    const Topology topology = ReadTopology(c.allowed, RootsOf(root));
    EXPECT_TRUE(topology.cores_known) << c.what;
    EXPECT_EQ(topology.physical_cores, c.physical_cores) << c.what;
    EXPECT_EQ(topology.packages, c.packages) << c.what;
    EXPECT_EQ(TopologyText(topology), c.text) << c.what;
    // There is one entry of processor facts for each allowed processor. The lookup by index below
    // relies on this.
    ASSERT_EQ(topology.processors.size(), topology.allowed.size()) << c.what;
  }

  TemporaryDirectory root;
  WriteMachine(root.Path() + "/sys", {4, 2, 1});
  const Topology topology = ReadTopology(Range(0, 7), RootsOf(root));
  // Index 5 is cpu 5 only because the mask 0-7 has no gaps. With a narrowed mask the index and the
  // processor number differ.
  const ProcessorFacts& cpu5 = topology.processors[5];
  EXPECT_EQ(cpu5.cpu, 5);
  EXPECT_EQ(cpu5.core_cpus, (std::vector<int>{1, 5}));
  EXPECT_EQ(cpu5.package, 0);
  // Stops the test here if a cache is missing, since index 2 is read next.
  ASSERT_EQ(cpu5.caches.size(), 3u);
  EXPECT_EQ(cpu5.caches[2].level, 3);
  EXPECT_EQ(cpu5.caches[2].size, "32768K");
  EXPECT_EQ(cpu5.caches[2].shared_cpus, Range(0, 7));
  // Caches named by level and type, with the chosen processors that share them.
  EXPECT_EQ(SharedCacheTexts(topology, std::vector<int>{0, 1, 2, 3}),
            (std::vector<std::string>{"L3 32768K shared by cpus 0-3"}));
  // Both processors belong to core 1, so every level is shared. The text lists just the chosen
  // two, although the L3 serves all eight.
  EXPECT_EQ(SharedCacheTexts(topology, std::vector<int>{1, 5}),
            (std::vector<std::string>{"L1d 32K shared by cpus 1,5", "L2 1024K shared by cpus 1,5",
                                      "L3 32768K shared by cpus 1,5"}));
  // One processor alone shares nothing within the chosen set, even though its caches have other
  // users on the machine.
  EXPECT_TRUE(SharedCacheTexts(topology, std::vector<int>{2}).empty());
}

// Only the online list exists here, with no topology directories. Each processor then counts as a
// core, and a package count of 0 means that the number is unknown.
TEST(TopologyTest, AMachineThatDoesNotSayCountsEveryProcessorAsACore) {
  TemporaryDirectory root;
  WriteTree(root.Path(), "sys/devices/system/cpu/online", "0-3\n");
  const Topology topology = ReadTopology(Range(0, 3), RootsOf(root));
  EXPECT_FALSE(topology.cores_known);
  EXPECT_EQ(topology.physical_cores, 4);
  EXPECT_EQ(topology.packages, 0);
  EXPECT_EQ(TopologyText(topology),
            "4 of 4 online processors allowed; the machine does not say which share a core");
  EXPECT_EQ(PlacementText(topology, PlaceThreads(topology, 2)),
            "2 threads on cpus 0-1, one per logical processor (the machine does not say which "
            "processors share a core)");
  // Without /sys at all the allowed set is all there is.
  const Topology bare = ReadTopology(std::vector<int>{3, 1}, {root.Path() + "/x", "/nonexistent"});
  // The mask was passed as 3,1 and comes back sorted. With no online list to read, the allowed set
  // also serves as the online one.
  EXPECT_EQ(bare.online, (std::vector<int>{1, 3}));
  EXPECT_EQ(bare.allowed, (std::vector<int>{1, 3}));
}

// Checks the order in which processors are handed out and the sentence that describes it.
// `siblings` counts the threads that join a core which already has one.
TEST(TopologyTest, OneThreadPerPhysicalCoreBeforeAnySibling) {
  struct Case {
    const char* what;
    FixtureMachine machine;
    std::vector<int> allowed;
    int threads;
    std::vector<int> cpus;
    int siblings;
    std::string text;
  };
  // With 6 threads on 4 cores, cpus 0-3 take one thread each, then 4 and 5 join cores 0 and 1,
  // which makes 2 siblings. Being a sibling depends on the mask: where 0 and 1 are not allowed, 4
  // and 5 are the first of their cores and count as none. Adding 6 to that mask's placement gives
  // 1, because 2 already holds its core.
  const Case cases[] = {
      {"cores first",
       {4, 2, 1},
       Range(0, 7),
       4,
       {0, 1, 2, 3},
       0,
       "4 threads, one per physical core, on cpus 0-3"},
      {"then the siblings",
       {4, 2, 1},
       Range(0, 7),
       6,
       {0, 1, 2, 3, 4, 5},
       2,
       "6 threads on 4 physical cores, 2 of them on SMT siblings, on cpus 0-5"},
      {"all",
       {4, 2, 1},
       Range(0, 7),
       8,
       Range(0, 7),
       4,
       "8 threads on 4 physical cores, 4 of them on SMT siblings, on cpus 0-7"},
      // Only the siblings 4 and 5 of cores 0 and 1, and core 2 whole (2 and
      // 6), are allowed: cores in the order of their lowest allowed
      // processor, 6 last as the second of its core.
      {"a narrowed mask",
       {4, 2, 1},
       {2, 4, 5, 6},
       3,
       {2, 4, 5},
       0,
       "3 threads, one per physical core, on cpus 2,4-5"},
      {"a narrowed mask, all",
       {4, 2, 1},
       {2, 4, 5, 6},
       4,
       {2, 4, 5, 6},
       1,
       "4 threads on 3 physical cores, 1 of them on SMT siblings, on cpus 2,4-6"},
      {"one", {15, 1, 1}, Range(0, 14), 1, {0}, 0, "1 thread, on a physical core, on cpu 0"},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    WriteMachine(root.Path() + "/sys", c.machine);
    const Topology topology = ReadTopology(c.allowed, RootsOf(root));
    const ThreadPlacement placement = PlaceThreads(topology, c.threads);
    // Compares the order as well as the set, so a sibling placed before a free core fails even
    // when the same processors are used.
    EXPECT_EQ(placement.cpus, c.cpus) << c.what;
    EXPECT_EQ(placement.siblings, c.siblings) << c.what;
    EXPECT_EQ(PlacementText(topology, placement), c.text) << c.what;
  }
  TemporaryDirectory root;
  WriteMachine(root.Path() + "/sys", {4, 2, 1});
  const Topology topology = ReadTopology(Range(0, 7), RootsOf(root));
  // Siblings share a number, in the order their cores come.
  EXPECT_EQ(CoreNumbers(topology, std::vector<int>{0, 1, 4, 5, 2}),
            (std::vector<int>{0, 1, 0, 1, 2}));
}

// Turns a requested thread count into a number, and separately decides whether that number is
// refused. Neither root has a quota, so only the mask limits the counts.
TEST(TopologyTest, ThreadCountsAndTheirRefusal) {
  TemporaryDirectory root;
  WriteMachine(root.Path() + "/sys", {4, 2, 1});
  const Topology whole = ReadTopology(Range(0, 7), RootsOf(root));
  // Cpus 1 and 5 are the two halves of one core, which is why this mask gives 1 thread for Cores
  // and 2 for All.
  const Topology narrowed = ReadTopology(std::vector<int>{1, 5}, RootsOf(root));
  EXPECT_EQ(ThreadsFor(whole, {ThreadCount::Cores, 0}), 4);
  EXPECT_EQ(ThreadsFor(whole, {ThreadCount::All, 0}), 8);
  EXPECT_EQ(ThreadsFor(narrowed, {ThreadCount::Cores, 0}), 1);
  EXPECT_EQ(ThreadsFor(narrowed, {ThreadCount::All, 0}), 2);
  // An explicit number passes through unchanged, even above the 2 allowed processors. Turning it
  // down is left to ThreadsRefused.
  EXPECT_EQ(ThreadsFor(narrowed, {ThreadCount::Number, 7}), 7);

  // No text means the count is accepted, and a count equal to the allowed processors still is. The
  // last argument is the option as the user wrote it and opens the message.
  EXPECT_EQ(ThreadsRefused(whole, 8, "--threads 8"), std::nullopt);
  EXPECT_EQ(ThreadsRefused(whole, 9, "--threads 9"),
            "--threads 9: more threads than the 8 processors this process may run on (cpus 0-7)");
  // The allowed set counts, not the processors the machine has.
  EXPECT_EQ(ThreadsRefused(narrowed, 2, "--threads 2"), std::nullopt);
  // The remark about the online processors and the mask appears only when the process is allowed
  // fewer than the machine has. The message for the whole machine above goes without it.
  EXPECT_EQ(ThreadsRefused(narrowed, 3, "--threads 3"),
            "--threads 3: more threads than the 2 processors this process may run on (cpus 1,5 "
            "of the 8 online; its affinity mask or cgroup takes the others away)");
}

// The counts rise without repeats and always end at the maximum.
TEST(TopologyTest, AScalingCurveDoublesUpToAllAndStopsAtTheCores) {
  struct Case {
    int max_threads;
    int physical_cores;
    std::vector<int> counts;
  };
  // For 12 threads on 6 cores the doublings are 1, 2, 4, 8; the core count 6 goes in between and
  // 12 closes the curve. For 16 on 8 the core count is itself a doubling and appears once.
  const Case cases[] = {
      {15, 15, {1, 2, 4, 8, 15}},
      {16, 8, {1, 2, 4, 8, 16}},
      {12, 6, {1, 2, 4, 6, 8, 12}},
      {1, 1, {1}},
      {2, 2, {1, 2}},
      {3, 1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScalingCounts(c.max_threads, c.physical_cores), c.counts) << c.max_threads;
  }
}

// Reads the real mask of the test process, so the outer checks can ask only for a sorted list that
// is not empty.
TEST(TopologyTest, TheAllowedSetIsThisProcesssAffinityMask) {
  std::string error;
  const std::optional<std::vector<int>> allowed = AllowedProcessors(error);
  ASSERT_TRUE(allowed) << error;
  EXPECT_FALSE(allowed->empty());
  EXPECT_TRUE(std::is_sorted(allowed->begin(), allowed->end()));
  // A narrower mask, as taskset or a cgroup's cpuset gives one.
  const testing::ChildResult narrowed = testing::RunInChild([&] {
    // Runs in a child process because a narrowed mask would otherwise stay in force for the tests
    // that follow.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Picks a processor from the current mask, since the kernel refuses a mask that holds no
    // processor the process may use.
    CPU_SET(allowed->back(), &one);
    // A failure here prints nothing, and the comparison in the parent then fails against the
    // expected number.
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    std::string child_error;
    const std::optional<std::vector<int>> mine = AllowedProcessors(child_error);
    if (mine) std::printf("%s", CpuListText(*mine).c_str());
  });
  EXPECT_EQ(narrowed.standard_output, std::to_string(allowed->back()));
}

}  // namespace
}  // namespace quibex::batch

namespace quibex::batch {
namespace {

// Lays out cgroup files for each case and reads the quota as a whole number of processors, then
// checks how a quota changes the thread counts.
TEST(CpuQuotaTest, TheQuotaOfEachCgroupVersionCapsTheThreads) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<int> quota;
    bool warns;
  };
  // The quota is the allowed time divided by the period, rounded up: 150000 / 100000 gives 2 and
  // 50000 / 100000 gives 1. "max" and -1 mean no limit and raise no warning, while unreadable text
  // gives no quota and a warning. The smallest quota on the path from the group upwards wins, so a
  // parent's 1 beats a child's 4, and a child without a limit takes its parent's 3.
  const Case cases[] = {
      {"version 2, two processors",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "200000 100000\n"}},
       2, false},
      {"version 2, a part of a processor rounds up",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
       2, false},
      {"version 2, no quota",
       {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
       std::nullopt, false},
      {"version 2 beside version 1",
       {{"proc/self/cgroup", "1:cpu:/\n0::/job\n"},
        {"sys/fs/cgroup/unified/job/cpu.max", "300000 100000\n"}},
       3, false},
      {"version 1",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/docker/x\n"},
        {"sys/fs/cgroup/cpu/docker/x/cpu.cfs_quota_us", "200000\n"},
        {"sys/fs/cgroup/cpu/docker/x/cpu.cfs_period_us", "100000\n"}},
       2, false},
      {"version 1, no quota",
       {{"proc/self/cgroup", "4:cpu:/\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt, false},
      {"garbage", {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "lots\n"}},
       std::nullopt, true},
      {"version 2, a parent's smaller quota binds the child",
       {{"proc/self/cgroup", "0::/slice/job\n"},
        {"sys/fs/cgroup/slice/cpu.max", "100000 100000\n"},
        {"sys/fs/cgroup/slice/job/cpu.max", "400000 100000\n"}},
       1, false},
      {"version 2, a child without a quota under a parent with one",
       {{"proc/self/cgroup", "0::/slice/job\n"},
        {"sys/fs/cgroup/slice/cpu.max", "300000 100000\n"},
        {"sys/fs/cgroup/slice/job/cpu.max", "max 100000\n"}},
       3, false},
      {"version 1, the parent's quota",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/docker/x\n"},
        {"sys/fs/cgroup/cpu/docker/cpu.cfs_quota_us", "50000\n"},
        {"sys/fs/cgroup/cpu/docker/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpu/docker/x/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu/docker/x/cpu.cfs_period_us", "100000\n"}},
       1, false},
      {"a machine that hides its cgroup", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    for (const auto& [path, text] : c.files) WriteTree(root.Path(), path, text);
    // Declared inside the loop so that a warning from one case cannot count for the next.
    std::string warning;
    EXPECT_EQ(ReadCpuQuota(RootsOf(root), &warning), c.quota) << c.what;
    EXPECT_EQ(!warning.empty(), c.warns) << c.what << ": " << warning;
  }

  TemporaryDirectory root;
  WriteTree(root.Path(), "proc/self/cgroup", "0::/job\n");
  WriteTree(root.Path(), "sys/fs/cgroup/job/cpu.max", "200000 100000\n");
  // No online list is written, so the mask 0-7 stands for the machine and each processor counts as
  // a core. Without the quota both Cores and All would give 8.
  const Topology topology = ReadTopology(Range(0, 7), RootsOf(root));
  EXPECT_EQ(ThreadsFor(topology, {ThreadCount::All, 0}), 2);
  EXPECT_EQ(ThreadsFor(topology, {ThreadCount::Cores, 0}), 2);
  // The quota caps only the counts chosen automatically. A number the user names is kept, here 6
  // against a quota of 2.
  EXPECT_EQ(ThreadsFor(topology, {ThreadCount::Number, 6}), 6);
  // Looks for the quota's phrase alone, so the wording around it may change without breaking this
  // test.
  EXPECT_NE(TopologyText(topology).find("2 of 8 processors by the CPU quota"), std::string::npos)
      << TopologyText(topology);
}

}  // namespace
}  // namespace quibex::batch
