// Writing and reading the JSON form of a measurement. The reader works on
// the parser's events (nlohmann's SAX interface) and keeps only the members
// it knows, so a file costs little more memory than its own text, whatever
// it holds; members it does not know are skipped unread.
#include "batch/report_json.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "batch/json.h"
#include "batch/message_text.h"
#include "batch/thread_report.h"
#include "platform/services.h"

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

std::string_view RunName(RunMode run) { return RunEntryOf(run).json_name; }

// ---- What the parser's events leave: the known members' values ----

enum class ValueType { Missing, Null, Boolean, Number, String, Object, Array };

struct Value {
  ValueType type = ValueType::Missing;
  double number = 0;
  std::string text;
};

Value MakeValue(ValueType type, double number = 0, std::string text = {}) {
  Value value;
  value.type = type;
  value.number = number;
  value.text = std::move(text);
  return value;
}

// The objects of a report, each with its own member names.
enum class ObjectKind {
  Top,
  Machine,
  Test,
  Elapsed,
  Rate,
  Level,
  Score,
  Efficiency,
  Threads,
  Step
};

struct MemberEntry {
  ObjectKind parent;
  std::string_view name;
  // Where its value's events go: an object or array read member by member,
  // or none for a plain value.
  enum class Holds {
    Value,
    Machine,
    Tests,
    Elapsed,
    Samples,
    Rate,
    Level,
    Score,
    Efficiency,
    Threads,
    Steps
  } holds;
};

using Holds = MemberEntry::Holds;

// clang-format off
constexpr auto kMembers = std::to_array<MemberEntry>({
  {ObjectKind::Top,     "schema",       Holds::Value},
  {ObjectKind::Top,     "program",      Holds::Value},
  {ObjectKind::Top,     "version",      Holds::Value},
  {ObjectKind::Top,     "machine",      Holds::Machine},
  {ObjectKind::Top,     "run",          Holds::Value},
  {ObjectKind::Top,     "repetitions",  Holds::Value},
  {ObjectKind::Top,     "tests",        Holds::Tests},
  {ObjectKind::Top,     "score",        Holds::Score},
  {ObjectKind::Top,     "threads",      Holds::Threads},
  {ObjectKind::Machine, "cpu",          Holds::Value},
  {ObjectKind::Machine, "logical_cpus", Holds::Value},
  {ObjectKind::Machine, "kernel",       Holds::Value},
  {ObjectKind::Machine, "compiler",     Holds::Value},
  {ObjectKind::Test,    "name",         Holds::Value},
  {ObjectKind::Test,    "label",        Holds::Value},
  {ObjectKind::Test,    "passes",       Holds::Value},
  {ObjectKind::Test,    "operations",   Holds::Value},
  {ObjectKind::Test,    "elapsed_s",    Holds::Elapsed},
  {ObjectKind::Test,    "rate",         Holds::Rate},
  {ObjectKind::Test,    "spread",       Holds::Value},
  {ObjectKind::Test,    "level",        Holds::Level},
  {ObjectKind::Test,    "efficiency",   Holds::Efficiency},
  {ObjectKind::Elapsed, "median",       Holds::Value},
  {ObjectKind::Elapsed, "min",          Holds::Value},
  {ObjectKind::Elapsed, "max",          Holds::Value},
  {ObjectKind::Elapsed, "samples",      Holds::Samples},
  {ObjectKind::Rate,    "median",       Holds::Value},
  {ObjectKind::Rate,    "min",          Holds::Value},
  {ObjectKind::Rate,    "max",          Holds::Value},
  {ObjectKind::Level,   "elapsed_s",    Holds::Value},
  {ObjectKind::Level,   "rate",         Holds::Value},
  {ObjectKind::Level,   "uncertainty",  Holds::Value},
  {ObjectKind::Level,   "speed_change", Holds::Value},
  {ObjectKind::Score,   "name",         Holds::Value},
  {ObjectKind::Score,   "value",        Holds::Value},
  {ObjectKind::Score,   "level",        Holds::Value},
  {ObjectKind::Efficiency, "value",       Holds::Value},
  {ObjectKind::Efficiency, "uncertainty", Holds::Value},
  {ObjectKind::Threads, "request",      Holds::Value},
  {ObjectKind::Threads, "topology",     Holds::Value},
  {ObjectKind::Threads, "single_cpu",   Holds::Value},
  {ObjectKind::Threads, "steps",        Holds::Steps},
  {ObjectKind::Step,    "threads",      Holds::Value},
  {ObjectKind::Step,    "placement",    Holds::Value},
  {ObjectKind::Step,    "repetitions",  Holds::Value},
  {ObjectKind::Step,    "overlap",      Holds::Value},
  {ObjectKind::Step,    "start_spread", Holds::Value},
  {ObjectKind::Step,    "tests",        Holds::Tests},
  {ObjectKind::Step,    "score",        Holds::Score},
});
// clang-format on

// The members of one object, by their place in kMembers.
struct ObjectValues {
  std::array<Value, kMembers.size()> members{};

  const Value& Get(ObjectKind kind, std::string_view name) const {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (kMembers[i].parent == kind && kMembers[i].name == name) return members[i];
    }
    static const Value missing;
    return missing;
  }
};

struct TestValues {
  ObjectValues test;
  ObjectValues elapsed;
  ObjectValues rate;
  ObjectValues level;
  ObjectValues efficiency;
  std::vector<double> samples;
};

struct StepValues {
  ObjectValues step;
  ObjectValues score;
  std::vector<TestValues> tests;
};

struct ReportValues {
  ObjectValues top;
  ObjectValues machine;
  ObjectValues score;
  std::vector<TestValues> tests;
  ObjectValues threads;
  std::vector<StepValues> steps;
};

// More steps than a scaling curve up to the most threads can have.
constexpr std::size_t kMaxSteps = 16;

// Events are checked against a quit request this often.
constexpr std::uint64_t kEventsBetweenQuitChecks = 4096;

// Builds ReportValues from the parser's events. Any event it cannot accept
// ends the parse with one line in error.
class ReportEvents final : public nlohmann::json_sax<nlohmann::json> {
 public:
  ReportValues values;
  std::string error;
  bool stopped = false;

  bool null() override { return Scalar(MakeValue(ValueType::Null)); }
  bool boolean(bool) override { return Scalar(MakeValue(ValueType::Boolean)); }
  bool number_integer(number_integer_t number) override {
    return Scalar(MakeValue(ValueType::Number, static_cast<double>(number)));
  }
  bool number_unsigned(number_unsigned_t number) override {
    return Scalar(MakeValue(ValueType::Number, static_cast<double>(number)));
  }
  bool number_float(number_float_t number, const string_t&) override {
    return Scalar(MakeValue(ValueType::Number, number));
  }
  bool string(string_t& text) override {
    return Scalar(MakeValue(ValueType::String, 0, std::move(text)));
  }
  bool binary(binary_t&) override { return Scalar(MakeValue(ValueType::String)); }

  bool start_object(std::size_t) override { return Open(ValueType::Object); }
  bool start_array(std::size_t) override { return Open(ValueType::Array); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    if (!Tick()) return false;
    if (skip_depth_ > 0) return true;
    Frame& frame = frames_.back();
    frame.member = -1;
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (kMembers[i].parent == frame.kind && kMembers[i].name == name) {
        if (frame.object->members[i].type != ValueType::Missing) {
          return Fail(frame.where + "member " + QuotedText(name, '"') + " appears twice");
        }
        frame.member = static_cast<int>(i);
        return true;
      }
    }
    skip_next_ = true;
    return true;
  }

  bool parse_error(std::size_t byte, const std::string&,
                   const nlohmann::detail::exception& exception) override {
    if (error.empty()) {
      std::string message = ParserMessage(exception.what());
      if (!message.starts_with("line ")) message = "byte " + std::to_string(byte) + ": " + message;
      error = "not valid JSON: " + message;
    }
    return false;
  }

 private:
  enum class FrameKind { Object, Tests, Samples, Steps };
  struct Frame {
    FrameKind type = FrameKind::Object;
    ObjectKind kind = ObjectKind::Top;
    ObjectValues* object = nullptr;
    // The member whose value comes next, as a place in kMembers.
    int member = -1;
    std::size_t items = 0;
    std::vector<double>* samples = nullptr;
    // Where the objects of a tests array go.
    std::vector<TestValues>* tests = nullptr;
    TestValues* test = nullptr;
    StepValues* step = nullptr;
    std::string where;
  };

  // nlohmann's text without its exception name, its position kept and any
  // input it quotes escaped and cut.
  static std::string ParserMessage(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
      const std::size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    constexpr std::string_view kParseError = "parse error at ";
    if (what.starts_with(kParseError)) what.remove_prefix(kParseError.size());
    constexpr std::string_view kLastRead = "last read: '";
    const std::size_t quoted = what.find(kLastRead);
    if (quoted == std::string_view::npos) return EscapedText(what, 200);
    std::string_view token = what.substr(quoted + kLastRead.size());
    if (token.ends_with("'")) token.remove_suffix(1);
    return EscapedText(what.substr(0, quoted), 200) + "last read: " + QuotedText(token, '\'');
  }

  bool Fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  bool Tick() {
    if (events_++ % kEventsBetweenQuitChecks == 0 && QuitRequested()) {
      stopped = true;
      return Fail("stopped by a request to quit");
    }
    return true;
  }

  bool Scalar(Value value) {
    if (!Tick()) return false;
    if (skip_depth_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    if (frames_.empty()) return Fail("the JSON value is not an object");
    Frame& frame = frames_.back();
    switch (frame.type) {
      case FrameKind::Samples:
        if (value.type != ValueType::Number) {
          return Fail(frame.where + "samples[" + std::to_string(frame.items) + "] is not a number");
        }
        if (frame.items == static_cast<std::size_t>(kMaxRepetitions)) {
          return Fail(frame.where + "\"samples\" holds more than " +
                      std::to_string(kMaxRepetitions) + " values");
        }
        ++frame.items;
        frame.samples->push_back(value.number);
        return true;
      case FrameKind::Tests:
        return Fail(frame.where + "tests[" + std::to_string(frame.items) + "]: not an object");
      case FrameKind::Steps:
        return Fail("threads: steps[" + std::to_string(frame.items) + "]: not an object");
      case FrameKind::Object:
        frame.object->members[static_cast<std::size_t>(frame.member)] = std::move(value);
        return true;
    }
    return true;
  }

  bool Open(ValueType type) {
    if (!Tick()) return false;
    if (skip_depth_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skip_depth_;
      return true;
    }
    if (frames_.empty()) {
      if (type != ValueType::Object) return Fail("the JSON value is not an object");
      Frame top;
      top.object = &values.top;
      frames_.push_back(std::move(top));
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.type == FrameKind::Samples) {
      return Fail(parent.where + "samples[" + std::to_string(parent.items) + "] is not a number");
    }
    if (parent.type == FrameKind::Tests) {
      if (type != ValueType::Object) {
        return Fail(parent.where + "tests[" + std::to_string(parent.items) + "]: not an object");
      }
      if (parent.items == kTestCount) {
        return Fail(parent.where + "\"tests\" holds more than " + std::to_string(kTestCount) +
                    " tests");
      }
      TestValues& test = parent.tests->emplace_back();
      Frame frame;
      frame.kind = ObjectKind::Test;
      frame.object = &test.test;
      frame.test = &test;
      frame.where = parent.where + "tests[" + std::to_string(parent.items++) + "]: ";
      frames_.push_back(std::move(frame));
      return true;
    }
    if (parent.type == FrameKind::Steps) {
      if (type != ValueType::Object) {
        return Fail("threads: steps[" + std::to_string(parent.items) + "]: not an object");
      }
      if (parent.items == kMaxSteps) {
        return Fail("threads: \"steps\" holds more than " + std::to_string(kMaxSteps) + " steps");
      }
      StepValues& step = values.steps.emplace_back();
      Frame frame;
      frame.kind = ObjectKind::Step;
      frame.object = &step.step;
      frame.step = &step;
      frame.where = "threads: steps[" + std::to_string(parent.items++) + "]: ";
      frames_.push_back(std::move(frame));
      return true;
    }
    const std::size_t member = static_cast<std::size_t>(parent.member);
    parent.object->members[member].type = type;
    const Holds holds = kMembers[member].holds;
    const bool wants_array =
        holds == Holds::Tests || holds == Holds::Samples || holds == Holds::Steps;
    if (holds == Holds::Value || wants_array != (type == ValueType::Array)) {
      ++skip_depth_;  // the wrong type, told when the values are checked
      return true;
    }
    Frame frame;
    frame.where = parent.where;
    frame.test = parent.test;
    frame.step = parent.step;
    switch (holds) {
      case Holds::Machine:
        frame.kind = ObjectKind::Machine;
        frame.object = &values.machine;
        frame.where = "machine: ";
        break;
      case Holds::Score:
        frame.kind = ObjectKind::Score;
        frame.object = parent.step != nullptr ? &parent.step->score : &values.score;
        frame.where = parent.where + "score: ";
        break;
      case Holds::Efficiency:
        frame.kind = ObjectKind::Efficiency;
        frame.object = &parent.test->efficiency;
        frame.where += "efficiency: ";
        break;
      case Holds::Threads:
        frame.kind = ObjectKind::Threads;
        frame.object = &values.threads;
        frame.where = "threads: ";
        break;
      case Holds::Steps:
        frame.type = FrameKind::Steps;
        break;
      case Holds::Elapsed:
        frame.kind = ObjectKind::Elapsed;
        frame.object = &parent.test->elapsed;
        frame.where += "elapsed_s: ";
        break;
      case Holds::Rate:
        frame.kind = ObjectKind::Rate;
        frame.object = &parent.test->rate;
        frame.where += "rate: ";
        break;
      case Holds::Level:
        frame.kind = ObjectKind::Level;
        frame.object = &parent.test->level;
        frame.where += "level: ";
        break;
      case Holds::Tests:
        frame.type = FrameKind::Tests;
        frame.tests = parent.step != nullptr ? &parent.step->tests : &values.tests;
        break;
      case Holds::Samples:
        frame.type = FrameKind::Samples;
        frame.samples = &parent.test->samples;
        break;
      case Holds::Value:
        break;
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    if (!Tick()) return false;
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  std::size_t skip_depth_ = 0;
  bool skip_next_ = false;
  std::uint64_t events_ = 0;
};

// ---- Checking the values and building the report ----

// The range a time of one kernel call may have: the clock counts whole
// nanoseconds, and a day is far longer than any kernel runs. It keeps every
// rate and score a number that prints.
constexpr double kMinSeconds = 1e-9;
constexpr double kMaxSeconds = 86400;

// Stored figures are the shortest decimals of the computed ones, so they
// read back exactly; this much room is left for another compiler's last bit.
constexpr double kFigureTolerance = 1e-9;

class ReportChecker {
 public:
  explicit ReportChecker(const ReportValues& values) : values_(values) {}

  ReadReportResult Check() {
    BenchReport report;
    report.steps.emplace_back();
    const Value& tests = values_.top.Get(ObjectKind::Top, "tests");
    const Value& score = values_.top.Get(ObjectKind::Top, "score");
    if (!CheckTop(report) ||
        !CheckTests(tests, values_.tests, "", report.run, report.Single().repetitions,
                    report.Single().tests) ||
        !CheckScoreName(score, values_.score, "", RunLabel(report.run))) {
      return {std::nullopt, error_};
    }
    ComputeFigures(report);
    if (!CheckStoredFigures(report.Single().tests, values_.tests, "") ||
        !CheckStoredScore(values_.score, "", report.Single().score, report.Single().score_level) ||
        !CheckThreads(report)) {
      return {std::nullopt, error_};
    }
    return {std::move(report), {}};
  }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  static std::string Label(std::string_view where, std::string_view name) {
    return std::string(where) + "\"" + std::string(name) + "\"";
  }

  bool Present(const Value& value, std::string_view where, std::string_view name) {
    if (value.type == ValueType::Missing) return Fail(Label(where, name) + " is missing");
    return true;
  }

  bool ReadString(const ObjectValues& object, ObjectKind kind, std::string_view name,
                  std::string_view where, std::string& out) {
    const Value& value = object.Get(kind, name);
    if (!Present(value, where, name)) return false;
    if (value.type != ValueType::String) return Fail(Label(where, name) + " is not a string");
    out = value.text;
    return true;
  }

  bool ReadWhole(const ObjectValues& object, ObjectKind kind, std::string_view name,
                 std::string_view where, double low, double high, double& out) {
    const Value& value = object.Get(kind, name);
    if (!Present(value, where, name)) return false;
    const std::string label = Label(where, name);
    if (value.type != ValueType::Number) return Fail(label + " is not a number");
    if (value.number != std::floor(value.number)) return Fail(label + " is not a whole number");
    if (value.number < low || value.number > high) {
      return Fail(label + " " + NumberText(value.number) + " is out of range (" + NumberText(low) +
                  " to " + NumberText(high) + ")");
    }
    out = value.number;
    return true;
  }

  bool CheckTop(BenchReport& report) {
    const ObjectValues& top = values_.top;
    const Value& schema = top.Get(ObjectKind::Top, "schema");
    if (schema.type == ValueType::Number && schema.number != 1 && schema.number != kJsonSchema) {
      return Fail("schema " + NumberText(schema.number) + " is not one this program reads (1 or " +
                  std::to_string(kJsonSchema) + ")");
    }
    double schema_number = 0;
    if (!ReadWhole(top, ObjectKind::Top, "schema", "", 1, kJsonSchema, schema_number)) {
      return false;
    }
    std::string program;
    if (!ReadString(top, ObjectKind::Top, "program", "", program)) return false;
    if (program != "quibex-bench") {
      return Fail("\"program\" is " + QuotedText(program, '"') + ", not quibex-bench");
    }
    if (!ReadString(top, ObjectKind::Top, "version", "", report.version)) return false;
    const Value& machine = top.Get(ObjectKind::Top, "machine");
    if (!Present(machine, "", "machine")) return false;
    if (machine.type != ValueType::Object) return Fail("\"machine\" is not an object");
    double logical_cpus = 0;
    const ObjectValues& m = values_.machine;
    if (!ReadString(m, ObjectKind::Machine, "cpu", "machine: ", report.machine.cpu) ||
        !ReadWhole(m, ObjectKind::Machine, "logical_cpus", "machine: ", 0, 1e6, logical_cpus) ||
        !ReadString(m, ObjectKind::Machine, "kernel", "machine: ", report.machine.kernel) ||
        !ReadString(m, ObjectKind::Machine, "compiler", "machine: ", report.machine.compiler)) {
      return false;
    }
    report.machine.logical_cpus = static_cast<int>(logical_cpus);
    std::string run;
    if (!ReadString(top, ObjectKind::Top, "run", "", run)) return false;
    const std::optional<RunMode> mode = FindRun(&RunEntry::json_name, run);
    if (!mode) {
      return Fail("\"run\" is " + QuotedText(run, '"') + ", not " +
                  ListRunNames(&RunEntry::json_name, ", ", " or "));
    }
    report.run = *mode;
    double repetitions = 0;
    if (!ReadWhole(top, ObjectKind::Top, "repetitions", "", 1, kMaxRepetitions, repetitions)) {
      return false;
    }
    report.Single().repetitions = static_cast<std::int32_t>(repetitions);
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

  // The tests of the run in order, where is "" for the top level's.
  bool CheckTests(const Value& tests, const std::vector<TestValues>& items,
                  const std::string& where, RunMode run, std::int32_t repetitions,
                  std::vector<TestReport>& out) {
    if (!Present(tests, where, "tests")) return false;
    if (tests.type != ValueType::Array) return Fail(where + "\"tests\" is not an array");
    const std::vector<TestKind> expected = TestsOfRun(run);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const TestValues& item = items[i];
      const std::string item_where = where + "tests[" + std::to_string(i) + "]: ";
      std::string name;
      if (!ReadString(item.test, ObjectKind::Test, "name", item_where, name)) return false;
      const TestEntry* entry = nullptr;
      for (const TestEntry& candidate : kTestCatalogue) {
        if (candidate.name == name) entry = &candidate;
      }
      if (entry == nullptr) return Fail(item_where + "unknown test " + QuotedText(name, '"'));
      if (i >= expected.size() || expected[i] != entry->kind) {
        return Fail(item_where + "test " + QuotedText(name, '"') + " does not belong here in a " +
                    std::string(RunName(run)) + " run (its tests in order: " + TestList(expected) +
                    ")");
      }
      TestReport test;
      test.kind = entry->kind;
      if (!CheckTest(item, item_where, repetitions, test)) return false;
      out.push_back(std::move(test));
    }
    if (out.size() != expected.size()) {
      return Fail(where + "\"tests\" holds " + std::to_string(out.size()) + " of the " +
                  std::to_string(expected.size()) + " tests of a " + std::string(RunName(run)) +
                  " run (" + TestList(expected) + ")");
    }
    return true;
  }

  bool CheckTest(const TestValues& item, const std::string& where, std::int32_t repetitions,
                 TestReport& test) {
    std::string label;
    if (!ReadString(item.test, ObjectKind::Test, "label", where, label)) return false;
    double passes = 0;
    double operations = 0;
    if (!ReadWhole(item.test, ObjectKind::Test, "passes", where, 1, 2147483647.0, passes) ||
        !ReadWhole(item.test, ObjectKind::Test, "operations", where, 1,
                   2147483647.0 * OpsPerIteration, operations)) {
      return false;
    }
    test.passes = static_cast<std::int32_t>(passes);
    if (static_cast<std::int64_t>(operations) !=
        static_cast<std::int64_t>(test.passes) * OpsPerIteration) {
      return Fail(where + "\"operations\" is not 32 times \"passes\"");
    }
    for (const auto& [name, kind] :
         {std::pair<std::string_view, ObjectKind>{"elapsed_s", ObjectKind::Elapsed},
          {"rate", ObjectKind::Rate}}) {
      const Value& value = item.test.Get(ObjectKind::Test, name);
      if (!Present(value, where, name)) return false;
      if (value.type != ValueType::Object) return Fail(Label(where, name) + " is not an object");
    }
    const std::string elapsed_where = where + "elapsed_s: ";
    const Value& samples = item.elapsed.Get(ObjectKind::Elapsed, "samples");
    if (!Present(samples, elapsed_where, "samples")) return false;
    if (samples.type != ValueType::Array) {
      return Fail(elapsed_where + "\"samples\" is not an array");
    }
    if (item.samples.size() != static_cast<std::size_t>(repetitions)) {
      return Fail(elapsed_where + "\"samples\" holds " + std::to_string(item.samples.size()) +
                  " values, not one per repetition (" + std::to_string(repetitions) + ")");
    }
    for (std::size_t s = 0; s < item.samples.size(); ++s) {
      const double sample = item.samples[s];
      if (!(sample >= kMinSeconds && sample <= kMaxSeconds)) {
        return Fail(elapsed_where + "samples[" + std::to_string(s) + "] " + JsonNumber(sample) +
                    " is out of range (" + JsonNumber(kMinSeconds) + " to " +
                    JsonNumber(kMaxSeconds) + " seconds)");
      }
    }
    test.samples_s = item.samples;
    const Value& level = item.test.Get(ObjectKind::Test, "level");
    if (level.type != ValueType::Missing && level.type != ValueType::Object) {
      return Fail(where + "\"level\" is not an object");
    }
    return true;
  }

  bool CheckScoreName(const Value& score, const ObjectValues& values, const std::string& where,
                      std::string_view expected) {
    if (!Present(score, where, "score")) return false;
    if (score.type != ValueType::Object) return Fail(where + "\"score\" is not an object");
    std::string name;
    if (!ReadString(values, ObjectKind::Score, "name", where + "score: ", name)) return false;
    if (name != expected) {
      return Fail(where + "score: \"name\" is " + QuotedText(name, '"') + ", not " +
                  std::string(expected) + " as the run says");
    }
    return true;
  }

  // A stored figure against the one computed from the samples: it must be
  // there (unless optional and missing), of the right type, and agree.
  enum class Presence { Required, Optional };

  bool Agrees(const ObjectValues& object, ObjectKind kind, std::string_view name,
              const std::string& where, const std::optional<double>& computed, Presence presence) {
    const Value& value = object.Get(kind, name);
    if (value.type == ValueType::Missing) {
      if (presence == Presence::Optional) return true;
      return Fail(Label(where, name) + " is missing");
    }
    const std::string label = Label(where, name);
    if (value.type == ValueType::Null) {
      if (!computed) return true;
      return Fail(label + " is null, but its samples give " + JsonNumber(*computed));
    }
    if (value.type != ValueType::Number) return Fail(label + " is not a number");
    if (!computed) return Fail(label + " " + JsonNumber(value.number) + " has no value here");
    const double scale = std::max(std::fabs(*computed), std::fabs(value.number));
    if (std::fabs(value.number - *computed) > kFigureTolerance * scale) {
      return Fail(label + " " + JsonNumber(value.number) + " does not agree with its samples (" +
                  JsonNumber(*computed) + ")");
    }
    return true;
  }

  bool CheckStoredFigures(const std::vector<TestReport>& tests,
                          const std::vector<TestValues>& items, const std::string& prefix) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
      const TestReport& test = tests[i];
      const TestValues& item = items[i];
      const std::string where = prefix + "tests[" + std::to_string(i) + "]: ";
      const std::string elapsed = where + "elapsed_s: ";
      const std::string rate = where + "rate: ";
      const std::string level = where + "level: ";
      constexpr Presence kRequired = Presence::Required;
      if (!Agrees(item.elapsed, ObjectKind::Elapsed, "median", elapsed, test.elapsed_s.median,
                  kRequired) ||
          !Agrees(item.elapsed, ObjectKind::Elapsed, "min", elapsed, test.elapsed_s.min,
                  kRequired) ||
          !Agrees(item.elapsed, ObjectKind::Elapsed, "max", elapsed, test.elapsed_s.max,
                  kRequired) ||
          !Agrees(item.rate, ObjectKind::Rate, "median", rate, test.rate_median, kRequired) ||
          !Agrees(item.rate, ObjectKind::Rate, "min", rate, test.rate_min, kRequired) ||
          !Agrees(item.rate, ObjectKind::Rate, "max", rate, test.rate_max, kRequired) ||
          !Agrees(item.test, ObjectKind::Test, "spread", where, test.elapsed_s.spread, kRequired)) {
        return false;
      }
      // Files of schema 1 written before the level was measured lack it.
      if (item.test.Get(ObjectKind::Test, "level").type == ValueType::Object &&
          (!Agrees(item.level, ObjectKind::Level, "elapsed_s", level, test.level.level,
                   kRequired) ||
           !Agrees(item.level, ObjectKind::Level, "rate", level, test.rate_level, kRequired) ||
           !Agrees(item.level, ObjectKind::Level, "uncertainty", level, test.level.uncertainty,
                   kRequired) ||
           !Agrees(item.level, ObjectKind::Level, "speed_change", level, test.level.speed_change,
                   kRequired))) {
        return false;
      }
    }
    return true;
  }

  bool CheckStoredScore(const ObjectValues& score, const std::string& prefix,
                        const std::optional<double>& value, const std::optional<double>& level) {
    const std::string where = prefix + "score: ";
    return Agrees(score, ObjectKind::Score, "value", where, value, Presence::Required) &&
           Agrees(score, ObjectKind::Score, "level", where, level, Presence::Optional);
  }

  // The steps of a multi-thread run, each like the run's own tests, their
  // efficiencies against its figures: all recomputed and compared.
  bool CheckThreads(BenchReport& report) {
    const Value& threads = values_.top.Get(ObjectKind::Top, "threads");
    if (threads.type == ValueType::Missing) return true;
    if (threads.type != ValueType::Object) return Fail("\"threads\" is not an object");
    const std::string where = "threads: ";
    ThreadsReport read;
    double single_cpu = 0;
    if (!ReadString(values_.threads, ObjectKind::Threads, "request", where, read.request) ||
        !ReadString(values_.threads, ObjectKind::Threads, "topology", where, read.topology) ||
        !ReadWhole(values_.threads, ObjectKind::Threads, "single_cpu", where, 0, kMaxThreads * 64.0,
                   single_cpu)) {
      return false;
    }
    read.single_cpu = static_cast<int>(single_cpu);
    const Value& steps = values_.threads.Get(ObjectKind::Threads, "steps");
    if (!Present(steps, where, "steps")) return false;
    if (steps.type != ValueType::Array) return Fail(where + "\"steps\" is not an array");
    int previous = 1;
    for (std::size_t s = 0; s < values_.steps.size(); ++s) {
      const StepValues& item = values_.steps[s];
      const std::string step_where = where + "steps[" + std::to_string(s) + "]: ";
      StepReport step;
      double count = 0;
      double repetitions = 0;
      if (!ReadWhole(item.step, ObjectKind::Step, "threads", step_where, 2, kMaxThreads, count) ||
          !ReadString(item.step, ObjectKind::Step, "placement", step_where, step.placement) ||
          !ReadWhole(item.step, ObjectKind::Step, "repetitions", step_where, 1, kMaxRepetitions,
                     repetitions)) {
        return false;
      }
      step.threads = static_cast<int>(count);
      if (step.threads <= previous) {
        return Fail(step_where + "\"threads\" " + std::to_string(step.threads) +
                    " does not come after " + std::to_string(previous));
      }
      previous = step.threads;
      step.repetitions = static_cast<std::int32_t>(repetitions);
      for (const auto& [name, figure] :
           {std::pair<std::string_view, std::optional<double>*>{"overlap", &step.overlap},
            {"start_spread", &step.start_spread}}) {
        const Value& value = item.step.Get(ObjectKind::Step, name);
        if (value.type == ValueType::Number && value.number >= 0 && value.number <= 1) {
          *figure = value.number;
        } else if (value.type != ValueType::Missing && value.type != ValueType::Null) {
          return Fail(Label(step_where, name) + " is not a number from 0 to 1");
        }
      }
      if (!CheckTests(item.step.Get(ObjectKind::Step, "tests"), item.tests, step_where, report.run,
                      step.repetitions, step.tests) ||
          !CheckScoreName(item.step.Get(ObjectKind::Step, "score"), item.score, step_where,
                          MultiCoreScoreName(report.run))) {
        return false;
      }
      ComputeStepFigures(report.run, &report.Single(), step);
      if (!CheckStoredFigures(step.tests, item.tests, step_where) ||
          !CheckStoredScore(item.score, step_where, step.score, step.score_level)) {
        return false;
      }
      for (std::size_t i = 0; i < step.tests.size(); ++i) {
        const std::string test_where = step_where + "tests[" + std::to_string(i) + "]: ";
        const Value& efficiency = item.tests[i].test.Get(ObjectKind::Test, "efficiency");
        if (!Present(efficiency, test_where, "efficiency")) return false;
        if (efficiency.type != ValueType::Object) {
          return Fail(test_where + "\"efficiency\" is not an object");
        }
        const std::string efficiency_where = test_where + "efficiency: ";
        if (!Agrees(item.tests[i].efficiency, ObjectKind::Efficiency, "value", efficiency_where,
                    step.efficiency[i].value, Presence::Required) ||
            !Agrees(item.tests[i].efficiency, ObjectKind::Efficiency, "uncertainty",
                    efficiency_where, step.efficiency[i].uncertainty, Presence::Required)) {
          return false;
        }
      }
      report.steps.push_back(std::move(step));
    }
    report.threads = std::move(read);
    return true;
  }

  const ReportValues& values_;
  std::string error_;
};

}  // namespace

namespace {

// The figures every test object and every thread's object holds: times,
// samples, rates, spread and level, each member on the indent given.
void WriteFigureMembers(std::ostream& out, const TestReport& test, std::string_view indent) {
  out << indent << "\"elapsed_s\": {\"median\": " << JsonNumber(test.elapsed_s.median)
      << ", \"min\": " << JsonNumber(test.elapsed_s.min)
      << ", \"max\": " << JsonNumber(test.elapsed_s.max) << ", \"samples\": [";
  for (std::size_t s = 0; s < test.samples_s.size(); ++s) {
    if (s > 0) out << ", ";
    out << JsonNumber(test.samples_s[s]);
  }
  out << "]},\n";
  out << indent << "\"rate\": {\"median\": " << OptionalNumber(test.rate_median)
      << ", \"min\": " << OptionalNumber(test.rate_min)
      << ", \"max\": " << OptionalNumber(test.rate_max) << "},\n";
  out << indent << "\"spread\": " << OptionalNumber(test.elapsed_s.spread) << ",\n";
  out << indent << "\"level\": {\"elapsed_s\": " << JsonNumber(test.level.level)
      << ", \"rate\": " << OptionalNumber(test.rate_level)
      << ", \"uncertainty\": " << OptionalNumber(test.level.uncertainty)
      << ", \"speed_change\": " << JsonNumber(test.level.speed_change) << "}";
}

void WriteTestHead(std::ostream& out, const TestReport& test, std::string_view indent) {
  const TestEntry& entry = Catalogue(test.kind);
  out << indent << "{\"name\": " << JsonQuoted(entry.name)
      << ", \"label\": " << JsonQuoted(entry.file_label)
      << ", \"passes\": " << std::to_string(test.passes)
      << ", \"operations\": " << std::to_string(test.operations) << ",\n";
}

void WriteScore(std::ostream& out, std::string_view name, const std::optional<double>& value,
                const std::optional<double>& level) {
  out << "\"score\": {\"name\": " << JsonQuoted(name) << ", \"value\": " << OptionalNumber(value)
      << ", \"level\": " << OptionalNumber(level) << "}";
}

std::string NumberList(const std::vector<int>& numbers) {
  std::string list = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(numbers[i]);
  }
  return list + "]";
}

void WriteStep(std::ostream& out, RunMode run, const StepReport& step) {
  out << "      {\"threads\": " << std::to_string(step.threads)
      << ", \"cpus\": " << NumberList(step.cpus) << ", \"cores\": " << std::to_string(step.cores)
      << ", \"siblings\": " << std::to_string(step.siblings) << ",\n";
  out << "       \"placement\": " << JsonQuoted(step.placement) << ",\n";
  out << "       \"shared_caches\": [";
  for (std::size_t i = 0; i < step.shared_caches.size(); ++i) {
    out << (i == 0 ? "" : ", ") << JsonQuoted(step.shared_caches[i]);
  }
  out << "],\n";
  out << "       \"repetitions\": " << std::to_string(step.repetitions)
      << ", \"overlap\": " << OptionalNumber(step.overlap)
      << ", \"start_spread\": " << OptionalNumber(step.start_spread) << ",\n";
  out << "       \"tests\": [";
  for (std::size_t i = 0; i < step.tests.size(); ++i) {
    const TestReport& total = step.tests[i];
    out << (i == 0 ? "\n" : ",\n");
    WriteTestHead(out, total, "        ");
    WriteFigureMembers(out, total, "         ");
    out << ",\n         \"efficiency\": {\"value\": " << OptionalNumber(step.efficiency[i].value)
        << ", \"uncertainty\": " << OptionalNumber(step.efficiency[i].uncertainty) << "},\n";
    out << "         \"per_thread\": [";
    for (std::size_t w = 0; w < step.per_thread.size(); ++w) {
      out << (w == 0 ? "\n" : ",\n");
      out << "           {\"cpu\": " << std::to_string(step.cpus[w]) << ",\n";
      WriteFigureMembers(out, step.per_thread[w][i], "            ");
      out << "}";
    }
    out << "]}";
  }
  out << "\n       ],\n       ";
  WriteScore(out, MultiCoreScoreName(run), step.score, step.score_level);
  out << "}";
}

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
  const StepReport& single = report.Single();
  out << "  \"repetitions\": " << std::to_string(single.repetitions) << ",\n";
  out << "  \"tests\": [";
  for (std::size_t i = 0; i < single.tests.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n");
    WriteTestHead(out, single.tests[i], "    ");
    WriteFigureMembers(out, single.tests[i], "     ");
    out << "}";
  }
  out << "\n  ],\n  ";
  WriteScore(out, RunLabel(report.run), single.score, single.score_level);
  if (report.threads) {
    const ThreadsReport& threads = *report.threads;
    out << ",\n  \"threads\": {\"request\": " << JsonQuoted(threads.request)
        << ", \"topology\": " << JsonQuoted(threads.topology)
        << ", \"single_cpu\": " << std::to_string(threads.single_cpu) << ",\n";
    out << "    \"steps\": [";
    const std::span<const StepReport> steps = report.MultiThreadSteps();
    for (std::size_t s = 0; s < steps.size(); ++s) {
      out << (s == 0 ? "\n" : ",\n");
      WriteStep(out, report.run, steps[s]);
    }
    out << "\n    ]}";
  }
  out << "\n}\n";
}

std::optional<std::string> ReportTooLargeWarning(std::size_t bytes) {
  if (bytes <= kMaxReportBytes) return std::nullopt;
  return "warning: the report is " + FixedText(static_cast<double>(bytes) / (1 << 20), 1) +
         " MiB, larger than the " + std::to_string(kMaxReportBytes >> 20) +
         " MiB that --compare reads: it cannot be compared";
}

ReadReportResult ReadJsonReport(std::string_view text) {
  ReportEvents events;
  const bool parsed = nlohmann::json::sax_parse(text, &events);
  if (!parsed) {
    if (events.error.empty()) events.error = "not valid JSON";
    return {std::nullopt, events.error};
  }
  return ReportChecker(events.values).Check();
}

}  // namespace quibex::batch
