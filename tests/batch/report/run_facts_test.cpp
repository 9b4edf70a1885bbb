// Protects the facts of a run and its machine in every form of a report:
// each fact the machine told, each it did not named as not told, nothing of
// either in a report written before they were recorded; the JSON that keeps
// them and reads them back (an untold fact as null); a hostile command line
// that stays on its lines and out of the terminal's control.
#include "batch/report/run_facts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "batch/report/report_writers.h"
#include "batch/text/message_text.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

// Builds reports from invented samples and machine facts, then checks what comes out of them as a
// list of facts, JSON, plain text, Markdown and HTML. The samples become a report in ReportOn, and
// MadeNow adds the time, arguments and build on top, so the tests differ mainly in the machine or
// the command line they pass in. ReadBack sends a report through the JSON writer and reader, so
// that one expected list serves both the report as made and the report as read. Other tests edit
// written JSON to see it refused by member name, or start from a stored report that holds no such
// facts.
class RunFactsTest : public testing::ProgramControlWordTest {};

// A CPU-Mix run of four repetitions.
BenchReport ReportOn(const MachineInfo& machine) {
  SingleThreadSamples samples;
  samples.run = RunMode::CpuMix;
  samples.passes = IterationCounts;
  // Has to agree with the number of samples listed for each test below, which is four.
  samples.repetitions = 4;
  for (const TestKind kind : TestsOfRun(RunMode::CpuMix)) {
    // The same four times serve each test of the run: 10 ms give or take one percent. The facts
    // under test do not depend on them; a report just needs samples to be built from.
    samples.elapsed_ns[Index(kind)] = {10000000, 10100000, 9900000, 10000000};
  }
  return MakeBenchReport(MeasurementOf(samples), machine);
}

MachineInfo ToldMachine() {
  MachineInfo machine = TestMachine("Example CPU 3000", 4, "Linux 6.1.0", "GCC 12.2.0");
  // Says that the facts were asked for. Without it an empty fact would mean a report that never
  // recorded it, not a machine that kept silent.
  machine.facts_read = true;
  machine.host = "bench-01";
  machine.microcode = "0xa0011d1";
  machine.hypervisor = true;
  machine.hypervisor_type = "KVM";
  machine.governor = "performance";
  // A told false, which reads as "off". Left unset, the same field reads as "not told by the
  // machine".
  machine.boost_on = false;
  machine.memory_read = true;
  // 64 x 2^30 = 68719476736 bytes, the number the JSON checks search for, and "64.0 GiB" where it
  // is shown. The LL is needed because the product does not fit in a 32-bit int.
  machine.memory_bytes = 64LL << 30;
  return machine;
}

// A report made now: its run's time, command line and build.
BenchReport MadeNow(const MachineInfo& machine, std::vector<std::string> arguments) {
  BenchReport report = ReportOn(machine);
  report.details.time_utc = "2025-06-01T12:00:00Z";
  // The arguments come without the program's name: {"--run", "cpu"} is shown as "quibex-bench
  // --run cpu".
  report.details.arguments = std::move(arguments);
  report.details.build = BuildFacts{"V3.11-0001", "GCC 12.2.0", "Release", "-O3 -DNDEBUG"};
  return report;
}

// Keeps the facts in the order RunFacts gives them, so a comparison with an expected list fails on
// a changed order as well as on a changed value.
std::vector<std::pair<std::string, std::string>> NamesAndValues(const BenchReport& report) {
  std::vector<std::pair<std::string, std::string>> facts;
  for (const RunFact& fact : RunFacts(report)) facts.emplace_back(fact.name, fact.value);
  return facts;
}

BenchReport ReadBack(const BenchReport& report) {
  std::ostringstream json;
  WriteJsonReport(json, report);
  CheckAgainstSchemaAtExit({"a report's JSON with its facts", json.str()}, JsonDocument::Run);
  ReadReportResult read = ReadJsonReport(json.str(), StopSource{});
  // Does not stop the test: when the reader refuses the text, the reason and the JSON are printed,
  // and the empty report returned below then fails the caller's comparison instead of an empty
  // optional being dereferenced.
  EXPECT_TRUE(read.report) << read.error << "\n" << json.str();
  return read.report.value_or(BenchReport{});
}

TEST_F(RunFactsTest, EveryFactToldOrNamedAsNotToldAndKeptByTheJson) {
  using Facts = std::vector<std::pair<std::string, std::string>>;
  // The facts that are the same in all the cases. They come first in the list, and each case adds
  // its machine's facts after them.
  const Facts common = {{"processor", "Example CPU 3000, 4 logical processors online"},
                        {"kernel", "Linux 6.1.0"},
                        {"program", "quibex-bench 3.1"},
                        {"build", "V3.11-0001, GCC 12.2.0, Release, -O3 -DNDEBUG"},
                        {"time", "2025-06-01T12:00:00Z"},
                        {"command", "quibex-bench --run cpu"}};
  // The facts were asked for and none was answered: both flags are set while the fields behind
  // them stay empty. The cases below start from this machine and fill in just what they are about.
  MachineInfo silent = TestMachine("Example CPU 3000", 4, "Linux 6.1.0", "GCC 12.2.0");
  silent.facts_read = true;
  silent.memory_read = true;
  MachineInfo bare = silent;
  bare.hypervisor = false;
  // 1000 x 2^20 bytes is less than one GiB (1024 MiB), so the size is shown in MiB, as "1000 MiB".
  bare.memory_bytes = 1000LL << 20;
  MachineInfo unnamed = silent;
  // Present but without a type, which must read differently both from no hypervisor and from an
  // untold one.
  unnamed.hypervisor = true;
  // 15 GiB and 600 MiB: 600 / 1024 is about 0.586, so 15.586 is rounded to "15.6 GiB".
  unnamed.memory_bytes = (15LL << 30) + (600LL << 20);
  // A report written before the memory was recorded says nothing of it.
  MachineInfo before_memory = ToldMachine();
  // The memory has a flag apart from facts_read, so the other facts can be told while the memory
  // line is left out altogether, not listed as untold.
  before_memory.memory_read = false;
  before_memory.memory_bytes.reset();
  struct Case {
    const char* what;
    MachineInfo machine;
    Facts machine_facts;
  };
  const std::string untold = "not told by the machine";
  const Case cases[] = {
      {"told",
       ToldMachine(),
       {{"host", "bench-01"},
        {"microcode", "0xa0011d1"},
        {"hypervisor", "KVM"},
        {"governor", "performance"},
        {"boost", "off"},
        {"memory", "64.0 GiB"}}},
      {"untold",
       silent,
       {{"host", untold},
        {"microcode", untold},
        {"hypervisor", untold},
        {"governor", untold},
        {"boost", untold},
        {"memory", untold}}},
      {"no hypervisor",
       bare,
       {{"host", untold},
        {"microcode", untold},
        {"hypervisor", "none"},
        {"governor", untold},
        {"boost", untold},
        {"memory", "1000 MiB"}}},
      {"a hypervisor it does not name",
       unnamed,
       {{"host", untold},
        {"microcode", untold},
        {"hypervisor", "present; the machine does not say which"},
        {"governor", untold},
        {"boost", untold},
        {"memory", "15.6 GiB"}}},
      {"before the memory was recorded",
       before_memory,
       {{"host", "bench-01"},
        {"microcode", "0xa0011d1"},
        {"hypervisor", "KVM"},
        {"governor", "performance"},
        {"boost", "off"}}},
  };
  for (const Case& c : cases) {
    Facts expected = common;
    expected.insert(expected.end(), c.machine_facts.begin(), c.machine_facts.end());
    const BenchReport report = MadeNow(c.machine, {"--run", "cpu"});
    // Compared before the round trip too, so a failure shows whether the list itself is wrong or
    // the JSON lost something.
    EXPECT_EQ(NamesAndValues(report), expected) << c.what;
    // The JSON keeps every fact, and an untold one as untold.
    EXPECT_EQ(NamesAndValues(ReadBack(report)), expected) << c.what;
  }
  std::ostringstream json;
  WriteJsonReport(json, MadeNow(silent, {}));
  // Looks at the text itself, since a round trip alone could not tell a null from some other
  // spelling that the reader also takes as untold.
  EXPECT_NE(json.str().find("\"governor\": null"), std::string::npos) << json.str();
  EXPECT_NE(json.str().find("\"memory_bytes\": null"), std::string::npos) << json.str();
  std::ostringstream told;
  WriteJsonReport(told, MadeNow(ToldMachine(), {}));
  ExpectMatchesSchema(
      {{"a report of untold facts", json.str()}, {"a report of told facts", told.str()}},
      JsonDocument::Run);
  EXPECT_NE(told.str().find("\"memory_bytes\": 68719476736"), std::string::npos) << told.str();
}

TEST_F(RunFactsTest, AReportWrittenBeforeTheFactsNamesNoneOfThem) {
  const ReadReportResult read = ReadJsonReport(ReadFileText(Fixture("cpu_a.json")), StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  EXPECT_FALSE(read.report->machine.facts_read);
  // With no build recorded, a "compiler" line takes the place of "build", and there is no line for
  // time, command or any of the machine's later facts.
  EXPECT_EQ(NamesAndValues(*read.report),
            (std::vector<std::pair<std::string, std::string>>{
                {"processor", "Fixture CPU, 4 logical processors online"},
                {"kernel", "Linux 6.1.0"},
                {"program", "quibex-bench 3.1"},
                {"compiler", "GCC 12.2.0"}}));
  // Written again, it still holds none: nothing is invented for it.
  const std::string again = [&] {
    std::ostringstream json;
    WriteJsonReport(json, *read.report);
    return json.str();
  }();
  // The quotes are part of the search, so only the JSON string "host" itself counts, not the same
  // letters inside a longer text.
  EXPECT_EQ(again.find("\"host\""), std::string::npos);
  EXPECT_EQ(again.find("\"run_details\""), std::string::npos);
}

TEST_F(RunFactsTest, FactsOfTheWrongKindAreRefusedByName) {
  std::ostringstream json;
  WriteJsonReport(json, MadeNow(ToldMachine(), {"--run", "cpu"}));
  const std::string good = json.str();
  // Changes the first occurrence in a copy of the good text. If the pattern is not there, the
  // expectation fails and the text comes back unchanged, so a new JSON layout cannot quietly turn
  // a case into a test of nothing.
  const auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // Each case spoils one value and leaves the rest valid. Among the memory sizes,
  // 18446744073709551615 is 2^64 - 1: a whole number, but too large for a signed 64-bit integer,
  // where a wrapping conversion would make it -1.
  const std::pair<std::string, std::string> cases[] = {
      {with("\"hypervisor\": true", "\"hypervisor\": \"yes\""),
       "machine: \"hypervisor\" is not true, false or null"},
      {with("\"host\": \"bench-01\"", "\"host\": 7"), "machine: \"host\" is not a string or null"},
      {with("\"memory_bytes\": 68719476736", "\"memory_bytes\": -1"),
       "machine: \"memory_bytes\" is not a whole number above or at 0, or null"},
      {with("\"memory_bytes\": 68719476736", "\"memory_bytes\": 1.5"),
       "machine: \"memory_bytes\" is not a whole number above or at 0, or null"},
      {with("\"memory_bytes\": 68719476736", "\"memory_bytes\": \"64G\""),
       "machine: \"memory_bytes\" is not a whole number above or at 0, or null"},
      {with("\"memory_bytes\": 68719476736", "\"memory_bytes\": 18446744073709551615"),
       "machine: \"memory_bytes\" is not a whole number above or at 0, or null"},
      {with("\"--run\"", "1"), "run_details: arguments[0] is not a string"},
      {with("\"time_utc\": \"2025-06-01T12:00:00Z\"", "\"time_utc\": []"),
       "run_details: \"time_utc\" is not a string"},
  };
  for (const auto& [text, error] : cases) {
    const ReadReportResult read = ReadJsonReport(text, StopSource{});
    EXPECT_FALSE(read.report) << error;
    EXPECT_NE(read.error.find(error), std::string::npos) << read.error;
  }
}

// Each character of a line as a terminal shows it: no control byte, and at
// most 80 of them.
void ExpectTameLines(const std::string& text, const std::string& what) {
  std::istringstream lines(text);
  // std::getline takes the line feed away, so only the other control bytes, such as a carriage
  // return or an escape, can reach the check below.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(ShownCharacters(line), 80u) << what << ": " << line;
    for (const char c : line) {
      // Where char is signed, a byte of a UTF-8 sequence such as 0xC3 is negative and would count
      // as below 0x20 without this cast.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << what << ": " << line;
    }
    EXPECT_TRUE(IsWellFormedUtf8(line)) << what << ": " << line;
  }
}

TEST_F(RunFactsTest, AHostileCommandLineStaysOnItsLinesAndOutOfTheTerminal) {
  // The arguments hold line ends before text that looks like an option, terminal escapes, a quote
  // and bytes that are not UTF-8. The last is 150 characters long: with an indent of 12, 68 fit in
  // 80 columns, so it is spread as 68 + 68 + 14.
  const std::vector<std::string> arguments = {
      "--output", "report\n--format json\r.txt", "--chart", "\x1b]0;owned\x07\x1b[2J.svg",
      "--history-file", "it's \xff\xfe here", std::string(150, 'a')};
  const BenchReport report = MadeNow(ToldMachine(), arguments);
  std::ostringstream fitted;
  WriteRunFacts(fitted, report, TableWidth::Fit80);
  ExpectTameLines(fitted.str(), "in 80 columns");
  const std::string text = fitted.str();
  // Each argument is a shell word: the line ends, escapes and bad bytes as
  // \xHH, a quote as the shell writes one inside quotes.
  EXPECT_NE(text.find("'report\\x0a--format json\\x0d.txt'"), std::string::npos) << text;
  EXPECT_NE(text.find("'\\x1b]0;owned\\x07\\x1b[2J.svg'"), std::string::npos) << text;
  EXPECT_NE(text.find("'it'\\''s \\xff\\xfe here'"), std::string::npos) << text;
  // A word longer than the line is cut where the line ends, and goes on.
  EXPECT_NE(text.find("\n            " + std::string(68, 'a') + "\n            " +
                      std::string(68, 'a') + "\n            " + std::string(14, 'a') + "\n"),
            std::string::npos)
      << text;
  std::ostringstream wide;
  // Without the limit of 80 columns the long word must stay in one piece up to its line's end.
  WriteRunFacts(wide, report, TableWidth::Wide);
  EXPECT_NE(wide.str().find("quibex-bench --output 'report\\x0a"), std::string::npos);
  EXPECT_NE(wide.str().find(std::string(150, 'a') + "\n"), std::string::npos) << wide.str();
  // Markdown and the page hold the same escaped words.
  for (const OutputFormat form : {OutputFormat::Markdown, OutputFormat::Html}) {
    std::ostringstream out;
    WriteReport(out, report, form, WriteSettings{});
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // A raw line feed from the argument would put "--format json" at the start of a line of its
    // own.
    EXPECT_EQ(out.str().find("\n--format json"), std::string::npos);
    EXPECT_NE(out.str().find("bench-01"), std::string::npos);
    EXPECT_NE(out.str().find("64.0 GiB"), std::string::npos);
  }
}

}  // namespace
}  // namespace quibex::batch
