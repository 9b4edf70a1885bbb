// Node reports for the fleet's tests: a run of one thread of the CPU-Mix
// made from samples a test chooses, written as a node writes its report.
#pragma once

#include <string>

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

}  // namespace quibex::batch
