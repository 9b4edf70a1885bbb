// Reading the JSON form of a measurement through nlohmann's library. The
// text is parsed into the library's tree (json_tree.h); the reader takes
// from it what a run measured (the machine, the run, per step its threads
// and repetitions and per test its passes and samples) and computes every
// figure from that alone: the figures a file stores are never read, so that
// no change of how a figure is computed can refuse an older file.
#include "batch/report/report_json_read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>

#include "batch/report/json_tree.h"
#include "batch/report/report_json_write.h"
#include "batch/report/thread_report.h"
#include "batch/text/json.h"
#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

using Json = nlohmann::json;

// The member of a step's test that holds each thread's own figures. They
// are never read (a report read back has none) and make most of a report of
// many threads: they are left out of the tree.
constexpr std::string_view kUnreadThreadFigures = "per_thread";

// The catalogue's entry of a test or kernel name; none for a name it lacks.
const TestEntry* CatalogueEntryNamed(std::string_view name) {
  const auto entry =
      std::find_if(kTestCatalogue.begin(), kTestCatalogue.end(),
                   [name](const TestEntry& candidate) { return candidate.name == name; });
  return entry == kTestCatalogue.end() ? nullptr : &*entry;
}

std::string_view RunName(RunMode run) { return RunEntryOf(run).json_name; }

// The range a time of one kernel call may have: the clock counts whole
// nanoseconds, and a day is far longer than any kernel runs. It keeps every
// rate and score a number that prints.
constexpr double kMinSeconds = 1e-9;
constexpr double kMaxSeconds = 86400;

// More steps than a scaling curve up to the most threads can have.
constexpr std::size_t kMaxSteps = 16;

// A processor number: as many as the most threads of 64 processors each.
constexpr double kMaxProcessor = kMaxThreads * 64.0;

// A whole number as digits, anything else as JSON writes it.
std::string NumberText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  return JsonNumber(value);
}

std::string TestList(const std::vector<TestKind>& tests) {
  std::string list;
  for (const TestKind kind : tests) {
    if (!list.empty()) list += ", ";
    list += Catalogue(kind).name;
  }
  return list;
}

std::string Label(std::string_view where, std::string_view name) {
  return std::string(where) + "\"" + std::string(name) + "\"";
}

// Takes from the tree what a run measured into a report. Each step returns
// false once error holds the one line that says what is wrong; where is
// the place of the object read, as the line names it ("tests[0]: ").
class ReportReader {
 public:
  std::string error;

  bool Read(const Json& top, BenchReport& report) {
    if (!top.is_object()) return Fail("the JSON value is not an object");
    report.steps.emplace_back();
    return ReadHead(top, report) &&
           ReadTests(top, "", report.run, report.Single().repetitions, report.Single().tests) &&
           ReadThreads(top, report) && ReadVerification(top, report) &&
           ReadLoopsChecked(top, report);
  }

 private:
  enum class Need { Required, Optional };

  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  // The member in found; null when it is missing and optional.
  bool Find(const Json& object, std::string_view where, std::string_view name, Need need,
            const Json*& found) {
    const auto member = object.find(name);
    found = member == object.end() ? nullptr : &*member;
    if (found == nullptr && need == Need::Required) return Fail(Label(where, name) + " is missing");
    if (found != nullptr && GivenTwice(*found)) {
      return Fail(std::string(where) + "member " + QuotedText(name, '"') + " appears twice");
    }
    return true;
  }

  bool FindObject(const Json& object, std::string_view where, std::string_view name,
                  const Json*& found) {
    if (!Find(object, where, name, Need::Required, found)) return false;
    if (!found->is_object()) return Fail(Label(where, name) + " is not an object");
    return true;
  }

  bool FindArray(const Json& object, std::string_view where, std::string_view name,
                 const Json*& found) {
    if (!Find(object, where, name, Need::Required, found)) return false;
    if (!found->is_array()) return Fail(Label(where, name) + " is not an array");
    return true;
  }

  bool ReadText(const Json& object, std::string_view where, std::string_view name,
                std::string& out) {
    const Json* value = nullptr;
    if (!Find(object, where, name, Need::Required, value)) return false;
    if (!value->is_string()) return Fail(Label(where, name) + " is not a string");
    out = value->get<std::string>();
    return true;
  }

  bool ReadOptionalText(const Json& object, std::string_view where, std::string_view name,
                        std::optional<std::string>& out) {
    const Json* value = nullptr;
    if (!Find(object, where, name, Need::Optional, value)) return false;
    if (value == nullptr) return true;
    if (!value->is_string()) return Fail(Label(where, name) + " is not a string");
    out = value->get<std::string>();
    return true;
  }

  // A fact the machine was asked for: a string, or null where it did not
  // tell; asked is set where the member is there at all.
  template <class Value>
  bool ReadAskedFact(const Json& object, std::string_view where, std::string_view name,
                     std::optional<Value>& out, bool& asked) {
    const Json* value = nullptr;
    if (!Find(object, where, name, Need::Optional, value)) return false;
    if (value == nullptr) return true;
    asked = true;
    if (value->is_null()) return true;
    if constexpr (std::is_same_v<Value, bool>) {
      if (!value->is_boolean()) return Fail(Label(where, name) + " is not true, false or null");
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
      const bool in_range =
          value->is_number_unsigned()
              ? value->get<std::uint64_t>() <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
              : value->is_number_integer() && value->get<std::int64_t>() >= 0;
      if (!in_range) {
        return Fail(Label(where, name) + " is not a whole number above or at 0, or null");
      }
    } else {
      if (!value->is_string()) return Fail(Label(where, name) + " is not a string or null");
    }
    out = value->get<Value>();
    return true;
  }

  // A list of strings under name; none when it is missing.
  bool ReadOptionalTexts(const Json& object, std::string_view where, std::string_view name,
                         std::optional<std::vector<std::string>>& out) {
    const Json* value = nullptr;
    if (!Find(object, where, name, Need::Optional, value)) return false;
    if (value == nullptr) return true;
    if (!value->is_array()) return Fail(Label(where, name) + " is not an array");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (!(*value)[i].is_string()) {
        return Fail(std::string(where) + std::string(name) + "[" + std::to_string(i) +
                    "] is not a string");
      }
      texts.push_back((*value)[i].get<std::string>());
    }
    out = std::move(texts);
    return true;
  }

  // An object under name, or null when it is missing.
  bool FindOptionalObject(const Json& object, std::string_view where, std::string_view name,
                          const Json*& found) {
    if (!Find(object, where, name, Need::Optional, found)) return false;
    if (found != nullptr && !found->is_object()) {
      return Fail(Label(where, name) + " is not an object");
    }
    return true;
  }

  // How the run came about: every member may be missing, as in reports
  // written before they were added.
  bool ReadRunDetails(const Json& top, RunDetails& details) {
    const Json* object = nullptr;
    if (!FindOptionalObject(top, "", "run_details", object)) return false;
    if (object == nullptr) return true;
    const std::string where = "run_details: ";
    const Json* build = nullptr;
    if (!ReadOptionalText(*object, where, "time_utc", details.time_utc) ||
        !ReadOptionalTexts(*object, where, "arguments", details.arguments) ||
        !FindOptionalObject(*object, where, "build", build)) {
      return false;
    }
    if (build != nullptr) {
      const std::string build_where = where + "build: ";
      BuildFacts facts;
      if (!ReadText(*build, build_where, "tag", facts.tag) ||
          !ReadText(*build, build_where, "compiler", facts.compiler) ||
          !ReadText(*build, build_where, "type", facts.type) ||
          !ReadText(*build, build_where, "flags", facts.flags)) {
        return false;
      }
      details.build = std::move(facts);
    }
    return true;
  }

  // A whole number from low to high, label naming it.
  bool ReadWholeValue(const Json& value, const std::string& label, double low, double high,
                      double& out) {
    if (!value.is_number()) return Fail(label + " is not a number");
    const double number = value.get<double>();
    if (number != std::floor(number)) return Fail(label + " is not a whole number");
    if (number < low || number > high) {
      return Fail(label + " " + NumberText(number) + " is out of range (" + NumberText(low) +
                  " to " + NumberText(high) + ")");
    }
    out = number;
    return true;
  }

  template <class Whole>
  bool ReadWhole(const Json& object, std::string_view where, std::string_view name, double low,
                 double high, Whole& out) {
    const Json* value = nullptr;
    double number = 0;
    if (!Find(object, where, name, Need::Required, value) ||
        !ReadWholeValue(*value, Label(where, name), low, high, number)) {
      return false;
    }
    out = static_cast<Whole>(number);
    return true;
  }

  bool ReadHead(const Json& top, BenchReport& report) {
    const Json* schema = nullptr;
    if (!Find(top, "", "schema", Need::Required, schema)) return false;
    if (schema->is_number() && schema->get<double>() != 1 && schema->get<double>() != 2 &&
        schema->get<double>() != kJsonSchema) {
      return Fail("schema " + NumberText(schema->get<double>()) +
                  " is not one this program reads (1, 2 or " + std::to_string(kJsonSchema) + ")");
    }
    int schema_number = 0;
    std::string program;
    if (!ReadWhole(top, "", "schema", 1, kJsonSchema, schema_number) ||
        !ReadText(top, "", "program", program)) {
      return false;
    }
    if (program != "quibex-bench") {
      return Fail("\"program\" is " + QuotedText(program, '"') + ", not quibex-bench");
    }
    const Json* machine = nullptr;
    constexpr std::string_view kMachine = "machine: ";
    bool asked = false;
    if (!ReadText(top, "", "version", report.version) || !FindObject(top, "", "machine", machine) ||
        !ReadText(*machine, kMachine, "cpu", report.machine.cpu) ||
        !ReadWhole(*machine, kMachine, "logical_cpus", 0, 1e6, report.machine.logical_cpus) ||
        !ReadText(*machine, kMachine, "kernel", report.machine.kernel) ||
        !ReadText(*machine, kMachine, "compiler", report.machine.compiler) ||
        !ReadAskedFact(*machine, kMachine, "host", report.machine.host, asked) ||
        !ReadAskedFact(*machine, kMachine, "microcode", report.machine.microcode, asked) ||
        !ReadAskedFact(*machine, kMachine, "hypervisor", report.machine.hypervisor, asked) ||
        !ReadAskedFact(*machine, kMachine, "hypervisor_type", report.machine.hypervisor_type,
                       asked) ||
        !ReadAskedFact(*machine, kMachine, "governor", report.machine.governor, asked) ||
        !ReadAskedFact(*machine, kMachine, "boost", report.machine.boost_on, asked) ||
        !ReadAskedFact(*machine, kMachine, "memory_bytes", report.machine.memory_bytes,
                       report.machine.memory_read) ||
        !ReadRunDetails(top, report.details)) {
      return false;
    }
    report.machine.facts_read = asked;
    std::string run;
    if (!ReadText(top, "", "run", run)) return false;
    const std::optional<RunMode> mode = FindRun(&RunEntry::json_name, run);
    if (!mode) {
      return Fail("\"run\" is " + QuotedText(run, '"') + ", not " +
                  ListRunNames(&RunEntry::json_name, ", ", " or "));
    }
    report.run = *mode;
    return ReadWhole(top, "", "repetitions", 1, kMaxRepetitions, report.Single().repetitions);
  }

  // The tests of the run in order, from the object's "tests".
  bool ReadTests(const Json& object, const std::string& where, RunMode run,
                 std::int32_t repetitions, std::vector<TestReport>& out) {
    const Json* tests = nullptr;
    if (!FindArray(object, where, "tests", tests)) return false;
    if (tests->size() > kTestCount) {
      return Fail(where + "\"tests\" holds more than " + std::to_string(kTestCount) + " tests");
    }
    const std::vector<TestKind> expected = TestsOfRun(run);
    for (std::size_t i = 0; i < tests->size(); ++i) {
      const Json& item = (*tests)[i];
      const std::string item_where = where + "tests[" + std::to_string(i) + "]: ";
      if (!item.is_object()) return Fail(item_where + "not an object");
      std::string name;
      if (!ReadText(item, item_where, "name", name)) return false;
      const TestEntry* entry = CatalogueEntryNamed(name);
      if (entry == nullptr) {
        return Fail(item_where + "unknown test " + QuotedText(name, '"'));
      }
      if (i >= expected.size() || expected[i] != entry->kind) {
        return Fail(item_where + "test " + QuotedText(name, '"') + " does not belong here in a " +
                    std::string(RunName(run)) + " run (its tests in order: " + TestList(expected) +
                    ")");
      }
      TestReport test;
      test.kind = entry->kind;
      if (!ReadTest(item, item_where, repetitions, test)) return false;
      out.push_back(std::move(test));
    }
    if (out.size() != expected.size()) {
      return Fail(where + "\"tests\" holds " + std::to_string(out.size()) + " of the " +
                  std::to_string(expected.size()) + " tests of a " + std::string(RunName(run)) +
                  " run (" + TestList(expected) + ")");
    }
    return true;
  }

  // A test's passes and its samples, one per repetition.
  bool ReadTest(const Json& item, const std::string& where, std::int32_t repetitions,
                TestReport& test) {
    const Json* elapsed = nullptr;
    const Json* samples = nullptr;
    const std::string elapsed_where = where + "elapsed_s: ";
    if (!ReadWhole(item, where, "passes", 1, 2147483647.0, test.passes) ||
        !FindObject(item, where, "elapsed_s", elapsed) ||
        !FindArray(*elapsed, elapsed_where, "samples", samples)) {
      return false;
    }
    if (samples->size() > static_cast<std::size_t>(kMaxRepetitions)) {
      return Fail(elapsed_where + "\"samples\" holds more than " + std::to_string(kMaxRepetitions) +
                  " values");
    }
    for (std::size_t s = 0; s < samples->size(); ++s) {
      if (!(*samples)[s].is_number()) {
        return Fail(elapsed_where + "samples[" + std::to_string(s) + "] is not a number");
      }
    }
    if (samples->size() != static_cast<std::size_t>(repetitions)) {
      return Fail(elapsed_where + "\"samples\" holds " + std::to_string(samples->size()) +
                  " values, not one per repetition (" + std::to_string(repetitions) + ")");
    }
    for (std::size_t s = 0; s < samples->size(); ++s) {
      const double sample = (*samples)[s].get<double>();
      if (!(sample >= kMinSeconds && sample <= kMaxSeconds)) {
        return Fail(elapsed_where + "samples[" + std::to_string(s) + "] " + JsonNumber(sample) +
                    " is out of range (" + JsonNumber(kMinSeconds) + " to " +
                    JsonNumber(kMaxSeconds) + " seconds)");
      }
      test.samples_s.push_back(sample);
    }
    return ReadMeasuredBeside(item, where, test);
  }

  // Samples of the same count as the test's, each a number of seconds in
  // range (from minimum), from a list under name of object.
  bool ReadSampleList(const Json& object, const std::string& where, std::string_view name,
                      std::size_t count, std::vector<double>& out,
                      double minimum = kMinSeconds) {
    const Json* samples = nullptr;
    if (!FindArray(object, where, name, samples)) return false;
    if (samples->size() != count) {
      return Fail(Label(where, name) + " holds " + std::to_string(samples->size()) +
                  " values, not one per repetition (" + std::to_string(count) + ")");
    }
    for (std::size_t s = 0; s < count; ++s) {
      const Json& value = (*samples)[s];
      if (!value.is_number() || !(value.get<double>() >= minimum) ||
          !(value.get<double>() <= kMaxSeconds)) {
        return Fail(where + std::string(name) + "[" + std::to_string(s) +
                    "] is not a number of seconds in range (" + JsonNumber(minimum) + " to " +
                    JsonNumber(kMaxSeconds) + ")");
      }
      out.push_back(value.get<double>());
    }
    return true;
  }

  // What a report of schema 3 measured beside the time that passed: the
  // thread's CPU time (then the figures' samples), the reference loop and
  // what the machine did to each call. Older reports have none of them.
  bool ReadMeasuredBeside(const Json& item, const std::string& where, TestReport& test) {
    const std::size_t count = test.samples_s.size();
    const Json* cpu = nullptr;
    if (!Find(item, where, "cpu_s", Need::Optional, cpu)) return false;
    if (cpu != nullptr) {
      if (!cpu->is_object()) return Fail(Label(where, "cpu_s") + " is not an object");
      std::vector<double> cpu_samples;
      if (!ReadSampleList(*cpu, where + "cpu_s: ", "samples", count, cpu_samples)) return false;
      test.wall_samples_s = std::move(test.samples_s);
      test.samples_s = std::move(cpu_samples);
    }
    const Json* reference = nullptr;
    if (!Find(item, where, "reference_s", Need::Optional, reference)) return false;
    if (reference != nullptr) {
      if (!reference->is_object()) return Fail(Label(where, "reference_s") + " is not an object");
      // A processor clock too coarse for the short loop times it as zero:
      // such a report is read, and compared per second.
      if (!ReadSampleList(*reference, where + "reference_s: ", "samples", count,
                          test.reference_s, 0.0)) {
        return false;
      }
    }
    const Json* conditions = nullptr;
    if (!Find(item, where, "conditions", Need::Optional, conditions)) return false;
    if (conditions == nullptr) return true;
    if (!conditions->is_object()) return Fail(Label(where, "conditions") + " is not an object");
    test.conditions.assign(count, CallConditions{});
    const std::string conditions_where = where + "conditions: ";
    struct Counter {
      std::string_view name;
      std::optional<std::int64_t> CallConditions::*member;
      double scale;
    };
    const Counter counters[] = {
        {"involuntary_switches", &CallConditions::involuntary_switches, 1},
        {"runqueue_wait_s", &CallConditions::runqueue_wait_ns, 1e9},
        {"steal_s", &CallConditions::steal_ns, 1e9},
        {"throttled_periods", &CallConditions::throttled_periods, 1},
        {"quota_periods", &CallConditions::quota_periods, 1},
    };
    // The processor each call ran on: a number a machine can have, or
    // none where the call moved.
    const Json* cpus = nullptr;
    if (!Find(*conditions, conditions_where, "cpu", Need::Optional, cpus)) return false;
    if (cpus != nullptr) {
      if (!cpus->is_array() || cpus->size() != count) {
        return Fail(Label(conditions_where, "cpu") + " is not a list of one per repetition");
      }
      for (std::size_t s = 0; s < count; ++s) {
        const Json& value = (*cpus)[s];
        if (value.is_null()) continue;
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > kMaxProcessor) {
          return Fail(conditions_where + "cpu[" + std::to_string(s) +
                      "] is not a processor's number (0 to " + NumberText(kMaxProcessor) + ")");
        }
        test.conditions[s].cpu = value.get<int>();
      }
    }
    const Json* allowed = nullptr;
    if (!Find(*conditions, conditions_where, "allowed_cpus", Need::Optional, allowed)) return false;
    if (allowed != nullptr) {
      if (!allowed->is_array() || allowed->size() != count) {
        return Fail(Label(conditions_where, "allowed_cpus") + " is not a list of one per repetition");
      }
      for (std::size_t s = 0; s < count; ++s) {
        const Json& value = (*allowed)[s];
        if (value.is_null()) continue;
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
            value.get<std::int64_t>() > kMaxProcessor + 1) {
          return Fail(conditions_where + "allowed_cpus[" + std::to_string(s) +
                      "] is not a number of processors");
        }
        test.conditions[s].allowed_cpus = value.get<int>();
      }
    }
    for (const Counter& counter : counters) {
      const Json* list = nullptr;
      if (!Find(*conditions, conditions_where, counter.name, Need::Optional, list)) return false;
      if (list == nullptr) continue;
      if (!list->is_array() || list->size() != count) {
        return Fail(Label(conditions_where, counter.name) + " is not a list of one per repetition");
      }
      for (std::size_t s = 0; s < count; ++s) {
        const Json& value = (*list)[s];
        if (value.is_null()) continue;
        if (!value.is_number() || !(value.get<double>() >= 0) || !(value.get<double>() <= 1e15)) {
          return Fail(conditions_where + std::string(counter.name) + "[" + std::to_string(s) +
                      "] is not a count or time from 0 up");
        }
        test.conditions[s].*counter.member =
            static_cast<std::int64_t>(value.get<double>() * counter.scale);
      }
    }
    return true;
  }

  // Whether the run saw every timed loop count the passes asked for; a
  // report of an earlier build does not say, and reads as unchecked.
  bool ReadLoopsChecked(const Json& top, BenchReport& report) {
    const Json* checked = nullptr;
    if (!Find(top, "", "loops_checked", Need::Optional, checked)) return false;
    if (checked == nullptr) return true;
    if (!checked->is_boolean()) return Fail(Label("", "loops_checked") + " is not true or false");
    report.loops_checked = checked->get<bool>();
    return true;
  }

  // The check before the run, where the report has one: per kernel, once
  // each and in TestKind order, whether it agreed and, for one that did
  // not, how it differed. Its "agrees" is not read: it follows from them.
  bool ReadVerification(const Json& top, BenchReport& report) {
    const Json* verification = nullptr;
    if (!Find(top, "", "verification", Need::Optional, verification)) return false;
    if (verification == nullptr) return true;
    if (!verification->is_object()) return Fail("\"verification\" is not an object");
    const std::string where = "verification: ";
    const Json* kernels = nullptr;
    if (!FindArray(*verification, where, "kernels", kernels)) return false;
    if (kernels->size() > kTestCount) {
      return Fail(where + "\"kernels\" holds more than " + std::to_string(kTestCount) + " kernels");
    }
    VerificationRecord record;
    for (std::size_t i = 0; i < kernels->size(); ++i) {
      const Json& item = (*kernels)[i];
      const std::string item_where = where + "kernels[" + std::to_string(i) + "]: ";
      if (!item.is_object()) return Fail(item_where + "not an object");
      std::string name;
      if (!ReadText(item, item_where, "name", name)) return false;
      const TestEntry* entry = CatalogueEntryNamed(name);
      if (entry == nullptr) {
        return Fail(item_where + "unknown kernel " + QuotedText(name, '"'));
      }
      if (!record.kernels.empty() && Index(record.kernels.back().kind) >= Index(entry->kind)) {
        return Fail(item_where + "kernel " + QuotedText(name, '"') + " is out of order");
      }
      KernelVerification kernel;
      kernel.kind = entry->kind;
      const Json* agrees = nullptr;
      if (!Find(item, item_where, "agrees", Need::Required, agrees)) return false;
      if (!agrees->is_boolean()) return Fail(Label(item_where, "agrees") + " is not true or false");
      kernel.agrees = agrees->get<bool>();
      if (!kernel.agrees && !ReadText(item, item_where, "difference", kernel.difference)) {
        return false;
      }
      record.kernels.push_back(std::move(kernel));
    }
    report.verification = std::move(record);
    return true;
  }

  // The steps of a multi-thread run: what was asked, the machine as the
  // placement saw it, and each step's threads, processors, placement,
  // timing and tests.
  bool ReadThreads(const Json& top, BenchReport& report) {
    const Json* threads = nullptr;
    if (!Find(top, "", "threads", Need::Optional, threads)) return false;
    if (threads == nullptr) return true;
    if (!threads->is_object()) return Fail("\"threads\" is not an object");
    const std::string where = "threads: ";
    ThreadsReport read;
    const Json* steps = nullptr;
    if (!ReadText(*threads, where, "request", read.request) ||
        !ReadText(*threads, where, "topology", read.topology) ||
        !ReadWhole(*threads, where, "single_cpu", 0, kMaxProcessor, read.single_cpu) ||
        !FindArray(*threads, where, "steps", steps)) {
      return false;
    }
    if (steps->size() > kMaxSteps) {
      return Fail(where + "\"steps\" holds more than " + std::to_string(kMaxSteps) + " steps");
    }
    for (std::size_t s = 0; s < steps->size(); ++s) {
      const std::string step_where = where + "steps[" + std::to_string(s) + "]: ";
      StepReport step;
      if (!ReadStep((*steps)[s], step_where, report, step)) return false;
      report.steps.push_back(std::move(step));
    }
    report.threads = std::move(read);
    return true;
  }

  bool ReadStep(const Json& item, const std::string& where, const BenchReport& report,
                StepReport& step) {
    if (!item.is_object()) return Fail(where + "not an object");
    if (!ReadWhole(item, where, "threads", 2, kMaxThreads, step.threads)) return false;
    const int previous = report.steps.back().threads;
    if (step.threads <= previous) {
      return Fail(where + "\"threads\" " + std::to_string(step.threads) + " does not come after " +
                  std::to_string(previous));
    }
    if (!ReadCpus(item, where, step) || !ReadText(item, where, "placement", step.placement) ||
        !ReadWhole(item, where, "repetitions", 1, kMaxRepetitions, step.repetitions)) {
      return false;
    }
    for (const auto& [name, figure] :
         {std::pair<std::string_view, std::optional<double>*>{"overlap", &step.overlap},
          {"start_spread", &step.start_spread}}) {
      const Json* value = nullptr;
      if (!Find(item, where, name, Need::Optional, value)) return false;
      if (value == nullptr || value->is_null()) continue;
      if (!value->is_number() || value->get<double>() < 0 || value->get<double>() > 1) {
        return Fail(Label(where, name) + " is not a number from 0 to 1");
      }
      *figure = value->get<double>();
    }
    return ReadTests(item, where, report.run, step.repetitions, step.tests);
  }

  // The processor of each thread, when the file names them; an empty list,
  // as a missing one, names none.
  bool ReadCpus(const Json& item, const std::string& where, StepReport& step) {
    const Json* cpus = nullptr;
    if (!Find(item, where, "cpus", Need::Optional, cpus)) return false;
    if (cpus == nullptr) return true;
    if (!cpus->is_array()) return Fail(Label(where, "cpus") + " is not an array");
    if (cpus->empty()) return true;
    if (cpus->size() != static_cast<std::size_t>(step.threads)) {
      return Fail(Label(where, "cpus") + " holds " +
                  CountText(static_cast<std::int64_t>(cpus->size()), "processor", "processors") +
                  ", not one per thread (" + std::to_string(step.threads) + ")");
    }
    for (std::size_t i = 0; i < cpus->size(); ++i) {
      double cpu = 0;
      if (!ReadWholeValue((*cpus)[i], where + "cpus[" + std::to_string(i) + "]", 0, kMaxProcessor,
                          cpu)) {
        return false;
      }
      step.cpus.push_back(static_cast<int>(cpu));
    }
    return true;
  }
};

}  // namespace

std::optional<std::string> ReportTooLargeWarning(std::size_t bytes) {
  if (bytes <= kMaxReportBytes) return std::nullopt;
  return "warning: the report is " + FixedText(static_cast<double>(bytes) / (1 << 20), 1) +
         " MiB, larger than the " + std::to_string(kMaxReportBytes >> 20) +
         " MiB that --compare reads: it cannot be compared";
}

ReadReportResult ReadJsonReport(std::string_view text, const StopSource& stop) {
  if (text.size() > kMaxReportBytes) {
    return {std::nullopt, "larger than " + std::to_string(kMaxReportBytes >> 20) +
                              " MiB, not a quibex-bench result"};
  }
  std::string error;
  std::optional<Json> root = ParseJsonTree(text, kUnreadThreadFigures, stop, error);
  // Reports written before the machine's text was made well-formed hold its
  // bytes as they came (a processor name in Latin-1): such a report is read
  // again with those bytes as \xHH, as a report written now holds them. Any
  // other fault is told as the first reading found it.
  if (!root && !stop.Asked() && !IsWellFormedUtf8(text)) {
    std::string ignored;
    root = ParseJsonTree(WellFormedText(text, ByteEscape::InJsonString), kUnreadThreadFigures, stop,
                         ignored);
  }
  if (!root) return {std::nullopt, error};
  ReportReader reader;
  BenchReport report;
  if (!reader.Read(*root, report)) return {std::nullopt, reader.error};
  ComputeFigures(report);
  return {std::move(report), {}};
}

}  // namespace quibex::batch
