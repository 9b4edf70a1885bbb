// The machine's description and frequency settings, from /proc, /sys and
// uname; the build's facts.
#include "batch/measure/machine_info.h"

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/build_tag.h"

namespace quibex::batch {

namespace {

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

std::string CompilerName() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace

std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

MachineRoots HostMachineRoots() { return {"/proc", "/sys", ReadHypervisorSignature}; }

std::optional<std::string> ReadHypervisorSignature() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  constexpr unsigned kHypervisorPresent = 1u << 31;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & kHypervisorPresent) == 0) {
    return std::nullopt;
  }
  // The leaf lies beyond the processor's own range, so __get_cpuid (which
  // checks that range) cannot ask it.
  __cpuid(0x40000000, eax, ebx, ecx, edx);
  std::array<char, 12> signature{};
  std::memcpy(signature.data(), &ebx, 4);
  std::memcpy(signature.data() + 4, &ecx, 4);
  std::memcpy(signature.data() + 8, &edx, 4);
  return std::string(signature.data(), signature.size());
}

namespace {

struct HypervisorName {
  std::string_view signature;  // without the NULs that pad it to 12
  std::string_view name;
};

// The signatures that hypervisors put in leaf 0x40000000.
// clang-format off
constexpr auto kHypervisorNames = std::to_array<HypervisorName>({
  {"KVMKVMKVM",    "KVM"},
  {"Microsoft Hv", "Hyper-V"},
  {"VMwareVMware", "VMware"},
  {"XenVMMXenVMM", "Xen"},
  {"TCGTCGTCGTCG", "QEMU (TCG)"},
  {"VBoxVBoxVBox", "VirtualBox"},
  {"bhyve bhyve ", "bhyve"},
  {" lrpepyh  vr", "Parallels"},
  {"ACRNACRNACRN", "ACRN"},
  {"QNXQVMBSQG",   "QNX"},
});
// clang-format on
static_assert(std::all_of(kHypervisorNames.begin(), kHypervisorNames.end(),
                          [](const HypervisorName& row) {
                            return !row.signature.empty() && row.signature.size() <= 12 &&
                                   !row.name.empty();
                          }),
              "a signature of at most 12 characters and a name per row");

}  // namespace

std::string HypervisorNameOf(std::string_view signature) {
  while (!signature.empty() && signature.back() == '\0') signature.remove_suffix(1);
  for (const HypervisorName& row : kHypervisorNames) {
    if (row.signature == signature) return std::string(row.name);
  }
  std::string own;
  for (const char c : signature) {
    if (c != '\0') own += c;
  }
  return own;
}

std::vector<std::string> CpuCgroupDirectories(const MachineRoots& roots) {
  std::ifstream file(roots.proc + "/self/cgroup");
  std::string line;
  std::vector<std::string> directories;
  while (std::getline(file, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      directories.push_back(roots.sys + "/fs/cgroup" + path);
      directories.push_back(roots.sys + "/fs/cgroup/unified" + path);
      continue;
    }
    std::istringstream list(controllers);
    std::string controller;
    while (std::getline(list, controller, ',')) {
      if (controller != "cpu") continue;
      directories.push_back(roots.sys + "/fs/cgroup/cpu" + path);
      directories.push_back(roots.sys + "/fs/cgroup/" + controllers + path);
    }
  }
  return directories;
}

namespace {

// A whole number from the start of the text; none for anything else.
std::optional<long long> WholeOf(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<int> ProcessorsOf(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<int>((quota + period - 1) / period);
}

}  // namespace

namespace {

// The quota of one cgroup directory alone, in processors; none for no
// quota there, and a warning for a file that is not one.
std::optional<int> QuotaOfDirectory(const std::string& directory, std::string* warning) {
  // Version 2: "max 100000" or "200000 100000".
  if (const std::optional<std::string> max = ReadFirstLine(directory + "/cpu.max")) {
    std::istringstream fields(*max);
    std::string quota;
    std::string period;
    fields >> quota >> period;
    if (quota == "max") return std::nullopt;
    const std::optional<long long> q = WholeOf(quota);
    const std::optional<long long> p = WholeOf(period);
    if (q && p) return ProcessorsOf(*q, *p);
    if (warning != nullptr) {
      *warning = "warning: " + directory + "/cpu.max is not a quota; taken as none";
    }
    return std::nullopt;
  }
  const std::optional<std::string> quota = ReadFirstLine(directory + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = ReadFirstLine(directory + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  const std::optional<long long> q = WholeOf(*quota);
  const std::optional<long long> p = WholeOf(*period);
  if (q && p) return ProcessorsOf(*q, *p);
  if (warning != nullptr) {
    *warning = "warning: " + directory + "/cpu.cfs_quota_us is not a quota; taken as none";
  }
  return std::nullopt;
}

// A word among the blank-separated words of a text.
bool HoldsWord(std::string_view text, std::string_view word) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) return false;
    const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
    if (text.substr(start, end - start) == word) return true;
    at = end;
  }
  return false;
}

// A one-line file's text; none when it is missing or empty.
std::optional<std::string> ReadFact(const std::string& path) {
  std::optional<std::string> line = ReadFirstLine(path);
  if (line) *line = Trimmed(*line);
  if (line && line->empty()) return std::nullopt;
  return line;
}

}  // namespace

std::optional<int> ReadCpuQuota(const MachineRoots& roots, std::string* warning) {
  const std::string top = roots.sys + "/fs/cgroup";
  std::optional<int> smallest;
  for (std::string directory : CpuCgroupDirectories(roots)) {
    // A parent's quota binds its children too (a systemd slice's over the
    // service in it): walk up to the hierarchy's top, keep the smallest.
    while (true) {
      const std::optional<int> own = QuotaOfDirectory(directory, warning);
      if (own && (!smallest || *own < *smallest)) smallest = own;
      const std::size_t slash = directory.rfind('/');
      if (directory.size() <= top.size() || slash == std::string::npos || slash < top.size()) break;
      directory.resize(slash);
    }
  }
  return smallest;
}

std::optional<std::int64_t> MemTotalBytes(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemTotal:";
  constexpr std::int64_t kMaxKibibytes = std::numeric_limits<std::int64_t>::max() / 1024;
  while (!meminfo.empty()) {
    const std::size_t end = meminfo.find('\n');
    std::string_view line = meminfo.substr(0, end);
    meminfo = end == std::string_view::npos ? std::string_view() : meminfo.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    const std::string value = Trimmed(line);
    std::int64_t kibibytes = 0;
    const char* const last = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), last, kibibytes);
    if (error != std::errc() || value.empty() || std::string_view(stop, last) != " kB" ||
        kibibytes <= 0 || kibibytes > kMaxKibibytes) {
      return std::nullopt;
    }
    return kibibytes * 1024;
  }
  return std::nullopt;
}

MachineInfo ReadMachineInfo(const MachineRoots& roots) {
  MachineInfo info;
  info.cpu = "unknown";
  // The first processor's entry speaks for the machine: it ends at the
  // first empty line.
  std::ifstream cpuinfo(roots.proc + "/cpuinfo");
  std::string line;
  bool model_seen = false;
  while (std::getline(cpuinfo, line)) {
    if (Trimmed(line).empty()) {
      if (model_seen) break;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trimmed(std::string_view(line).substr(0, colon));
    const std::string value = Trimmed(std::string_view(line).substr(colon + 1));
    if (key == "model name" && !model_seen) {
      model_seen = true;
      if (!value.empty()) info.cpu = value;
    } else if (key == "microcode" && !value.empty() && !info.microcode) {
      info.microcode = value;
    } else if (key == "flags" && !info.hypervisor) {
      info.hypervisor = HoldsWord(value, "hypervisor");
    }
  }
  info.facts_read = true;
  info.host = ReadFact(roots.proc + "/sys/kernel/hostname");
  info.memory_read = true;
  std::ifstream meminfo(roots.proc + "/meminfo");
  for (std::string meminfo_line; std::getline(meminfo, meminfo_line);) {
    if (!meminfo_line.starts_with("MemTotal:")) continue;
    info.memory_bytes = MemTotalBytes(meminfo_line);
    break;
  }
  info.hypervisor_type = ReadFact(roots.sys + "/hypervisor/type");
  if (!info.hypervisor_type && roots.hypervisor_signature) {
    if (const std::optional<std::string> signature = roots.hypervisor_signature()) {
      const std::string name = HypervisorNameOf(*signature);
      if (!name.empty()) info.hypervisor_type = name;
    }
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  info.logical_cpus = online > 0 ? static_cast<int>(online) : 0;
  utsname names{};
  if (uname(&names) == 0) {
    info.kernel = std::string(names.sysname) + " " + names.release;
  } else {
    info.kernel = "unknown";
  }
  info.compiler = CompilerName();
  return info;
}

BuildFacts ThisBuild() {
  return {std::string(BuildTag), CompilerName(), QUIBEX_BUILD_TYPE, QUIBEX_BUILD_FLAGS};
}

FrequencySettings ReadFrequencySettings(int cpu, const MachineRoots& roots) {
  FrequencySettings settings;
  const std::string cpu_root = roots.sys + "/devices/system/cpu";
  settings.governor =
      ReadFirstLine(cpu_root + "/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
  // The generic switch (acpi-cpufreq, amd-pstate) says 1 for on; the Intel
  // driver's says 1 for turbo off.
  if (const auto boost = ReadFirstLine(cpu_root + "/cpufreq/boost")) {
    if (*boost == "1") settings.boost_on = true;
    if (*boost == "0") settings.boost_on = false;
  } else if (const auto no_turbo = ReadFirstLine(cpu_root + "/intel_pstate/no_turbo")) {
    if (*no_turbo == "0") settings.boost_on = true;
    if (*no_turbo == "1") settings.boost_on = false;
  }
  return settings;
}

}  // namespace quibex::batch
