// Writing and reading the JSON form of a measurement.
#include "batch/report_json.h"

#include <cmath>
#include <ostream>

#include "batch/json.h"

namespace quibex::batch {

namespace {

std::string OptionalNumber(const std::optional<double>& value) {
  return value ? JsonNumber(*value) : std::string("null");
}

// A whole number as digits, anything else as JSON writes it.
std::string NumberText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  return JsonNumber(value);
}

std::string_view RunName(RunMode run) {
  switch (run) {
    case RunMode::CpuMix:
      return "cpu";
    case RunMode::FpuMix:
      return "fpu";
    default:
      return "full";
  }
}

// Reading: each check returns false after recording one line.
class ReportReader {
 public:
  ReadReportResult Read(std::string_view text) {
    JsonParseResult parsed = ParseJson(text);
    if (!parsed.value) return {std::nullopt, "not valid JSON: " + parsed.error};
    BenchReport report;
    if (!ReadTop(*parsed.value, report)) return {std::nullopt, error_};
    return {std::move(report), {}};
  }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const JsonValue* Member(const JsonValue& object, std::string_view name, std::string_view where) {
    const JsonValue* member = object.Find(name);
    if (member == nullptr) Fail(std::string(where) + "\"" + std::string(name) + "\" is missing");
    return member;
  }

  bool ReadString(const JsonValue& object, std::string_view name, std::string_view where,
                  std::string& out) {
    const JsonValue* member = Member(object, name, where);
    if (member == nullptr) return false;
    if (!member->IsString()) {
      return Fail(std::string(where) + "\"" + std::string(name) + "\" is not a string");
    }
    out = member->text;
    return true;
  }

  bool ReadWhole(const JsonValue& object, std::string_view name, std::string_view where, double low,
                 double high, double& out) {
    const JsonValue* member = Member(object, name, where);
    if (member == nullptr) return false;
    const std::string label = std::string(where) + "\"" + std::string(name) + "\"";
    if (!member->IsNumber()) return Fail(label + " is not a number");
    if (member->number != std::floor(member->number)) return Fail(label + " is not a whole number");
    if (member->number < low || member->number > high) {
      return Fail(label + " " + NumberText(member->number) + " is out of range (" +
                  NumberText(low) + " to " + NumberText(high) + ")");
    }
    out = member->number;
    return true;
  }

  // A time or a rate: a finite number above zero.
  bool ReadPositive(const JsonValue& value, const std::string& label, double& out) {
    if (!value.IsNumber()) return Fail(label + " is not a number");
    if (!(value.number > 0) || !std::isfinite(value.number)) {
      return Fail(label + " " + JsonNumber(value.number) + " is out of range (above 0)");
    }
    out = value.number;
    return true;
  }

  bool ReadOptionalPositive(const JsonValue& object, std::string_view name,
                            const std::string& where, std::optional<double>& out) {
    const JsonValue* member = Member(object, name, where);
    if (member == nullptr) return false;
    if (member->IsNull()) return true;
    double value = 0;
    if (!ReadPositive(*member, where + "\"" + std::string(name) + "\"", value)) return false;
    out = value;
    return true;
  }

  bool ReadTop(const JsonValue& top, BenchReport& report) {
    if (!top.IsObject()) return Fail("the JSON value is not an object");
    double schema = 0;
    if (!ReadWhole(top, "schema", "", kJsonSchema, kJsonSchema, schema)) {
      if (top.Find("schema") && top.Find("schema")->IsNumber()) {
        return Fail("schema " + NumberText(top.Find("schema")->number) +
                    " is not the one this program reads (1)");
      }
      return false;
    }
    std::string program;
    if (!ReadString(top, "program", "", program)) return false;
    if (program != "quibex-bench")
      return Fail("\"program\" is \"" + program + "\", not quibex-bench");
    if (!ReadString(top, "version", "", report.version)) return false;
    const JsonValue* machine = Member(top, "machine", "");
    if (machine == nullptr) return false;
    if (!machine->IsObject()) return Fail("\"machine\" is not an object");
    double logical_cpus = 0;
    if (!ReadString(*machine, "cpu", "machine: ", report.machine.cpu) ||
        !ReadWhole(*machine, "logical_cpus", "machine: ", 0, 1e6, logical_cpus) ||
        !ReadString(*machine, "kernel", "machine: ", report.machine.kernel) ||
        !ReadString(*machine, "compiler", "machine: ", report.machine.compiler)) {
      return false;
    }
    report.machine.logical_cpus = static_cast<int>(logical_cpus);
    std::string run;
    if (!ReadString(top, "run", "", run)) return false;
    if (run == "full")
      report.run = RunMode::FullRun;
    else if (run == "cpu")
      report.run = RunMode::CpuMix;
    else if (run == "fpu")
      report.run = RunMode::FpuMix;
    else
      return Fail("\"run\" is \"" + run + "\", not full, cpu or fpu");
    double repetitions = 0;
    if (!ReadWhole(top, "repetitions", "", 1, kMaxRepetitions, repetitions)) return false;
    report.repetitions = static_cast<std::int32_t>(repetitions);
    if (!ReadTests(top, report)) return false;
    return ReadScore(top, report);
  }

  bool ReadTests(const JsonValue& top, BenchReport& report) {
    const JsonValue* tests = Member(top, "tests", "");
    if (tests == nullptr) return false;
    if (!tests->IsArray()) return Fail("\"tests\" is not an array");
    const std::vector<TestKind> expected = TestsOfRun(report.run);
    for (std::size_t i = 0; i < tests->items.size(); ++i) {
      const JsonValue& item = tests->items[i];
      const std::string where = "tests[" + std::to_string(i) + "]: ";
      if (!item.IsObject()) return Fail(where + "not an object");
      std::string name;
      if (!ReadString(item, "name", where, name)) return false;
      const TestEntry* entry = nullptr;
      for (const TestEntry& candidate : kTestCatalogue) {
        if (candidate.name == name) entry = &candidate;
      }
      if (entry == nullptr) return Fail(where + "unknown test \"" + name + "\"");
      if (i >= expected.size() || expected[i] != entry->kind) {
        return Fail(where + "test \"" + name + "\" does not belong here in a " +
                    std::string(RunName(report.run)) +
                    " run (its tests in order: " + TestList(expected) + ")");
      }
      TestReport test;
      test.kind = entry->kind;
      if (!ReadTest(item, where, report.repetitions, test)) return false;
      report.tests.push_back(std::move(test));
    }
    if (report.tests.size() != expected.size()) {
      return Fail("\"tests\" holds " + std::to_string(report.tests.size()) + " of the " +
                  std::to_string(expected.size()) + " tests of a " +
                  std::string(RunName(report.run)) + " run (" + TestList(expected) + ")");
    }
    return true;
  }

  static std::string TestList(const std::vector<TestKind>& tests) {
    std::string list;
    for (const TestKind kind : tests) {
      if (!list.empty()) list += ", ";
      list += Catalogue(kind).name;
    }
    return list;
  }

  bool ReadTest(const JsonValue& item, const std::string& where, std::int32_t repetitions,
                TestReport& test) {
    std::string label;
    if (!ReadString(item, "label", where, label)) return false;
    double passes = 0;
    double operations = 0;
    if (!ReadWhole(item, "passes", where, 1, 2147483647.0, passes)) return false;
    if (!ReadWhole(item, "operations", where, 1, 2147483647.0 * OpsPerIteration, operations)) {
      return false;
    }
    test.passes = static_cast<std::int32_t>(passes);
    test.operations = static_cast<std::int64_t>(operations);
    if (test.operations != static_cast<std::int64_t>(test.passes) * OpsPerIteration) {
      return Fail(where + "\"operations\" is not 32 times \"passes\"");
    }
    const JsonValue* elapsed = Member(item, "elapsed_s", where);
    if (elapsed == nullptr) return false;
    if (!elapsed->IsObject()) return Fail(where + "\"elapsed_s\" is not an object");
    const std::string elapsed_where = where + "elapsed_s: ";
    for (const auto& [name, out] :
         {std::pair<std::string_view, double*>{"median", &test.elapsed_s.median},
          {"min", &test.elapsed_s.min},
          {"max", &test.elapsed_s.max}}) {
      const JsonValue* value = Member(*elapsed, name, elapsed_where);
      if (value == nullptr) return false;
      if (!ReadPositive(*value, elapsed_where + "\"" + std::string(name) + "\"", *out)) {
        return false;
      }
    }
    const JsonValue* samples = Member(*elapsed, "samples", elapsed_where);
    if (samples == nullptr) return false;
    if (!samples->IsArray()) return Fail(elapsed_where + "\"samples\" is not an array");
    if (samples->items.size() != static_cast<std::size_t>(repetitions)) {
      return Fail(elapsed_where + "\"samples\" holds " + std::to_string(samples->items.size()) +
                  " values, not one per repetition (" + std::to_string(repetitions) + ")");
    }
    for (std::size_t s = 0; s < samples->items.size(); ++s) {
      double sample = 0;
      if (!ReadPositive(samples->items[s], elapsed_where + "samples[" + std::to_string(s) + "]",
                        sample)) {
        return false;
      }
      test.samples_s.push_back(sample);
    }
    const JsonValue* rate = Member(item, "rate", where);
    if (rate == nullptr) return false;
    if (!rate->IsObject()) return Fail(where + "\"rate\" is not an object");
    const std::string rate_where = where + "rate: ";
    if (!ReadOptionalPositive(*rate, "median", rate_where, test.rate_median) ||
        !ReadOptionalPositive(*rate, "min", rate_where, test.rate_min) ||
        !ReadOptionalPositive(*rate, "max", rate_where, test.rate_max)) {
      return false;
    }
    const JsonValue* spread = Member(item, "spread", where);
    if (spread == nullptr) return false;
    if (!spread->IsNull()) {
      if (!spread->IsNumber() || !(spread->number >= 0) || !std::isfinite(spread->number)) {
        return Fail(where + "\"spread\" is not a number of 0 or more");
      }
      test.elapsed_s.spread = spread->number;
    }
    return true;
  }

  bool ReadScore(const JsonValue& top, BenchReport& report) {
    const JsonValue* score = Member(top, "score", "");
    if (score == nullptr) return false;
    if (!score->IsObject()) return Fail("\"score\" is not an object");
    std::string name;
    if (!ReadString(*score, "name", "score: ", name)) return false;
    if (name != RunLabel(report.run)) {
      return Fail("score: \"name\" is \"" + name + "\", not " + std::string(RunLabel(report.run)) +
                  " as the run says");
    }
    return ReadOptionalPositive(*score, "value", "score: ", report.score);
  }

  std::string error_;
};

}  // namespace

void WriteJsonReport(std::ostream& out, const BenchReport& report) {
  out << "{\n";
  out << "  \"schema\": " << std::to_string(kJsonSchema) << ",\n";
  out << "  \"program\": \"quibex-bench\",\n";
  out << "  \"version\": " << JsonQuoted(report.version) << ",\n";
  out << "  \"machine\": {\"cpu\": " << JsonQuoted(report.machine.cpu)
      << ", \"logical_cpus\": " << std::to_string(report.machine.logical_cpus)
      << ", \"kernel\": " << JsonQuoted(report.machine.kernel)
      << ", \"compiler\": " << JsonQuoted(report.machine.compiler) << "},\n";
  out << "  \"run\": \"" << RunName(report.run) << "\",\n";
  out << "  \"repetitions\": " << std::to_string(report.repetitions) << ",\n";
  out << "  \"tests\": [";
  for (std::size_t i = 0; i < report.tests.size(); ++i) {
    const TestReport& test = report.tests[i];
    const TestEntry& entry = Catalogue(test.kind);
    out << (i == 0 ? "\n" : ",\n");
    out << "    {\"name\": " << JsonQuoted(entry.name)
        << ", \"label\": " << JsonQuoted(entry.file_label)
        << ", \"passes\": " << std::to_string(test.passes)
        << ", \"operations\": " << std::to_string(test.operations) << ",\n";
    out << "     \"elapsed_s\": {\"median\": " << JsonNumber(test.elapsed_s.median)
        << ", \"min\": " << JsonNumber(test.elapsed_s.min)
        << ", \"max\": " << JsonNumber(test.elapsed_s.max) << ", \"samples\": [";
    for (std::size_t s = 0; s < test.samples_s.size(); ++s) {
      if (s > 0) out << ", ";
      out << JsonNumber(test.samples_s[s]);
    }
    out << "]},\n";
    out << "     \"rate\": {\"median\": " << OptionalNumber(test.rate_median)
        << ", \"min\": " << OptionalNumber(test.rate_min)
        << ", \"max\": " << OptionalNumber(test.rate_max) << "},\n";
    out << "     \"spread\": " << OptionalNumber(test.elapsed_s.spread) << "}";
  }
  out << "\n  ],\n";
  out << "  \"score\": {\"name\": " << JsonQuoted(RunLabel(report.run))
      << ", \"value\": " << OptionalNumber(report.score) << "}\n";
  out << "}\n";
}

ReadReportResult ReadJsonReport(std::string_view text) { return ReportReader().Read(text); }

}  // namespace quibex::batch
