// Fixture node reports.
#include "tests/batch/fleet_support.h"

#include <fstream>
#include <sstream>

#include "batch/report/report_json_write.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/schema_support.h"

namespace quibex::batch {

BenchReport NodeReport(NodeShape shape, int seed) {
  constexpr std::int32_t kRepetitions = 24;
  constexpr std::array<std::int64_t, 3> kBaseNs = {30000000, 25000000, 240000000};
  SingleThreadSamples samples;
  samples.run = RunMode::CpuMix;
  samples.repetitions = kRepetitions;
  const std::vector<TestKind> tests = TestsOfRun(RunMode::CpuMix);
  for (std::size_t t = 0; t < tests.size(); ++t) {
    for (int i = 0; i < kRepetitions; ++i) {
      // Calls vary by up to 1.6 percent, blocks by up to 2, nodes by 0.3:
      // like nodes lie well within each other's uncertainty.
      double factor = (1.0 + 0.001 * (seed % 4)) * (1.0 + 0.01 * ((i / 4 + seed) % 3)) *
                      (1.0 + 0.004 * ((i * 7 + seed * 3 + static_cast<int>(t)) % 5));
      if (shape == NodeShape::Slow) factor *= 1.5;
      if (shape == NodeShape::Shaky && i >= 8) factor *= 1.12;
      samples.elapsed_ns[Index(tests[t])].push_back(
          static_cast<std::int64_t>(static_cast<double>(kBaseNs[t]) * factor));
    }
  }
  MachineInfo machine;
  machine.cpu = "Fixture CPU";
  machine.logical_cpus = 4;
  machine.kernel = "Linux 6.1.0";
  machine.compiler = "GCC 12.2.0";
  BenchReport report = MakeBenchReport(MeasurementOf(samples), machine);
  VerificationRecord verification;
  for (const TestEntry& entry : kTestCatalogue) {
    KernelVerification kernel;
    kernel.kind = entry.kind;
    if (shape == NodeShape::Miscomputing && entry.kind == TestKind::Ext80Ops) {
      kernel.agrees = false;
      kernel.difference = "result 3 in all 10 passes: 4000A000000000000000, reference "
                          "4000A000000000000800 (1 unit in the last place below)";
    }
    verification.kernels.push_back(kernel);
  }
  report.verification = verification;
  return report;
}

void WriteNodeReport(const std::string& path, NodeShape shape, int seed) {
  std::ostringstream json;
  WriteJsonReport(json, NodeReport(shape, seed));
  CheckAgainstSchemaAtExit({path, json.str()}, JsonDocument::Run);
  std::ofstream file(path);
  file << json.str();
}

// A fleet judged as the program judges it, from reports in memory.
FleetReport Judged(const std::vector<std::pair<std::string, BenchReport>>& reports,
                   double allowance_pct) {
  FleetBuilder builder(allowance_pct);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    builder.Add(SummariseNode(reports[i].second, reports[i].first, reports[i].first + ".json", i));
  }
  FleetReport fleet = builder.Finish();
  std::vector<std::pair<std::size_t, const BenchReport*>> references;
  for (const std::size_t node : ReferenceNodes(fleet)) {
    for (const auto& [name, report] : reports) {
      if (name == fleet.nodes[node].summary.name) references.emplace_back(node, &report);
    }
  }
  for (const std::size_t node : CandidateNodes(fleet)) {
    for (const auto& [name, report] : reports) {
      if (name == fleet.nodes[node].summary.name) JudgeNode(fleet, node, report, references);
    }
  }
  return fleet;
}

std::vector<std::pair<std::string, BenchReport>> MixedFleet() {
  std::vector<std::pair<std::string, BenchReport>> reports;
  for (int i = 1; i <= 6; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    reports.emplace_back(name, NodeReport(NodeShape::Usual, i));
  }
  reports.emplace_back("slow", NodeReport(NodeShape::Slow, 7));
  reports.emplace_back("shaky", NodeReport(NodeShape::Shaky, 8));
  reports.emplace_back("broken", NodeReport(NodeShape::Miscomputing, 9));
  return reports;
}

}  // namespace quibex::batch
