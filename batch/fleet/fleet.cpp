// The fleet's nodes, their distributions and their judgement.
#include "batch/fleet/fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "batch/fleet/host_list.h"
#include "batch/report/run_warnings.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kWarningPrefix = "warning: ";
// A difference read from a report is shown up to this long: room for the
// longest --verify words.
constexpr std::size_t kDifferenceCharacters = 600;

PartSummary SummarisePart(RunMode run, const StepReport& step) {
  PartSummary part;
  part.threads = step.threads;
  for (const TestReport& test : step.tests) {
    part.figures.push_back({test.rate_level, ComparedUncertainty(test, step)});
  }
  // The score as a comparison judges it: its level, and the uncertainty of
  // one score per repetition.
  const std::optional<TestReport> composite = CompositeScoreFigures(run, step);
  part.figures.push_back(
      {step.score_level,
       composite ? ComparedUncertainty(*composite, step) : std::optional<double>()});
  return part;
}

std::string WithoutPrefix(std::string line) {
  if (line.starts_with(kWarningPrefix)) line.erase(0, kWarningPrefix.size());
  return line;
}

std::string ThreadsWords(const std::string& request) {
  if (request == "1") return "one thread";
  if (request == "scaling") return "--scaling";
  return "--threads " + EscapedText(request);
}

// The p-th quantile (0 to 1) of sorted values, between the two nearest by
// straight interpolation.
double Quantile(const std::vector<double>& sorted, double p) {
  const double place = p * static_cast<double>(sorted.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(place));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (place - static_cast<double>(below));
}

FigureDistribution Distribute(const std::vector<FleetNode>& nodes, const FleetPart& part,
                              std::size_t part_index, std::size_t figure) {
  std::vector<std::pair<double, std::size_t>> rates;
  for (const std::size_t node : part.nodes) {
    const PartSummary& summary = nodes[node].summary.parts[part_index == 0 ? 0 : 1];
    if (figure < summary.figures.size() && summary.figures[figure].rate) {
      rates.emplace_back(*summary.figures[figure].rate, node);
    }
  }
  FigureDistribution distribution;
  distribution.nodes = rates.size();
  if (rates.empty()) return distribution;
  std::stable_sort(rates.begin(), rates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> sorted;
  for (const auto& [rate, node] : rates) sorted.push_back(rate);
  distribution.lower_quartile = Quantile(sorted, 0.25);
  distribution.median = Quantile(sorted, 0.5);
  distribution.upper_quartile = Quantile(sorted, 0.75);
  distribution.reference = rates[(rates.size() - 1) / 2].second;
  return distribution;
}

// The summary of the node's part (0 one thread, else its largest step).
const PartSummary& SummaryOf(const FleetNode& node, std::size_t part) {
  return node.summary.parts[part == 0 ? 0 : 1];
}

}  // namespace

NodeSummary SummariseNode(const BenchReport& report, std::string name, std::string file,
                          std::size_t position) {
  NodeSummary node;
  node.name = std::move(name);
  node.file = std::move(file);
  node.position = position;
  node.run = report.run;
  node.threads_request = report.threads ? report.threads->request : std::string("1");
  node.version = report.version;
  node.cpu = report.machine.cpu;
  node.repetitions = report.Single().repetitions;
  node.parts.push_back(SummarisePart(report.run, report.Single()));
  if (!report.MultiThreadSteps().empty()) {
    const BenchReport totals = PartReport(report, 1);
    node.parts.push_back(SummarisePart(report.run, totals.Single()));
    node.parts.back().threads = report.MultiThreadSteps().back().threads;
  }
  if (report.verification) {
    node.verification = report.verification->Agrees() ? NodeVerification::Agrees
                                                      : NodeVerification::Differs;
    for (const KernelVerification& kernel : report.verification->kernels) {
      if (kernel.agrees) continue;
      node.verification_differences.push_back(std::string(Catalogue(kernel.kind).name) +
                                              " differs from the reference: " +
                                              EscapedText(kernel.difference, kDifferenceCharacters));
    }
  }
  const int cpu = report.threads ? report.threads->single_cpu : 0;
  for (std::string& line : ShownWarningLines(ReportWarnings(report, FrequencySettings{}, cpu))) {
    node.warnings.push_back(WithoutPrefix(std::move(line)));
  }
  return node;
}

BenchReport PartReport(const BenchReport& report, std::size_t part) {
  if (part == 0 || report.MultiThreadSteps().empty()) return report;
  return StepAsReport(report, report.MultiThreadSteps().back());
}

bool FleetReport::Failed() const {
  return OutlierCount() > 0 || DifferingCount() > 0 || !missing.empty();
}

std::size_t FleetReport::OutlierCount() const {
  return static_cast<std::size_t>(std::count_if(
      nodes.begin(), nodes.end(), [](const FleetNode& node) { return !node.outliers.empty(); }));
}

std::size_t FleetReport::DifferingCount() const {
  return static_cast<std::size_t>(std::count_if(nodes.begin(), nodes.end(), [](const FleetNode& node) {
    return node.summary.verification == NodeVerification::Differs;
  }));
}

std::size_t FleetReport::WarnedCount() const {
  return static_cast<std::size_t>(std::count_if(
      nodes.begin(), nodes.end(), [](const FleetNode& node) { return !node.summary.warnings.empty(); }));
}

std::string FigureName(RunMode run, const FleetPart& part, std::size_t figure) {
  const std::vector<TestKind> tests = TestsOfRun(run);
  if (figure < tests.size()) return std::string(Catalogue(tests[figure]).name);
  return part.threads == 1 ? std::string(RunLabel(run)) + " score" : MultiCoreScoreName(run);
}

std::string NodeNameOf(const std::string& path) {
  constexpr std::string_view kReportSuffix = ".json";
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.ends_with(kReportSuffix) && name.size() > kReportSuffix.size()) {
    name.resize(name.size() - kReportSuffix.size());
  }
  return name;
}

std::string NodeNameText(std::string_view name) {
  constexpr std::size_t kShownBytes = 60;
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == kShownBytes) return text + "...";
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (plain) {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

void FleetBuilder::Expect(std::vector<std::string> nodes) {
  expected_reports_.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    expected_reports_.emplace(ReportNameOfNode(nodes[i]), i);
  }
  expected_ = std::move(nodes);
}

bool BeyondAllowance(double ratio, double allowance_pct) {
  return std::fabs(std::log(ratio)) > std::log1p(allowance_pct / 100);
}

void FleetBuilder::Add(NodeSummary node) {
  if (expected_ && !expected_reports_.contains(node.name)) {
    Skip(node.file, "the node " + QuotedText(NodeNameText(node.name), '\'') + " was not expected",
         node.position, SkipKind::Unexpected);
    return;
  }
  const auto [earlier, added] = names_.emplace(node.name, nodes_.size());
  if (!added) {
    Skip(node.file,
         "a second report of the node " + QuotedText(node.name, '\'') + " (the first is " +
             PathText(nodes_[earlier->second].file) + ")",
         node.position, SkipKind::Duplicate);
    return;
  }
  nodes_.push_back(std::move(node));
}

bool InPart(const FleetReport& fleet, std::size_t node, std::size_t part) {
  if (part == 0) return true;
  const std::vector<PartSummary>& parts = fleet.nodes[node].summary.parts;
  return parts.size() > 1 && parts[1].threads == fleet.parts[part].threads;
}

void FleetBuilder::Skip(std::string file, std::string reason, std::size_t position,
                        SkipKind kind) {
  skipped_.push_back({std::move(file), std::move(reason), position, kind});
}

void FleetBuilder::FindMissing(FleetReport& fleet) {
  fleet.expected = expected_->size();
  std::unordered_map<std::string, std::size_t> present;
  for (std::size_t i = 0; i < fleet.nodes.size(); ++i) present.emplace(fleet.nodes[i].summary.name, i);
  // A node's first skipped file says why it has no report in the fleet.
  std::unordered_map<std::string, const SkippedInput*> skipped;
  for (const SkippedInput& input : fleet.skipped) {
    if (input.kind == SkipKind::Unexpected || input.kind == SkipKind::Duplicate) continue;
    skipped.emplace(NodeNameOf(input.file), &input);
  }
  for (const std::string& node : *expected_) {
    const std::string report = ReportNameOfNode(node);
    if (present.contains(report)) continue;
    const auto found = skipped.find(report);
    std::string reason = "no report";
    if (found != skipped.end()) {
      reason = found->second->kind == SkipKind::OtherRun
                   ? "another run or version: " + found->second->reason
                   : found->second->reason;
    }
    fleet.missing.push_back({node, std::move(reason)});
  }
  expected_.reset();
  expected_reports_.clear();
}

FleetReport FleetBuilder::Finish() {
  FleetReport fleet;
  fleet.allowance_pct = allowance_pct_;
  // The kind most nodes share is the fleet's; of kinds as common, the one
  // seen first.
  using Kind = std::tuple<RunMode, std::string, std::string>;
  std::map<Kind, std::size_t> counts;
  std::vector<Kind> order;
  for (const NodeSummary& node : nodes_) {
    const Kind kind{node.run, node.threads_request, node.version};
    if (counts[kind]++ == 0) order.push_back(kind);
  }
  if (!order.empty()) {
    Kind chosen = order.front();
    for (const Kind& kind : order) {
      if (counts[kind] > counts[chosen]) chosen = kind;
    }
    std::tie(fleet.run, fleet.threads_request, fleet.version) = chosen;
  }
  for (NodeSummary& node : nodes_) {
    if (node.run != fleet.run) {
      const std::string label(RunLabel(node.run));
      Skip(node.file,
           (label.starts_with('F') ? "an " : "a ") + label + " run, and the fleet's are " +
               std::string(RunLabel(fleet.run)) + " runs",
           node.position, SkipKind::OtherRun);
    } else if (node.threads_request != fleet.threads_request) {
      Skip(node.file,
           "a run of " + ThreadsWords(node.threads_request) + ", and the fleet's of " +
               ThreadsWords(fleet.threads_request),
           node.position, SkipKind::OtherRun);
    } else if (node.version != fleet.version) {
      Skip(node.file,
           "of version " + EscapedText(node.version) + ", and the fleet's of " +
               EscapedText(fleet.version),
           node.position, SkipKind::OtherRun);
    } else {
      fleet.nodes.push_back({std::move(node), {}, {}, {}});
    }
  }
  std::stable_sort(skipped_.begin(), skipped_.end(),
                   [](const SkippedInput& a, const SkippedInput& b) { return a.position < b.position; });
  fleet.skipped = std::move(skipped_);
  nodes_.clear();
  names_.clear();
  if (expected_) FindMissing(fleet);
  if (fleet.nodes.empty()) return fleet;

  // One thread for every node, then the nodes of each largest count.
  fleet.parts.push_back({1, {}, {}});
  std::map<int, std::vector<std::size_t>> by_threads;
  for (std::size_t i = 0; i < fleet.nodes.size(); ++i) {
    fleet.parts.front().nodes.push_back(i);
    const std::vector<PartSummary>& parts = fleet.nodes[i].summary.parts;
    if (parts.size() > 1) by_threads[parts[1].threads].push_back(i);
  }
  for (auto& [threads, members] : by_threads) fleet.parts.push_back({threads, std::move(members), {}});

  const std::size_t figures = TestsOfRun(fleet.run).size() + 1;
  for (std::size_t p = 0; p < fleet.parts.size(); ++p) {
    FleetPart& part = fleet.parts[p];
    for (std::size_t f = 0; f < figures; ++f) {
      FigureDistribution distribution = Distribute(fleet.nodes, part, p, f);
      distribution.name = FigureName(fleet.run, part, f);
      if (distribution.reference) {
        // A node lies outside only beyond the allowance and both
        // uncertainties; only those are judged with their samples.
        const FigureSummary& reference = SummaryOf(fleet.nodes[*distribution.reference], p).figures[f];
        for (const std::size_t node : part.nodes) {
          if (node == *distribution.reference) continue;
          const FigureSummary& figure = SummaryOf(fleet.nodes[node], p).figures[f];
          if (!figure.rate || !figure.uncertainty || !reference.uncertainty) continue;
          const double ratio = *figure.rate / *reference.rate;
          if (BeyondAllowance(ratio, allowance_pct_) &&
              BeyondBothUncertainties(ratio, *reference.uncertainty, *figure.uncertainty)) {
            fleet.nodes[node].candidates.emplace_back(p, f);
          }
        }
      }
      part.figures.push_back(std::move(distribution));
    }
  }
  return fleet;
}

std::vector<std::size_t> ReferenceNodes(const FleetReport& fleet) {
  std::vector<std::size_t> nodes;
  for (const FleetPart& part : fleet.parts) {
    for (const FigureDistribution& figure : part.figures) {
      if (figure.reference) nodes.push_back(*figure.reference);
    }
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

std::vector<std::size_t> CandidateNodes(const FleetReport& fleet) {
  std::vector<std::size_t> nodes;
  for (std::size_t i = 0; i < fleet.nodes.size(); ++i) {
    if (!fleet.nodes[i].candidates.empty()) nodes.push_back(i);
  }
  return nodes;
}

void JudgeNode(FleetReport& fleet, std::size_t node, const BenchReport& report,
               const std::vector<std::pair<std::size_t, const BenchReport*>>& references) {
  FleetNode& judged = fleet.nodes[node];
  // One comparison per part and reference node, each row taken from it.
  std::map<std::pair<std::size_t, std::size_t>, std::optional<ReportComparison>> comparisons;
  for (const auto& [p, f] : judged.candidates) {
    const std::size_t reference = *fleet.parts[p].figures[f].reference;
    auto found = comparisons.find({p, reference});
    if (found == comparisons.end()) {
      const auto entry = std::find_if(references.begin(), references.end(),
                                      [reference](const auto& r) { return r.first == reference; });
      std::optional<ReportComparison> comparison;
      if (entry != references.end() && entry->second != nullptr) {
        CompareResult result = CompareReports(PartReport(*entry->second, p), PartReport(report, p),
                                              CompareBasis::Absolute);
        comparison = std::move(result.comparison);
      }
      found = comparisons.emplace(std::make_pair(p, reference), std::move(comparison)).first;
    }
    if (!found->second) continue;
    const ReportComparison& comparison = *found->second;
    const FigureComparison* row = nullptr;
    if (f < comparison.tests.size()) {
      row = &comparison.tests[f];
    } else if (comparison.score) {
      row = &*comparison.score;
    }
    if (row == nullptr || row->verdict != Verdict::Significant || !row->ratio) continue;
    judged.outliers.push_back({p, f, *row->ratio, row->u_test.p_value,
                               *row->ratio < 1 ? Direction::Slower : Direction::Faster});
  }
}

}  // namespace quibex::batch
