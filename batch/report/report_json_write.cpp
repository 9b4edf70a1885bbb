// Laying out the JSON form of a measurement through nlohmann's library:
// the report's document is built as the library's tree and laid out once
// (json.h); a comparison that a run makes is added to that text as its last
// member.
#include "batch/report/report_json_write.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string_view>

#include "batch/report/thread_report.h"
#include "batch/text/json.h"

namespace quibex::batch {

namespace {

using OrderedJson = nlohmann::ordered_json;

OrderedJson OptionalNumber(const std::optional<double>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The figures every test object and every thread's object holds: times,
// samples, rates, spread and level.
OrderedJson SummaryObject(const SampleSummary& summary, const std::vector<double>& samples) {
  return {{"median", summary.median},
          {"min", summary.min},
          {"max", summary.max},
          {"samples", samples}};
}

template <class Value>
OrderedJson OptionalList(const std::vector<CallConditions>& calls,
                         std::optional<Value> CallConditions::*member, double scale) {
  OrderedJson list = OrderedJson::array();
  for (const CallConditions& call : calls) {
    const std::optional<Value>& value = call.*member;
    list.push_back(value ? OrderedJson(static_cast<double>(*value) * scale) : OrderedJson(nullptr));
  }
  return list;
}

// What the machine did to each call, one list per counter, null where it
// did not tell.
OrderedJson ConditionsObject(const std::vector<CallConditions>& calls) {
  OrderedJson cpus = OrderedJson::array();
  for (const CallConditions& call : calls) {
    cpus.push_back(call.cpu >= 0 ? OrderedJson(call.cpu) : OrderedJson(nullptr));
  }
  return {{"cpu", cpus},
          {"involuntary_switches", OptionalList(calls, &CallConditions::involuntary_switches, 1)},
          {"runqueue_wait_s", OptionalList(calls, &CallConditions::runqueue_wait_ns, 1e-9)},
          {"steal_s", OptionalList(calls, &CallConditions::steal_ns, 1e-9)},
          {"throttled_periods", OptionalList(calls, &CallConditions::throttled_periods, 1)},
          {"quota_periods", OptionalList(calls, &CallConditions::quota_periods, 1)},
          {"allowed_cpus", OptionalList(calls, &CallConditions::allowed_cpus, 1)}};
}

// The blocks holding a call the machine disturbed, whether or not the
// level could leave them out (it keeps them all when every block is).
std::size_t DisturbedBlocks(const TestReport& test) {
  const std::vector<std::uint8_t> disturbed = DisturbedSamples(test);
  const std::size_t per_block = BlockRepetitions(test.samples_s.size());
  const std::size_t blocks = test.samples_s.size() / per_block;
  std::size_t count = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * per_block;
    const std::size_t end = b + 1 == blocks ? disturbed.size() : first + per_block;
    if (std::any_of(disturbed.begin() + static_cast<std::ptrdiff_t>(first),
                    disturbed.begin() + static_cast<std::ptrdiff_t>(end),
                    [](std::uint8_t out) { return out != 0; })) {
      ++count;
    }
  }
  return count;
}

void AddFigures(OrderedJson& object, const TestReport& test) {
  // The time that passed stays "elapsed_s"; the thread's CPU time, which
  // the figures come from where it was measured, stands beside it.
  if (test.wall_samples_s.empty()) {
    object["elapsed_s"] = SummaryObject(test.elapsed_s, test.samples_s);
  } else {
    object["elapsed_s"] = SummaryObject(SummariseSamples(test.wall_samples_s), test.wall_samples_s);
    object["cpu_s"] = SummaryObject(test.elapsed_s, test.samples_s);
  }
  if (!test.reference_s.empty()) object["reference_s"] = {{"samples", test.reference_s}};
  if (!test.conditions.empty()) object["conditions"] = ConditionsObject(test.conditions);
  object["rate"] = {{"median", OptionalNumber(test.rate_median)},
                    {"min", OptionalNumber(test.rate_min)},
                    {"max", OptionalNumber(test.rate_max)}};
  object["spread"] = OptionalNumber(test.elapsed_s.spread);
  object["level"] = {{"elapsed_s", test.level.level},
                     {"rate", OptionalNumber(test.rate_level)},
                     {"uncertainty", OptionalNumber(test.level.uncertainty)},
                     {"speed_change", test.level.speed_change},
                     {"disturbed_blocks", DisturbedBlocks(test)},
                     {"left_out_blocks", test.level.left_out_blocks}};
  if (test.clock_hz) {
    object["level"]["per_cycle"] = OptionalNumber(test.per_cycle);
    object["level"]["per_cycle_uncertainty"] = OptionalNumber(test.normalised.uncertainty);
    object["level"]["beyond_clock_change"] = test.normalised.speed_change;
    object["level"]["clock_hz"] = *test.clock_hz;
    object["level"]["clock_change"] = OptionalNumber(test.clock_change);
  }
}

OrderedJson TestObject(const TestReport& test) {
  const TestEntry& entry = Catalogue(test.kind);
  OrderedJson object = {{"name", entry.name},
                        {"label", entry.file_label},
                        {"passes", test.passes},
                        {"operations", test.operations}};
  AddFigures(object, test);
  return object;
}

OrderedJson ScoreObject(std::string_view name, const std::optional<double>& value,
                        const std::optional<double>& level) {
  return {{"name", name}, {"value", OptionalNumber(value)}, {"level", OptionalNumber(level)}};
}

OrderedJson StepObject(RunMode run, const StepReport& step) {
  OrderedJson object = {{"threads", step.threads},
                        {"cpus", step.cpus},
                        {"cores", step.cores},
                        {"siblings", step.siblings},
                        {"placement", step.placement},
                        {"shared_caches", step.shared_caches},
                        {"repetitions", step.repetitions},
                        {"overlap", OptionalNumber(step.overlap)},
                        {"start_spread", OptionalNumber(step.start_spread)}};
  OrderedJson tests = OrderedJson::array();
  for (std::size_t i = 0; i < step.tests.size(); ++i) {
    OrderedJson test = TestObject(step.tests[i]);
    test["efficiency"] = {{"value", OptionalNumber(step.efficiency[i].value)},
                          {"uncertainty", OptionalNumber(step.efficiency[i].uncertainty)}};
    OrderedJson threads = OrderedJson::array();
    for (std::size_t w = 0; w < step.per_thread.size(); ++w) {
      OrderedJson own = {{"cpu", step.cpus[w]}};
      AddFigures(own, step.per_thread[w][i]);
      threads.push_back(std::move(own));
    }
    test["per_thread"] = std::move(threads);
    tests.push_back(std::move(test));
  }
  object["tests"] = std::move(tests);
  object["score"] = ScoreObject(MultiCoreScoreName(run), step.score, step.score_level);
  return object;
}

template <class Value>
void AddPresent(OrderedJson& object, std::string_view name, const std::optional<Value>& value) {
  if (value) object[std::string(name)] = *value;
}

// A fact the machine was asked for: its value, or null where the machine
// did not tell it.
template <class Value>
void AddAsked(OrderedJson& object, std::string_view name, const std::optional<Value>& value) {
  if (value) {
    object[std::string(name)] = *value;
  } else {
    object[std::string(name)] = nullptr;
  }
}

// The machine's facts: a fact it did not tell is null, so that a reader
// knows it was asked; a report of a machine whose facts were not read
// (one read from an earlier report) leaves them out.
OrderedJson MachineObject(const MachineInfo& machine) {
  OrderedJson object = {{"cpu", machine.cpu},
                        {"logical_cpus", machine.logical_cpus},
                        {"kernel", machine.kernel},
                        {"compiler", machine.compiler}};
  if (!machine.facts_read) return object;
  AddAsked(object, "host", machine.host);
  AddAsked(object, "microcode", machine.microcode);
  AddAsked(object, "hypervisor", machine.hypervisor);
  AddAsked(object, "hypervisor_type", machine.hypervisor_type);
  AddAsked(object, "governor", machine.governor);
  AddAsked(object, "boost", machine.boost_on);
  if (machine.memory_read) AddAsked(object, "memory_bytes", machine.memory_bytes);
  return object;
}

// How the run came about; none when the report does not say.
std::optional<OrderedJson> RunDetailsObject(const RunDetails& details) {
  OrderedJson object = OrderedJson::object();
  AddPresent(object, "time_utc", details.time_utc);
  AddPresent(object, "arguments", details.arguments);
  if (details.build) {
    object["build"] = {{"tag", details.build->tag},
                       {"compiler", details.build->compiler},
                       {"type", details.build->type},
                       {"flags", details.build->flags}};
  }
  if (object.empty()) return std::nullopt;
  return object;
}

// The check before the run: per kernel whether it agreed, and how one
// that did not differed.
OrderedJson VerificationObject(const VerificationRecord& record) {
  OrderedJson kernels = OrderedJson::array();
  for (const KernelVerification& kernel : record.kernels) {
    OrderedJson object = {{"name", Catalogue(kernel.kind).name}, {"agrees", kernel.agrees}};
    if (!kernel.agrees) object["difference"] = kernel.difference;
    kernels.push_back(std::move(object));
  }
  return {{"agrees", record.Agrees()}, {"kernels", std::move(kernels)}};
}

OrderedJson ReportDocument(const BenchReport& report) {
  const StepReport& single = report.Single();
  OrderedJson document = {{"schema", kJsonSchema},
                          {"program", "quibex-bench"},
                          {"version", report.version},
                          {"machine", MachineObject(report.machine)},
                          {"run", RunEntryOf(report.run).json_name},
                          {"repetitions", single.repetitions}};
  if (std::optional<OrderedJson> details = RunDetailsObject(report.details)) {
    document["run_details"] = std::move(*details);
  }
  OrderedJson tests = OrderedJson::array();
  for (const TestReport& test : single.tests) tests.push_back(TestObject(test));
  document["tests"] = std::move(tests);
  document["score"] = ScoreObject(RunLabel(report.run), single.score, single.score_level);
  if (report.threads) {
    OrderedJson steps = OrderedJson::array();
    for (const StepReport& step : report.MultiThreadSteps()) {
      steps.push_back(StepObject(report.run, step));
    }
    document["threads"] = {{"request", report.threads->request},
                           {"topology", report.threads->topology},
                           {"single_cpu", report.threads->single_cpu},
                           {"steps", std::move(steps)}};
  }
  if (report.verification) document["verification"] = VerificationObject(*report.verification);
  if (report.loops_checked) document["loops_checked"] = true;
  return document;
}

}  // namespace

ReportJsonText::ReportJsonText(const BenchReport& report) {
  std::ostringstream out;
  WriteJsonDocument(out, ReportDocument(report));
  text_ = std::move(out).str();
}

void ReportJsonText::Write(std::ostream& out, const nlohmann::ordered_json* comparison) const {
  if (comparison == nullptr) {
    out << text_;
    return;
  }
  // The report's document holds its machine's object, so that it is laid
  // out one member a line, as WriteJsonDocumentWithMember asks.
  WriteJsonDocumentWithMember(out, text_, "comparison", *comparison);
}

void WriteJsonReport(std::ostream& out, const BenchReport& report,
                     const nlohmann::ordered_json* comparison) {
  ReportJsonText(report).Write(out, comparison);
}

}  // namespace quibex::batch
