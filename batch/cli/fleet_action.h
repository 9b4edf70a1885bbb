// --fleet's reading: the nodes' reports from the directories and files
// given, each read by the reader --compare uses, with its size cap and its
// rules, on as many threads as the process has processors (at most eight),
// each keeping a report only while it sums it up; then the second reading
// of the few nodes the judgement needs; and the action of --fleet.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/cli/action_outcome.h"
#include "batch/cli/bench_options.h"
#include "batch/fleet/fleet.h"
#include "batch/measure/stop_source.h"
#include "platform/output_file.h"

namespace quibex::batch {

struct FleetReading {
  // None when nothing was left to compare, or the stop ended the reading.
  std::optional<FleetReport> fleet;
  // One line without the program's name, when there is no fleet.
  std::string error;
  bool stopped = false;
};

// inputs: directories (their files whose names end in .json, not hidden,
// in the order of their names) and files, in the order given. written:
// what the run writes (its output, its chart), which a directory's files
// may name and are then not read. The files are read on up to eight
// threads, which hold at most 64 MiB of report text at once with what they
// parse from it (one larger report is read alone). allowance_pct: how far
// a node may lie from the median node before it can lie outside the fleet.
// expected: the nodes of --expect-nodes, if given; each missing one's
// reason says how its task ended where the recipe kept that beside the
// reports (NODE.exit) and where its standard error is (NODE.err). The
// stop (the program's), asked by every thread before each file and while
// it parses one, ends the reading with stopped set.
FleetReading ReadFleet(const std::vector<std::string>& inputs,
                       const std::vector<FileIdentity>& written, const StopSource& stop,
                       double allowance_pct = kDefaultFleetAllowancePercent,
                       const std::optional<std::vector<std::string>>& expected = std::nullopt);

// Why --fleet refuses to write an output (--output, --chart) to the path:
// it lies in a directory given under a name that a directory's listing
// reads as a node's report, so that it would replace a node's report or be
// read as one. None when it may be written; the stop ends the reading of
// the report there.
std::optional<std::string> FleetOutputRefusal(const std::vector<std::string>& inputs,
                                              const std::string& path, const StopSource& stop);

// --fleet: the nodes' reports read, each skipped or missing one a notice
// with why, the fleet written in its form and drawn; exit 3 when a node
// lies outside the fleet or computed wrongly.
ActionOutcome Fleet(const BenchOptions& options, const std::vector<FileIdentity>& written);

}  // namespace quibex::batch
