// What quibex-bench reports about the machine a measurement ran on, and the
// settings that make measurements noisy where the machine tells them: the
// frequency governor and the boost; and what built the program. The files
// are read under roots that a test can point at a fixture tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::batch {

struct MachineInfo {
  std::string cpu;       // the processor's model name, or "unknown"
  int logical_cpus = 0;  // processors online
  std::string kernel;    // operating system name and release
  std::string compiler;  // the compiler that built this program
  // Whether the facts below were looked for: a report written before they
  // were holds none of them, which says nothing of the machine.
  bool facts_read = false;
  // Each where the machine says, none otherwise: the host's name, the
  // processor's microcode revision, whether the processor says it runs
  // under a hypervisor and which one, and the frequency governor and boost
  // of the processor measured on.
  std::optional<std::string> host;
  std::optional<std::string> microcode;
  std::optional<bool> hypervisor;
  std::optional<std::string> hypervisor_type;
  std::optional<std::string> governor;
  std::optional<bool> boost_on;
  // Whether the memory size was looked for (a report written before it was
  // recorded holds no word on it), and the memory the kernel manages
  // (meminfo's MemTotal) in bytes, none where the machine does not tell.
  bool memory_read = false;
  std::optional<std::int64_t> memory_bytes;
};

// What built this program: its build tag, compiler, build type and the
// compiler flags of that type.
struct BuildFacts {
  std::string tag;
  std::string compiler;
  std::string type;
  std::string flags;
};
BuildFacts ThisBuild();

// Where the machine's facts are read from: HostMachineRoots() for the
// program, a fixture tree of its own for a test. Every reader takes it, with
// no default, so that no test reads the host by leaving it out.
struct MachineRoots {
  std::string proc;
  std::string sys;
  // The processor's own word on its hypervisor, asked where sys does not
  // name one: the 12 characters of the vendor signature of cpuid leaf
  // 0x40000000, none when the processor says it runs on none. Unset, as
  // for a fixture machine, nothing is asked.
  std::function<std::optional<std::string>()> hypervisor_signature = {};
};

// "/proc" and "/sys", and the processor's cpuid.
MachineRoots HostMachineRoots();

// The hypervisor leaf's vendor signature by the cpuid instruction, when the
// processor says it runs under a hypervisor (leaf 1, ECX bit 31).
std::optional<std::string> ReadHypervisorSignature();
// The hypervisor a signature names ("KVMKVMKVM" is "KVM"); an unknown one
// as its own characters, without the NULs that pad it.
std::string HypervisorNameOf(std::string_view signature);

struct FrequencySettings {
  // The governor of the processor measured on; none when the machine does
  // not tell (no cpufreq, as in many virtual machines).
  std::optional<std::string> governor;
  // True when a boost or turbo is on, false when it is off; none when the
  // machine does not tell.
  std::optional<bool> boost_on;
};

// The processor's model name and microcode and the hypervisor flag from
// the first processor of cpuinfo, the host's name from proc's
// sys/kernel/hostname, the memory size from proc's meminfo, the
// hypervisor's type from sys's hypervisor/type or else the processor's
// signature; the processors online, the kernel and
// the compiler from the system and the build. Governor and boost are left
// to ReadFrequencySettings, which knows the processor measured on.
MachineInfo ReadMachineInfo(const MachineRoots& roots);
// cpu is the processor the process is pinned to, or 0.
FrequencySettings ReadFrequencySettings(int cpu, const MachineRoots& roots);

// The directories of the process's CPU cgroup that hold its cpu.stat, in
// the order to try them: version 2 (mounted alone, or beside version 1 as
// unified), then version 1's cpu controller. Read from proc's self/cgroup.
std::vector<std::string> CpuCgroupDirectories(const MachineRoots& roots);

// How many processors the cgroup's CPU quota allows, rounded up (cpu.max,
// or cpu.cfs_quota_us over cpu.cfs_period_us); none without a quota or
// where the machine does not tell. A file that is garbage is taken as no
// quota, and told in the warning line when one is given.
std::optional<int> ReadCpuQuota(const MachineRoots& roots, std::string* warning = nullptr);

// The memory size of meminfo's text, in bytes: its MemTotal line's number
// of kB (which the kernel counts in 1024 bytes); none without a line that
// says it plainly.
std::optional<std::int64_t> MemTotalBytes(std::string_view meminfo);

// The first line of a one-line file of /proc or /sys without its trailing
// blanks; none when it cannot be read.
std::optional<std::string> ReadFirstLine(const std::string& path);

}  // namespace quibex::batch
