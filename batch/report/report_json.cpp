// Writing and reading the JSON form of a measurement through nlohmann's
// library. Writing builds the document and lays it out (json.h). Reading
// parses the text into the library's tree, takes from it what a run
// measured (the machine, the run, per step its threads and repetitions and
// per test its passes and samples) and computes every figure from that
// alone: the figures a file stores are never read, so that no change of how
// a figure is computed can refuse an older file.
#include "batch/report/report_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "batch/report/json_tree.h"
#include "batch/text/json.h"
#include "batch/text/message_text.h"
#include "batch/report/thread_report.h"
#include "platform/services.h"

namespace quibex::batch {

namespace {

// The catalogue's entry of a test or kernel name; none for a name it lacks.
const TestEntry* CatalogueEntryNamed(std::string_view name) {
  const auto entry =
      std::find_if(kTestCatalogue.begin(), kTestCatalogue.end(),
                   [name](const TestEntry& candidate) { return candidate.name == name; });
  return entry == kTestCatalogue.end() ? nullptr : &*entry;
}

std::string_view RunName(RunMode run) { return RunEntryOf(run).json_name; }

// ---- Writing ----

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
                          {"run", RunName(report.run)},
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

// ---- Parsing ----

using Json = nlohmann::json;

// Events are checked against a quit request this often.
constexpr std::uint64_t kEventsBetweenQuitChecks = 4096;

// The member of a step's test that holds each thread's own figures.
constexpr std::string_view kUnreadThreadFigures = "per_thread";

// A member given twice stands in the tree as a binary value, which no JSON
// text can hold: reading it is refused, and a member nobody reads may repeat.
bool GivenTwice(const Json& value) { return value.is_binary(); }

// More objects and arrays than any report holds (a run of an hour holds a
// few dozen, a scaling run a few hundred). Each costs both parsers tens of
// bytes against its two of text, so a text of millions of empty arrays
// would take gigabytes before the reader could refuse it.
constexpr std::size_t kMaxJsonContainers = 1 << 16;

// Why a text's shape is refused before it is parsed, and at which byte.
struct ShapeRefusal {
  std::size_t at = 0;
  std::string reason;
};

std::string NestingError() {
  return "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels, as no report is";
}

// The byte at which the text's objects and arrays nest deeper than a
// reader takes, or outnumber what any report holds; none when they do not.
// One pass over the bytes, before either parser has built anything for
// them: a hostile text costs its own size and nothing more.
std::optional<ShapeRefusal> RefusedShape(std::string_view text) {
  // The bytes that matter outside a string, and inside one; every other byte
  // is passed over with one look in a table.
  static constexpr auto kMatters = [] {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : std::string_view("[]{}\"")) table[c] |= 1;
    for (const unsigned char c : std::string_view("\"\\")) table[c] |= 2;
    return table;
  }();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t depth = 0;
  std::size_t containers = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if ((kMatters[bytes[i]] & 1) == 0) continue;
    switch (bytes[i]) {
      case '"':
        // To the string's closing quote, an escaped character skipped.
        for (++i; i < size; ++i) {
          if ((kMatters[bytes[i]] & 2) == 0) continue;
          if (bytes[i] == '"') break;
          ++i;
        }
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonNesting) return ShapeRefusal{i, NestingError()};
        if (++containers > kMaxJsonContainers) {
          return ShapeRefusal{i, "more than " + std::to_string(kMaxJsonContainers) +
                                     " objects and arrays, as no report holds"};
        }
        break;
      default:
        if (depth > 0) --depth;
        break;
    }
  }
  return std::nullopt;
}

// A text larger than this is looked at for its shape before it is parsed.
constexpr std::size_t kNestingLookBytes = 1 << 20;

// Builds the library's tree from its parser's events, which lets a quit
// request stop the parse, keeps the byte at which a number overflows for
// the message, and marks a member given twice where the tree alone would
// keep the last.
class ReportTree final : public nlohmann::json_sax<Json> {
 public:
  Json root;
  // One line, when the parse failed.
  std::string error;

  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t&) override { return Add(value); }
  bool string(string_t& text) override { return Add(std::move(text)); }
  // Binary values come only from binary formats, never from JSON text.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    if (!Tick()) return false;
    if (skip_depth_ > 0) return true;
    // Each thread's own figures are never read (a report read back has
    // none) and make most of a report of many threads: they are left out
    // of the tree.
    if (name == kUnreadThreadFigures) {
      skip_next_ = true;
      return true;
    }
    Json& object = *open_.back();
    const auto found = object.find(name);
    if (found != object.end()) {
      *found = Json::binary({});
      skip_next_ = true;
    } else {
      member_ = &object[name];
    }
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

  bool Tick() {
    if (events_++ % kEventsBetweenQuitChecks == 0 && QuitRequested()) {
      error = "stopped by a request to quit";
      return false;
    }
    return true;
  }

  // Where the next value goes: the root, the end of an array, or the
  // member whose name came last. None while a repeated member is skipped.
  Json* Place(Json value) {
    if (skip_depth_ > 0) return nullptr;
    if (skip_next_) {
      skip_next_ = false;
      return nullptr;
    }
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool Add(Json value) {
    if (!Tick()) return false;
    Place(std::move(value));
    return true;
  }

  bool Open(Json container) {
    if (!Tick()) return false;
    if (open_.size() + skip_depth_ >= kMaxJsonNesting) {
      error = "not valid JSON: " + NestingError();
      return false;
    }
    if (Json* placed = Place(std::move(container))) {
      open_.push_back(placed);
    } else {
      ++skip_depth_;
    }
    return true;
  }

  bool Close() {
    if (!Tick()) return false;
    if (skip_depth_ > 0) {
      --skip_depth_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  // The open objects and arrays, outermost first. An array grows only once
  // its open element has closed, so the pointers stay valid.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::size_t skip_depth_ = 0;
  bool skip_next_ = false;
  std::uint64_t events_ = 0;
};

// The parse tree of the text; none, with the line that says why in error,
// when it is not JSON or a quit request stopped the parse.
std::optional<Json> ParseReport(std::string_view text, std::string& error) {
  // simdjson refuses nesting beyond the bound itself, after it has indexed
  // every bracket of the text (four bytes each), and the tree builder
  // refuses it as it parses; a large text is looked at first, so that a
  // hostile one costs no index of millions of brackets. A small one is
  // not: the look would cost every report of a fleet, and its index little.
  if (text.size() > kNestingLookBytes) {
    if (const std::optional<ShapeRefusal> refused = RefusedShape(text)) {
      error = "not valid JSON: byte " + std::to_string(refused->at + 1) + ": " + refused->reason;
      return std::nullopt;
    }
  }
  if (std::optional<Json> fast = FastJsonTree(text, kUnreadThreadFigures)) {
    if (QuitRequested()) {
      error = "stopped by a request to quit";
      return std::nullopt;
    }
    return fast;
  }
  ReportTree tree;
  if (Json::sax_parse(text, &tree)) return std::move(tree.root);
  error = tree.error.empty() ? "not valid JSON" : tree.error;
  return std::nullopt;
}

// ---- Reading the tree ----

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

void WriteJsonReport(std::ostream& out, const BenchReport& report,
                     const nlohmann::ordered_json* comparison) {
  OrderedJson document = ReportDocument(report);
  if (comparison != nullptr) document["comparison"] = *comparison;
  WriteJsonDocument(out, document);
}

std::optional<std::string> ReportTooLargeWarning(std::size_t bytes) {
  if (bytes <= kMaxReportBytes) return std::nullopt;
  return "warning: the report is " + FixedText(static_cast<double>(bytes) / (1 << 20), 1) +
         " MiB, larger than the " + std::to_string(kMaxReportBytes >> 20) +
         " MiB that --compare reads: it cannot be compared";
}

ReadReportResult ReadJsonReport(std::string_view text) {
  if (text.size() > kMaxReportBytes) {
    return {std::nullopt, "larger than " + std::to_string(kMaxReportBytes >> 20) +
                              " MiB, not a quibex-bench result"};
  }
  std::string error;
  std::optional<Json> root = ParseReport(text, error);
  // Reports written before the machine's text was made well-formed hold its
  // bytes as they came (a processor name in Latin-1): such a report is read
  // again with those bytes as \xHH, as a report written now holds them. Any
  // other fault is told as the first reading found it.
  if (!root && !QuitRequested() && !IsWellFormedUtf8(text)) {
    std::string ignored;
    root = ParseReport(WellFormedText(text, ByteEscape::InJsonString), ignored);
  }
  if (!root) return {std::nullopt, error};
  ReportReader reader;
  BenchReport report;
  if (!reader.Read(*root, report)) return {std::nullopt, reader.error};
  ComputeFigures(report);
  return {std::move(report), {}};
}

}  // namespace quibex::batch
