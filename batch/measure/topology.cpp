// The processors, their cores, packages and caches, from /sys.
#include "batch/measure/topology.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "batch/measure/machine_info.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

std::optional<int> ReadNumber(const std::string& path) {
  const std::optional<std::string> line = ReadFirstLine(path);
  if (!line) return std::nullopt;
  int value = 0;
  const char* end = line->data() + line->size();
  const auto [stop, error] = std::from_chars(line->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::vector<int>> ReadCpuList(const std::string& path) {
  const std::optional<std::string> line = ReadFirstLine(path);
  if (!line) return std::nullopt;
  return ParseCpuList(*line);
}

bool Contains(std::span<const int> sorted, int cpu) {
  return std::binary_search(sorted.begin(), sorted.end(), cpu);
}

std::vector<CacheFacts> ReadCaches(const std::string& cpu_directory) {
  std::vector<CacheFacts> caches;
  // index0, index1, ... as the kernel numbers them; a gap ends the list.
  for (int index = 0; index < 16; ++index) {
    const std::string directory = cpu_directory + "/cache/index" + std::to_string(index);
    const std::optional<int> level = ReadNumber(directory + "/level");
    const std::optional<std::vector<int>> shared = ReadCpuList(directory + "/shared_cpu_list");
    if (!level || !shared) break;
    CacheFacts cache;
    cache.level = *level;
    cache.type = ReadFirstLine(directory + "/type").value_or("");
    cache.size = ReadFirstLine(directory + "/size").value_or("");
    cache.shared_cpus = *shared;
    caches.push_back(std::move(cache));
  }
  return caches;
}

std::string CacheName(const CacheFacts& cache) {
  std::string name = std::string("L") + std::to_string(cache.level);
  if (cache.type == "Data") name += "d";
  if (cache.type == "Instruction") name += "i";
  return name;
}

}  // namespace

std::optional<std::vector<int>> ParseCpuList(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::vector<int> cpus;
  if (text.empty()) return cpus;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    auto number = [](std::string_view digits) -> std::optional<int> {
      int value = 0;
      const char* end = digits.data() + digits.size();
      const auto [stop, error] = std::from_chars(digits.data(), end, value);
      if (digits.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
      return value;
    };
    const std::optional<int> first = number(item.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : number(item.substr(dash + 1));
    if (!first || !last || *last < *first || *last - *first >= kMaxThreads * 64) {
      return std::nullopt;
    }
    for (int cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return cpus;
}

std::string CpuListText(std::span<const int> cpus) {
  if (cpus.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t end = i + 1;
    while (end < cpus.size() && cpus[end] == cpus[end - 1] + 1) ++end;
    if (!text.empty()) text += ',';
    text += std::to_string(cpus[i]);
    if (end - i > 1) {
      text += '-';
      text += std::to_string(cpus[end - 1]);
    }
    i = end;
  }
  return text;
}

std::optional<std::vector<int>> AllowedProcessors(std::string& error) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    error =
        std::string("cannot read the processors this process may run on: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

std::optional<std::string> PinCallingThread(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return "out of range";
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) return std::strerror(errno);
  return std::nullopt;
}

Processors HostProcessors() { return {AllowedProcessors, PinCallingThread}; }

Topology ReadTopology(std::span<const int> allowed, const MachineRoots& roots) {
  Topology topology;
  topology.quota_cpus = ReadCpuQuota(roots, &topology.quota_warning);
  const std::string cpu_root = roots.sys + "/devices/system/cpu";
  std::vector<int> sorted(allowed.begin(), allowed.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  topology.online = ReadCpuList(cpu_root + "/online").value_or(sorted);
  for (const int cpu : sorted) {
    if (Contains(topology.online, cpu)) topology.allowed.push_back(cpu);
  }
  topology.cores_known = !topology.allowed.empty();
  std::set<std::vector<int>> cores;
  std::set<int> packages;
  for (const int cpu : topology.allowed) {
    const std::string directory = cpu_root + "/cpu" + std::to_string(cpu);
    ProcessorFacts facts;
    facts.cpu = cpu;
    facts.package = ReadNumber(directory + "/topology/physical_package_id").value_or(-1);
    // core_cpus_list is the newer name of thread_siblings_list.
    std::optional<std::vector<int>> core = ReadCpuList(directory + "/topology/core_cpus_list");
    if (!core) core = ReadCpuList(directory + "/topology/thread_siblings_list");
    if (!core || !Contains(*core, cpu)) {
      topology.cores_known = false;
      core = std::vector<int>{cpu};
    }
    facts.core_cpus = *core;
    facts.caches = ReadCaches(directory);
    cores.insert(facts.core_cpus);
    if (facts.package >= 0) packages.insert(facts.package);
    topology.processors.push_back(std::move(facts));
  }
  topology.physical_cores = static_cast<int>(cores.size());
  topology.packages = static_cast<int>(packages.size());
  return topology;
}

std::vector<int> ProcessorOrder(const Topology& topology) {
  // The allowed processors of each core, cores keyed by their sibling list,
  // in the order of their first allowed processor.
  std::map<std::vector<int>, std::size_t> core_index;
  std::vector<std::vector<int>> cores;
  for (const ProcessorFacts& facts : topology.processors) {
    const auto [at, added] = core_index.emplace(facts.core_cpus, cores.size());
    if (added) cores.emplace_back();
    cores[at->second].push_back(facts.cpu);
  }
  std::vector<int> order;
  for (std::size_t round = 0; order.size() < topology.processors.size(); ++round) {
    for (const std::vector<int>& core : cores) {
      if (round < core.size()) order.push_back(core[round]);
    }
  }
  return order;
}

int ThreadsFor(const Topology& topology, const ThreadRequest& request) {
  switch (request.count) {
    case ThreadCount::Cores:
      return std::min(topology.physical_cores, topology.quota_cpus.value_or(topology.physical_cores));
    case ThreadCount::All: {
      const int allowed = static_cast<int>(topology.allowed.size());
      return std::min(allowed, topology.quota_cpus.value_or(allowed));
    }
    case ThreadCount::Number:
      break;
  }
  return request.number;
}

std::optional<std::string> ThreadsRefused(const Topology& topology, int threads,
                                          std::string_view option) {
  const int allowed = static_cast<int>(topology.allowed.size());
  if (threads <= allowed && threads >= 1) return std::nullopt;
  std::string line = std::string(option) + ": ";
  if (allowed == 0) return line + "this process may run on no processor";
  line += "more threads than the " + CountText(allowed, "processor", "processors") +
          " this process may run on";
  const int online = static_cast<int>(topology.online.size());
  if (allowed < online) {
    line += " (cpus " + CpuListText(topology.allowed) + " of the " + std::to_string(online) +
            " online; its affinity mask or cgroup takes the others away)";
  } else {
    line += " (cpus " + CpuListText(topology.allowed) + ")";
  }
  return line;
}

std::vector<int> ScalingCounts(int max_threads, int physical_cores) {
  std::vector<int> counts;
  for (int count = 1; count < max_threads; count *= 2) counts.push_back(count);
  if (physical_cores > 1 && physical_cores < max_threads) counts.push_back(physical_cores);
  counts.push_back(max_threads);
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

ThreadPlacement PlaceThreads(const Topology& topology, int threads) {
  std::vector<int> order = ProcessorOrder(topology);
  if (threads < static_cast<int>(order.size())) order.resize(static_cast<std::size_t>(threads));
  return PlacementOf(topology, order);
}

namespace {

// The processors of the physical core of a processor.
std::vector<int> CoreOf(const Topology& topology, int cpu) {
  const auto facts = std::find_if(topology.processors.begin(), topology.processors.end(),
                                  [cpu](const ProcessorFacts& p) { return p.cpu == cpu; });
  return facts == topology.processors.end() ? std::vector<int>{cpu} : facts->core_cpus;
}

}  // namespace

ThreadPlacement PlacementOf(const Topology& topology, std::span<const int> cpus) {
  ThreadPlacement placement;
  std::set<std::vector<int>> used;
  for (const int cpu : cpus) {
    placement.cpus.push_back(cpu);
    if (!used.insert(CoreOf(topology, cpu)).second) ++placement.siblings;
  }
  placement.cores = static_cast<int>(used.size());
  return placement;
}

std::vector<int> CoreNumbers(const Topology& topology, std::span<const int> cpus) {
  std::map<std::vector<int>, int> numbers;
  std::vector<int> cores;
  for (const int cpu : cpus) {
    cores.push_back(
        numbers.emplace(CoreOf(topology, cpu), static_cast<int>(numbers.size())).first->second);
  }
  return cores;
}

std::string PlacementText(const Topology& topology, const ThreadPlacement& placement) {
  const int threads = static_cast<int>(placement.cpus.size());
  std::vector<int> sorted = placement.cpus;
  std::sort(sorted.begin(), sorted.end());
  const std::string where =
      "on " + std::string(threads == 1 ? "cpu " : "cpus ") + CpuListText(sorted);
  std::string text = CountText(threads, "thread", "threads");
  if (!topology.cores_known) {
    return text + " " + where + ", one per logical processor (the machine does not say which " +
           "processors share a core)";
  }
  if (placement.siblings == 0) {
    return text + ", " + (threads == 1 ? "on a physical core" : "one per physical core") + ", " +
           where;
  }
  return text + " on " + CountText(placement.cores, "physical core", "physical cores") + ", " +
         std::to_string(placement.siblings) + " of them on SMT siblings, " + where;
}

std::vector<std::string> SharedCacheTexts(const Topology& topology, std::span<const int> cpus) {
  std::vector<int> chosen(cpus.begin(), cpus.end());
  std::sort(chosen.begin(), chosen.end());
  // Each distinct cache once: its level, type and the chosen processors that share it.
  std::set<std::tuple<int, std::string, std::string, std::vector<int>>> shared;
  for (const ProcessorFacts& facts : topology.processors) {
    if (!Contains(chosen, facts.cpu)) continue;
    for (const CacheFacts& cache : facts.caches) {
      std::vector<int> sharing;
      for (const int cpu : cache.shared_cpus) {
        if (Contains(chosen, cpu)) sharing.push_back(cpu);
      }
      if (sharing.size() >= 2) shared.emplace(cache.level, CacheName(cache), cache.size, sharing);
    }
  }
  std::vector<std::string> texts;
  for (const auto& [level, name, size, sharing] : shared) {
    texts.push_back(name + (size.empty() ? "" : " " + size) + " shared by cpus " +
                    CpuListText(sharing));
  }
  return texts;
}

std::string TopologyText(const Topology& topology) {
  std::string text = std::to_string(topology.allowed.size()) + " of " +
                     CountText(static_cast<std::int64_t>(topology.online.size()),
                               "online processor", "online processors") +
                     " allowed";
  if (topology.quota_cpus && *topology.quota_cpus < static_cast<int>(topology.allowed.size())) {
    text += "; " + std::to_string(*topology.quota_cpus) + " of " +
            std::to_string(topology.allowed.size()) + " processors by the CPU quota";
  }
  if (!topology.cores_known) return text + "; the machine does not say which share a core";
  text += ", " + CountText(topology.physical_cores, "physical core", "physical cores");
  if (topology.packages > 0) text += " in " + CountText(topology.packages, "package", "packages");
  if (topology.physical_cores < static_cast<int>(topology.allowed.size())) {
    return text + ", with SMT siblings";
  }
  const bool machine_has_siblings =
      std::any_of(topology.processors.begin(), topology.processors.end(),
                  [](const ProcessorFacts& facts) { return facts.core_cpus.size() > 1; });
  return text + (machine_has_siblings ? ", their SMT siblings not allowed" : ", no SMT siblings");
}

}  // namespace quibex::batch
