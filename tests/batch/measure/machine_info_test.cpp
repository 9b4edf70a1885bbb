// Protects what quibex-bench reads about the machine: the processor's name
// and the frequency governor and boost where the machine tells them, and
// nothing invented where it does not.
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
