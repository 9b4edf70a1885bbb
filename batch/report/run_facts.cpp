// The facts of a run and its machine.
#include "batch/report/run_facts.h"

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kNotTold = "not told by the machine";

std::string ToldOr(const std::optional<std::string>& value) {
  return value ? *value : std::string(kNotTold);
}

std::string HypervisorFact(const MachineInfo& machine) {
  if (machine.hypervisor_type) return *machine.hypervisor_type;
  if (!machine.hypervisor) return std::string(kNotTold);
  return *machine.hypervisor ? "present; the machine does not say which" : "none";
}

std::string BoostFact(const std::optional<bool>& boost_on) {
  if (!boost_on) return std::string(kNotTold);
  return *boost_on ? "on" : "off";
}

// The memory in GiB to a tenth, or in whole MiB below one GiB.
std::string MemoryFact(const std::optional<std::int64_t>& bytes) {
  if (!bytes) return std::string(kNotTold);
  constexpr double kMebibyte = 1024.0 * 1024.0;
  constexpr double kGibibyte = 1024.0 * kMebibyte;
  const double size = static_cast<double>(*bytes);
  if (size < kGibibyte) return FixedText(size / kMebibyte, 0) + " MiB";
  return FixedText(size / kGibibyte, 1) + " GiB";
}

std::string BuildFact(const BuildFacts& build) {
  std::string text = build.tag + ", " + build.compiler;
  if (!build.type.empty()) text += ", " + build.type;
  if (!build.flags.empty()) text += ", " + build.flags;
  return text;
}

}  // namespace

std::vector<RunFact> RunFacts(const BenchReport& report) {
  const MachineInfo& machine = report.machine;
  const RunDetails& details = report.details;
  std::vector<RunFact> facts;
  facts.push_back({"processor",
                   machine.cpu + ", " +
                       CountText(machine.logical_cpus, "logical processor online",
                                 "logical processors online")});
  facts.push_back({"kernel", machine.kernel});
  facts.push_back({"program", "quibex-bench " + report.version});
  if (details.build) {
    facts.push_back({"build", BuildFact(*details.build), FactOrigin::Recorded});
  } else {
    facts.push_back({"compiler", machine.compiler});
  }
  if (details.time_utc) facts.push_back({"time", *details.time_utc, FactOrigin::Recorded});
  if (details.arguments) {
    std::vector<std::string> words = {"quibex-bench"};
    words.insert(words.end(), details.arguments->begin(), details.arguments->end());
    facts.push_back({"command", ShellWordsText(words, kPathCharacters), FactOrigin::Recorded});
  }
  if (!machine.facts_read) return facts;
  facts.push_back({"host", ToldOr(machine.host), FactOrigin::Recorded});
  facts.push_back({"microcode", ToldOr(machine.microcode), FactOrigin::Recorded});
  facts.push_back({"hypervisor", HypervisorFact(machine), FactOrigin::Recorded});
  facts.push_back({"governor", ToldOr(machine.governor), FactOrigin::Recorded});
  facts.push_back({"boost", BoostFact(machine.boost_on), FactOrigin::Recorded});
  if (machine.memory_read) {
    facts.push_back({"memory", MemoryFact(machine.memory_bytes), FactOrigin::Recorded});
  }
  return facts;
}

void WriteRunFacts(std::ostream& out, const BenchReport& report, TableWidth width) {
  // "hypervisor: " is the longest name and its blank.
  constexpr std::size_t kNameWidth = 12;
  for (const RunFact& fact : RunFacts(report)) {
    WriteWrappedLine(out, PaddedRight(fact.name + ":", kNameWidth),
                     EscapedText(fact.value, kPathCharacters), width);
  }
}

}  // namespace quibex::batch
