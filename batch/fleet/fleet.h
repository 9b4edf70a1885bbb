// --fleet: many machines' reports side by side. Each node's report is read
// once and kept as a few numbers (its level rates and their uncertainties,
// its verification, its warnings), so that a fleet of any size costs
// memory by its nodes, not by their reports. Per test the fleet's level
// distribution is its median and quartiles; a node lies outside it when
// --compare's own rule, against the node at the median, calls the
// difference significant and it lies beyond an allowance. Only the nodes
// beyond the allowance and both uncertainties of the median node are read a
// second time, for the U test over their samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch/report/compare.h"
#include "batch/report/report.h"

namespace quibex::batch {

// How far a node may lie from the median node, in percent, before it can
// lie outside the fleet, unless --fleet-allowance says otherwise: nodes of
// one kind differ by a few percent of their own (runs of one machine by up
// to 2 % per second here), which is no fault to report.
inline constexpr double kDefaultFleetAllowancePercent = 3.0;

// One test, or the score, of one part of a node's report: its level rate
// and how far a rerun may lie as a comparison weighs it.
struct FigureSummary {
  std::optional<double> rate;
  std::optional<double> uncertainty;
};

// The figures of one thread, or of the threads together of a run's largest
// step.
struct PartSummary {
  int threads = 1;
  // The run's tests in order, then the score.
  std::vector<FigureSummary> figures;
};

enum class NodeVerification { NotChecked, Agrees, Differs };

// What a node's report comes to, all the fleet keeps of it.
struct NodeSummary {
  // The node, as its report's file is named (the recipe names it by the
  // node), and the file as it was found.
  std::string name;
  std::string file;
  // Where the input stood among those given, for the order of the lines.
  std::size_t position = 0;
  RunMode run = RunMode::FullRun;
  // "1", or what --threads asked ("cores", "8").
  std::string threads_request;
  std::string version;
  std::string cpu;
  std::int32_t repetitions = 0;
  // The first one thread; the second, where the run had several threads,
  // its largest step's totals.
  std::vector<PartSummary> parts;
  NodeVerification verification = NodeVerification::NotChecked;
  // Per kernel that differed: its name and how.
  std::vector<std::string> verification_differences;
  // The run's warnings, as the run gave them from its samples.
  std::vector<std::string> warnings;
};

// The summary of a node's report. The warnings are those its samples tell;
// the machine's frequency settings are the node's own and not in the
// report, so they are not judged here.
NodeSummary SummariseNode(const BenchReport& report, std::string name, std::string file,
                          std::size_t position);

// The figures of a part as its report computes them: for one thread the
// run itself, for the largest step its totals as a report of their own.
BenchReport PartReport(const BenchReport& report, std::size_t part);

// Why an input is not of the fleet: it could not be read as a report, it
// is a report of another run or version, a second report of a node, or the
// report of a node that was not expected.
enum class SkipKind { Unreadable, OtherRun, Duplicate, Unexpected };

struct SkippedInput {
  std::string file;
  // Its text from files and names already escaped as a message shows it.
  std::string reason;
  std::size_t position = 0;
  SkipKind kind = SkipKind::Unreadable;
};

// An expected node without a report of the fleet's run: its name as it
// was expected, and why, as a message shows them.
struct MissingNode {
  std::string name;
  std::string reason;
};

enum class Direction { Slower, Faster };

// A figure of a node that --compare's rule finds significantly apart from
// the node at the fleet's median.
struct FleetOutlier {
  std::size_t part = 0;
  std::size_t figure = 0;
  double ratio = 1;
  double p_value = 1;
  Direction direction = Direction::Slower;
};

struct FleetNode {
  NodeSummary summary;
  std::vector<FleetOutlier> outliers;
  // Figures beyond both uncertainties of the median node, still to be
  // judged with the samples: (part, figure).
  std::vector<std::pair<std::size_t, std::size_t>> candidates;
  // Set when the node could not be read again for its judgement.
  std::string unjudged;
};

struct FigureDistribution {
  // "Int16Ops", or the score's name.
  std::string name;
  // The nodes with a rate for it.
  std::size_t nodes = 0;
  std::optional<double> lower_quartile;
  std::optional<double> median;
  std::optional<double> upper_quartile;
  // The node at the median (of an even count the slower of the middle
  // two), which the others are compared with.
  std::optional<std::size_t> reference;
};

struct FleetPart {
  int threads = 1;
  // Indices into FleetReport::nodes.
  std::vector<std::size_t> nodes;
  std::vector<FigureDistribution> figures;
};

struct FleetReport {
  // The fleet's kind: the run, its threads and version that most nodes share.
  RunMode run = RunMode::FullRun;
  // The allowance the nodes were judged with, in percent.
  double allowance_pct = kDefaultFleetAllowancePercent;
  std::string threads_request;
  std::string version;
  // In the order they were given.
  std::vector<FleetNode> nodes;
  // One thread first, then each largest thread count the nodes ran, ascending.
  std::vector<FleetPart> parts;
  std::vector<SkippedInput> skipped;
  // With --expect-nodes: how many were expected, and those of them without
  // a report of the fleet's run, in the order expected.
  std::optional<std::size_t> expected;
  std::vector<MissingNode> missing;

  // Whether a node lies outside the fleet, computed wrongly or, expected,
  // has no report: the fleet fails a health check.
  bool Failed() const;
  std::size_t OutlierCount() const;
  std::size_t DifferingCount() const;
  std::size_t WarnedCount() const;
};

// Whether the node is of the part: every node is of the first (one
// thread), a node of several threads of the part of its largest count.
bool InPart(const FleetReport& fleet, std::size_t node, std::size_t part);

// The name of a part's figure: a test's name, or the score's.
std::string FigureName(RunMode run, const FleetPart& part, std::size_t figure);

// Whether a ratio to the median node lies beyond the allowance, either way.
bool BeyondAllowance(double ratio, double allowance_pct);

// Gathers the nodes as they are read, in the order they were given.
class FleetBuilder {
 public:
  // A node lies outside the fleet only beyond allowance_pct of the median
  // node, beyond both uncertainties, and significantly.
  explicit FleetBuilder(double allowance_pct = kDefaultFleetAllowancePercent)
      : allowance_pct_(allowance_pct) {}
  // The nodes the fleet is to hold, as named to --expect-nodes. Without
  // it, every node whose report is read is of the fleet.
  void Expect(std::vector<std::string> nodes);
  // A node whose name an earlier node has is skipped as a duplicate, and
  // one not expected as unexpected.
  void Add(NodeSummary node);
  void Skip(std::string file, std::string reason, std::size_t position,
            SkipKind kind = SkipKind::Unreadable);
  // The fleet: its kind (the nodes of any other skipped, each saying why),
  // its parts and their distributions, and the nodes to judge.
  FleetReport Finish();

 private:
  void FindMissing(FleetReport& fleet);

  double allowance_pct_;
  std::vector<NodeSummary> nodes_;
  // The index of each name's node, so that a fleet of many nodes is told
  // its duplicates at once.
  std::unordered_map<std::string, std::size_t> names_;
  std::vector<SkippedInput> skipped_;
  // The expected nodes as given, and the names of their reports' files.
  std::optional<std::vector<std::string>> expected_;
  std::unordered_map<std::string, std::size_t> expected_reports_;
};

// The node a report's file stands for: its name without the directory and
// without ".json".
std::string NodeNameOf(const std::string& path);

// A node's name as every form of the fleet shows it: each byte but
// letters, digits, '.', '_' and '-' as \xHH, cut to a line's share.
std::string NodeNameText(std::string_view name);

// The nodes that need their report again: the reference nodes of every
// distribution and the nodes with candidates, each once, in order.
std::vector<std::size_t> ReferenceNodes(const FleetReport& fleet);
std::vector<std::size_t> CandidateNodes(const FleetReport& fleet);

// The node's candidates judged by --compare's rule, its report against the
// reports of the reference nodes (each node's index beside its report).
void JudgeNode(FleetReport& fleet, std::size_t node, const BenchReport& report,
               const std::vector<std::pair<std::size_t, const BenchReport*>>& references);

}  // namespace quibex::batch
