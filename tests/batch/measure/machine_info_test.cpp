// Protects what quibex-bench reads about the machine: the processor's name,
// microcode and hypervisor, the host's name, the memory size, and the
// frequency governor and boost where the machine tells them, and nothing
// invented where it does not.
#include "batch/measure/machine_info.h"

#include <gtest/gtest.h>

#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

TEST(MachineInfoTest, TheProcessorsNameFromCpuinfo) {
  TemporaryDirectory root;
  WriteTree(root.Path(), "proc/cpuinfo",
            "processor\t: 0\nvendor_id\t: Example\nmodel name\t: Example CPU 3000 @ 3.0GHz  \n"
            "processor\t: 1\nmodel name\t: Example CPU 3000 @ 3.0GHz\n");
  const MachineInfo info = ReadMachineInfo({root.Path() + "/proc", root.Path() + "/sys"});
  EXPECT_EQ(info.cpu, "Example CPU 3000 @ 3.0GHz");
  EXPECT_GT(info.logical_cpus, 0);
  EXPECT_TRUE(info.kernel.starts_with("Linux ")) << info.kernel;
  EXPECT_FALSE(info.compiler.empty());

  const MachineInfo unknown = ReadMachineInfo({root.Path() + "/none", root.Path() + "/none"});
  EXPECT_EQ(unknown.cpu, "unknown");
}

TEST(MachineInfoTest, MicrocodeHostAndHypervisorWhereTheMachineTellsThem) {
  const std::string kvm("KVMKVMKVM\0\0\0", 12);
  struct Case {
    const char* what;
    std::string cpuinfo;
    std::vector<std::pair<std::string, std::string>> files;  // under the root
    std::optional<std::string> signature;                   // what cpuid says
    std::optional<std::string> microcode;
    std::optional<bool> hypervisor;
    std::optional<std::string> hypervisor_type;
    std::optional<std::string> host;
  };
  const std::string first = "processor\t: 0\nmodel name\t: Example CPU\n";
  const Case cases[] = {
      {"nothing told", "", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"bare metal",
       first + "microcode\t: 0xa0011d1\nflags\t\t: fpu sse2 hypervisorless\n",
       {{"proc/sys/kernel/hostname", "bench-01\n"}},
       std::nullopt, "0xa0011d1", false, std::nullopt, "bench-01"},
      {"the processor names its hypervisor",
       first + "flags\t\t: fpu hypervisor sse2\n", {}, kvm, std::nullopt, true, "KVM",
       std::nullopt},
      {"sys names it before the processor",
       first + "flags\t\t: fpu hypervisor\n", {{"sys/hypervisor/type", "xen\n"}}, kvm,
       std::nullopt, true, "xen", std::nullopt},
      {"a hypervisor of its own signature",
       first + "flags\t\t: hypervisor\n", {}, std::string("OwnVisor\0\0\0\0", 12), std::nullopt,
       true, "OwnVisor", std::nullopt},
      {"the first processor speaks for the machine",
       first + "microcode\t: 0x1\n\nprocessor\t: 1\nmodel name\t: Other CPU\n"
               "microcode\t: 0x2\nflags\t\t: hypervisor\n",
       {}, std::nullopt, "0x1", std::nullopt, std::nullopt, std::nullopt},
      {"empty files tell nothing",
       first + "microcode\t:\n", {{"proc/sys/kernel/hostname", "\n"}, {"sys/hypervisor/type", ""}},
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    WriteTree(root.Path(), "proc/cpuinfo", c.cpuinfo);
    for (const auto& [relative, text] : c.files) WriteTree(root.Path(), relative, text);
    MachineRoots roots{root.Path() + "/proc", root.Path() + "/sys"};
    if (c.signature) roots.hypervisor_signature = [&c] { return c.signature; };
    const MachineInfo info = ReadMachineInfo(roots);
    EXPECT_TRUE(info.facts_read) << c.what;
    EXPECT_EQ(info.microcode, c.microcode) << c.what;
    EXPECT_EQ(info.hypervisor, c.hypervisor) << c.what;
    EXPECT_EQ(info.hypervisor_type, c.hypervisor_type) << c.what;
    EXPECT_EQ(info.host, c.host) << c.what;
  }
}

TEST(MachineInfoTest, MemorySizeFromMeminfo) {
  struct Case {
    std::string_view line;
    std::optional<std::int64_t> bytes;
  };
  const Case cases[] = {
      {"MemTotal:       24678068 kB", 24678068LL * 1024},
      {"MemTotal: 1 kB", 1024},
      {"MemTotal:       24678068 kB  ", 24678068LL * 1024},
      {"MemTotal:       24678068", std::nullopt},
      {"MemTotal:       24678068 MB", std::nullopt},
      {"MemTotal:       0 kB", std::nullopt},
      {"MemTotal:       -5 kB", std::nullopt},
      {"MemTotal:       lots kB", std::nullopt},
      {"MemTotal:       99999999999999999999 kB", std::nullopt},
      {"MemTotal:       9007199254740993 kB", std::nullopt},
      {"MemTotal:", std::nullopt},
      {"MemFree:        12345 kB", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MemTotalBytes(c.line), c.bytes) << c.line;

  // The line is looked for, not taken to be the first; without it the
  // machine does not tell.
  struct TreeCase {
    const char* meminfo;
    std::optional<std::int64_t> bytes;
  };
  const TreeCase trees[] = {
      {"MemTotal:       65843232 kB\nMemFree:         1234 kB\n", 65843232LL * 1024},
      {"MemFree:         1234 kB\nMemTotal:       2048 kB\n", 2048LL * 1024},
      {"MemFree:         1234 kB\n", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const TreeCase& c : trees) {
    TemporaryDirectory root;
    WriteTree(root.Path(), "proc/cpuinfo", "processor\t: 0\n");
    if (c.meminfo != nullptr) WriteTree(root.Path(), "proc/meminfo", c.meminfo);
    const MachineInfo info = ReadMachineInfo({root.Path() + "/proc", root.Path() + "/sys"});
    EXPECT_TRUE(info.memory_read);
    EXPECT_EQ(info.memory_bytes, c.bytes) << (c.meminfo ? c.meminfo : "no meminfo");
  }
}

TEST(MachineInfoTest, HypervisorsByTheirSignatures) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("KVMKVMKVM\0\0\0", 12), "KVM"},
      {"Microsoft Hv", "Hyper-V"},
      {"VMwareVMware", "VMware"},
      {"XenVMMXenVMM", "Xen"},
      {"TCGTCGTCGTCG", "QEMU (TCG)"},
      {" lrpepyh  vr", "Parallels"},
      {std::string("Some\0Visor\0\0\0", 12), "SomeVisor"},
      {std::string(12, '\0'), ""},
  };
  for (const auto& [signature, name] : cases) EXPECT_EQ(HypervisorNameOf(signature), name);
}

TEST(MachineInfoTest, GovernorAndBoostWhereTheMachineTellsThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> governor;
    std::optional<bool> boost_on;
  };
  const std::string cpu = "devices/system/cpu/";
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt},
      {"governor of the pinned processor",
       {{cpu + "cpu2/cpufreq/scaling_governor", "powersave\n"},
        {cpu + "cpu0/cpufreq/scaling_governor", "performance\n"}},
       "powersave",
       std::nullopt},
      {"generic boost on", {{cpu + "cpufreq/boost", "1\n"}}, std::nullopt, true},
      {"generic boost off", {{cpu + "cpufreq/boost", "0\n"}}, std::nullopt, false},
      {"intel turbo on", {{cpu + "intel_pstate/no_turbo", "0\n"}}, std::nullopt, true},
      {"intel turbo off", {{cpu + "intel_pstate/no_turbo", "1\n"}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    TemporaryDirectory root;
    for (const auto& [relative, text] : c.files) WriteTree(root.Path(), "sys/" + relative, text);
    const FrequencySettings settings =
        ReadFrequencySettings(2, {root.Path() + "/proc", root.Path() + "/sys"});
    EXPECT_EQ(settings.governor, c.governor) << c.what;
    EXPECT_EQ(settings.boost_on, c.boost_on) << c.what;
  }
}

}  // namespace
}  // namespace quibex::batch
