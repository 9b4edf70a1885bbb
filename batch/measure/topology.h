// The processors this process may run on and how they share the machine,
// as /sys tells it: which logical processors are SMT siblings of one
// physical core, the package each sits in and the caches they share; and the
// choice of processors for a number of threads. The allowed set is the
// affinity mask the process was started with (a cgroup's cpuset or taskset
// narrow it), never the count of all processors. Files are read under roots
// that a test points at a fixture tree.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/measure/machine_info.h"

namespace quibex::batch {

// The most threads a run may start: the processors an affinity mask holds.
inline constexpr int kMaxThreads = 1024;

struct CacheFacts {
  int level = 0;
  std::string type;  // "Data", "Instruction" or "Unified"
  std::string size;  // as the machine writes it ("32K")
  std::vector<int> shared_cpus;
};

struct ProcessorFacts {
  int cpu = 0;
  // -1 when the machine does not say.
  int package = -1;
  // The logical processors of its physical core, itself among them; itself
  // alone when the machine does not say.
  std::vector<int> core_cpus;
  std::vector<CacheFacts> caches;
};

struct Topology {
  // Processors online; the allowed ones when the machine does not say.
  std::vector<int> online;
  // The affinity mask among the online processors, in number order.
  std::vector<int> allowed;
  // One per allowed processor, in the same order.
  std::vector<ProcessorFacts> processors;
  // The machine says which processors share a core.
  bool cores_known = false;
  // Physical cores and packages with at least one allowed processor.
  int physical_cores = 0;
  int packages = 0;
  // How many processors the cgroup's CPU quota allows, where it sets one.
  std::optional<int> quota_cpus;
  // A warning line for a quota file that held no quota; empty otherwise.
  std::string quota_warning;
};

// "0-3,8,10-11" as the kernel writes processor lists; none when the text is
// not one. A trailing line end is allowed.
std::optional<std::vector<int>> ParseCpuList(std::string_view text);
// Such a text for sorted numbers, runs of two or more as "first-last" as the
// kernel writes them; "none" for no numbers.
std::string CpuListText(std::span<const int> cpus);

// The affinity mask of this process, sorted; none with the reason when the
// system does not tell it.
std::optional<std::vector<int>> AllowedProcessors(std::string& error);
// Pins the calling thread to the processor. None, or the reason it could
// not: "out of range" for a number no processor set holds, else the
// system's.
std::optional<std::string> PinCallingThread(int cpu);

// Pins the calling thread to a processor, as PinCallingThread does; called
// from any thread, each pinning itself.
using PinThread = std::function<std::optional<std::string>(int cpu)>;

// The processors this process may run on and the pinning of a thread to
// one of them, as MachineRoots is for the machine's files: the system's for
// the program (HostProcessors()), a fixture machine's for a test, so that a
// run of several threads is tested on a machine of any size.
struct Processors {
  // As AllowedProcessors.
  std::function<std::optional<std::vector<int>>(std::string& error)> allowed;
  PinThread pin;
};

// The affinity mask and sched_setaffinity(2).
Processors HostProcessors();

Topology ReadTopology(std::span<const int> allowed, const MachineRoots& roots);

// The allowed processors in the order threads take them: the first of every
// physical core (cores in the order of their lowest allowed processor),
// then the second of every core that has one, and so on. So the first
// physical_cores threads each have a core of their own.
std::vector<int> ProcessorOrder(const Topology& topology);

// What --threads asks for.
enum class ThreadCount { Number, Cores, All };
struct ThreadRequest {
  ThreadCount count = ThreadCount::Number;
  int number = 1;  // for ThreadCount::Number
};

// The number of threads a request comes to here: a number as it is, cores
// one per physical core, all every allowed processor; cores and all at most
// as many as the CPU quota allows.
int ThreadsFor(const Topology& topology, const ThreadRequest& request);

// One line saying why that many threads cannot run here, or none when they
// can: more threads than allowed processors. option names the request as
// given ("--threads 20").
std::optional<std::string> ThreadsRefused(const Topology& topology, int threads,
                                          std::string_view option);

// The thread counts of a scaling curve up to max_threads: 1, 2, 4, ...
// below it, the number of physical cores where that lies between, and
// max_threads itself.
std::vector<int> ScalingCounts(int max_threads, int physical_cores);

struct ThreadPlacement {
  // One processor per thread, the first threads of ProcessorOrder.
  std::vector<int> cpus;
  // Physical cores the threads use, and threads beyond the first on a core.
  int cores = 0;
  int siblings = 0;
};

ThreadPlacement PlaceThreads(const Topology& topology, int threads);
// The cores and siblings of threads on these processors.
ThreadPlacement PlacementOf(const Topology& topology, std::span<const int> cpus);
// For each of the processors a number of its physical core, equal for SMT
// siblings.
std::vector<int> CoreNumbers(const Topology& topology, std::span<const int> cpus);

// One line on where the threads run: "4 threads, one per physical core, on
// cpus 0-3", "6 threads on 4 physical cores, 2 of them on SMT siblings, on
// cpus 0-5", or that the machine does not say which processors share a core.
std::string PlacementText(const Topology& topology, const ThreadPlacement& placement);

// The caches that two or more of the processors share, one line each, by
// level: "L3 32768K shared by cpus 0-14". Only what the machine says.
std::vector<std::string> SharedCacheTexts(const Topology& topology, std::span<const int> cpus);

// The machine in one line: "15 of 15 online processors allowed, 15 physical
// cores in 1 package, no SMT siblings".
std::string TopologyText(const Topology& topology);

}  // namespace quibex::batch
