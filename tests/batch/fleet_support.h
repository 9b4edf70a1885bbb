// Node reports for the fleet's tests: a run of one thread of the CPU-Mix
// made from samples a test chooses, written as a node writes its report;
// and a fleet of them judged as the program judges one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "batch/fleet/fleet.h"
#include "batch/report/report.h"

namespace quibex::batch {

// How a fixture node ran.
enum class NodeShape {
  Usual,
  // Every call 1.5 times as long: a slow node.
  Slow,
  // The later blocks 12 percent slower: a run that warns of a change of speed.
  Shaky,
  // Its check before the run found Ext80Ops differing.
  Miscomputing,
};

// The node's report; seed varies the small jitter of its samples, so that no
// two usual nodes are alike.
BenchReport NodeReport(NodeShape shape, int seed);
// The report as JSON in path.
void WriteNodeReport(const std::string& path, NodeShape shape, int seed);

// Six usual nodes n1 to n6, one "slow", one "shaky" that warned and one
// "broken" that computed wrongly, by name.
std::vector<std::pair<std::string, BenchReport>> MixedFleet();
// A fleet judged as the program judges it, from reports in memory.
FleetReport Judged(const std::vector<std::pair<std::string, BenchReport>>& reports,
                   double allowance_pct = kDefaultFleetAllowancePercent);

}  // namespace quibex::batch
