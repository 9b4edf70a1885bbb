// Protects what quibex-bench reports: the summaries and score from the
// samples, the JSON object with its documented fields (parsed back here),
// the CSV and sheet forms, the warnings about a noisy measurement, and the
// warning for a report too large for --compare, at the very size that
// --compare refuses.
#include "batch/report/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "batch/text/json.h"
#include "batch/text/message_text.h"
#include "core/rate_text.h"
#include "core/scores.h"
#include "batch/report/run_warnings.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class BenchReportTest : public testing::ProgramControlWordTest {};
class BenchReportSheetTest : public testing::ProgramControlWordTest {};

std::string JsonText(const BenchReport& report) {
  std::ostringstream out;
  WriteJsonReport(out, report);
  CheckAgainstSchemaAtExit({"a report's JSON", out.str()}, JsonDocument::Run);
  return out.str();
}

std::string CsvText(const BenchReport& report) {
  std::ostringstream out;
  WriteCsvReport(out, report);
  return out.str();
}

std::string SheetText(const BenchReport& report, BoxCharset charset, const BoundedString<8>& date,
                      const BoundedString<5>& time, TableWidth width = TableWidth::Wide) {
  std::ostringstream out;
  WriteSheetReport(out, report, charset, date, time, width);
  return out.str();
}

MachineInfo FixedMachine() { return TestMachine("Test CPU 9000", 8, "Linux 6.1.0", "GCC 12.2.0"); }

// Five repetitions of a full run with the catalogue's passes; per test the
// samples are base x (1.00, 1.01, 0.99, 1.10, 1.01) with distinct bases: one
// slow sample, and no change of speed.
SingleThreadSamples FiveRepetitions(RunMode run = RunMode::FullRun) {
  SingleThreadSamples measurement;
  measurement.run = run;
  measurement.passes = IterationCounts;
  measurement.repetitions = 5;
  const std::array<std::int64_t, kTestCount> base_ns = {10000000, 5000000, 20000000,
                                                        40000000, 4000000, 30000000};
  const std::array<std::int64_t, 5> percent = {100, 101, 99, 110, 101};
  for (const TestKind kind : TestsOfRun(run)) {
    for (const std::int64_t p : percent) {
      measurement.elapsed_ns[Index(kind)].push_back(base_ns[Index(kind)] / 100 * p);
    }
  }
  return measurement;
}

TEST_F(BenchReportTest, SummariesRatesAndScoreComeFromTheSamples) {
  const BenchReport report = MakeBenchReport(MeasurementOf(FiveRepetitions()), FixedMachine());
  ASSERT_EQ(report.Single().tests.size(), 6u);
  EXPECT_EQ(report.Single().repetitions, 5);
  const TestReport& int16 = report.Single().tests[0];
  EXPECT_EQ(int16.kind, TestKind::Int16Ops);
  EXPECT_EQ(int16.passes, 571120);
  EXPECT_EQ(int16.operations, 18275840);
  EXPECT_EQ(int16.samples_s, (std::vector<double>{0.01, 0.0101, 0.0099, 0.011, 0.0101}));
  EXPECT_DOUBLE_EQ(int16.elapsed_s.median, 0.0101);
  EXPECT_DOUBLE_EQ(int16.elapsed_s.min, 0.0099);
  EXPECT_DOUBLE_EQ(int16.elapsed_s.max, 0.011);
  ASSERT_TRUE(int16.elapsed_s.spread);
  EXPECT_NEAR(*int16.elapsed_s.spread, 0.0001 / 0.0101, 1e-12);  // deviations 1,0,2,9,0 (x 1e-4)
  EXPECT_DOUBLE_EQ(*int16.rate_median, 18275840 / 0.0101);
  EXPECT_DOUBLE_EQ(*int16.rate_min, 18275840 / 0.011);
  EXPECT_DOUBLE_EQ(*int16.rate_max, 18275840 / 0.0099);
  // Five samples are five blocks of one: the fastest is the level, the
  // slowest is left out of the change, and the uncertainty is 2 x the
  // range of the four parts' levels (0.01 | 0.0101 | 0.0099 | 0.0101 of
  // 0.011 and 0.0101).
  EXPECT_EQ(int16.level.block_count, 5u);
  EXPECT_DOUBLE_EQ(int16.level.level, 0.0099);
  EXPECT_NEAR(int16.level.speed_change, 0.0101 / 0.0099 - 1, 1e-12);
  ASSERT_TRUE(int16.level.uncertainty);
  EXPECT_NEAR(*int16.level.uncertainty, 2 * (0.0101 / 0.0099 - 1), 1e-12);
  EXPECT_DOUBLE_EQ(*int16.rate_level, 18275840 / 0.0099);

  std::array<Ext80, kTestCount> medians{};
  for (const TestReport& test : report.Single().tests) {
    medians[Index(test.kind)] = static_cast<Ext80>(test.elapsed_s.median);
  }
  ASSERT_TRUE(report.Single().score);
  EXPECT_EQ(*report.Single().score, static_cast<double>(ScoreOf(RunMode::FullRun, medians)));
  std::array<Ext80, kTestCount> levels{};
  for (const TestReport& test : report.Single().tests) {
    levels[Index(test.kind)] = static_cast<Ext80>(test.level.level);
  }
  ASSERT_TRUE(report.Single().score_level);
  EXPECT_EQ(*report.Single().score_level, static_cast<double>(ScoreOf(RunMode::FullRun, levels)));
}

TEST_F(BenchReportTest, ATimeOfZeroGivesNoRateAndNoScore) {
  SingleThreadSamples measurement = FiveRepetitions(RunMode::CpuMix);
  measurement.elapsed_ns[Index(TestKind::StringOps)].assign(5, 0);
  const BenchReport report = MakeBenchReport(MeasurementOf(measurement), FixedMachine());
  EXPECT_FALSE(report.Single().tests[2].rate_median);
  EXPECT_FALSE(report.Single().tests[2].elapsed_s.spread);
  EXPECT_FALSE(report.Single().score);
  // The JSON writes what it cannot hold as null, and still reads as JSON.
  // Its samples of 0 s are below what the reader (and so the schema) takes,
  // which only a scripted clock reaches: it is not checked against it.
  std::ostringstream json;
  WriteJsonReport(json, report);
  const nlohmann::json parsed = nlohmann::json::parse(json.str(), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_TRUE(parsed["score"]["value"].is_null());
  EXPECT_TRUE(parsed["score"]["level"].is_null());
}

TEST_F(BenchReportTest, ARateBeyondWhatAnyX87CanDoIsNamed) {
  BenchReport report = MakeBenchReport(MeasurementOf(FiveRepetitions()), FixedMachine());
  EXPECT_TRUE(ImplausibleRates(report).empty());
  std::vector<TestReport>& tests = report.steps.front().tests;
  // Within the bound, at it, beyond it; one thread's own figure counts as
  // the single thread's does, a total of several threads does not.
  tests[0].per_cycle = 0.7;
  tests[1].per_cycle = kMostOperationsPerCycle;
  tests[2].per_cycle = 112.5;
  EXPECT_EQ(
      ImplausibleRates(report),
      (std::vector<std::string>{"StringOps: 112.50 operations per reference cycle, beyond "
                                "the 4 any x87 processor can do: work was not done; no rate"}));
  tests[2].per_cycle.reset();
  StepReport threads = report.steps.front();
  threads.threads = 2;
  threads.tests[4].per_cycle = 6.0;
  threads.per_thread = {threads.tests, threads.tests};
  threads.per_thread[1][5].per_cycle = 5.0;
  report.steps.push_back(threads);
  const std::vector<std::string> lines = ImplausibleRates(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Comp64Ops: 6.00 operations per reference cycle")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Ext80Ops: 5.00 operations per reference cycle")) << lines[1];
}

// The member names of a JSON object in the order written.
std::vector<std::string> Names(const nlohmann::ordered_json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

TEST(BenchReportJsonTest, TheObjectHoldsTheDocumentedFields) {
  const BenchReport report = MakeBenchReport(MeasurementOf(FiveRepetitions()), FixedMachine());
  const nlohmann::ordered_json top =
      nlohmann::ordered_json::parse(JsonText(report), nullptr, false);
  ASSERT_FALSE(top.is_discarded());
  const std::vector<std::string> expected_members = {"schema", "program",     "version", "machine",
                                                     "run",    "repetitions", "tests",   "score"};
  EXPECT_EQ(Names(top), expected_members);
  EXPECT_EQ(top["schema"], kJsonSchema);
  EXPECT_EQ(top["program"], "quibex-bench");
  EXPECT_EQ(top["version"], QUIBEX_VERSION);
  const nlohmann::ordered_json& machine = top["machine"];
  EXPECT_EQ(Names(machine),
            (std::vector<std::string>{"cpu", "logical_cpus", "kernel", "compiler"}));
  EXPECT_EQ(machine["cpu"], "Test CPU 9000");
  EXPECT_EQ(machine["logical_cpus"], 8);
  EXPECT_EQ(machine["kernel"], "Linux 6.1.0");
  EXPECT_EQ(machine["compiler"], "GCC 12.2.0");
  EXPECT_EQ(top["run"], "full");
  EXPECT_EQ(top["repetitions"], 5);

  const nlohmann::ordered_json& tests = top["tests"];
  ASSERT_EQ(tests.size(), kTestCount);
  for (std::size_t i = 0; i < kTestCount; ++i) {
    const nlohmann::ordered_json& test = tests[i];
    const TestEntry& entry = kTestCatalogue[i];
    const TestReport& source = report.Single().tests[i];
    EXPECT_EQ(Names(test), (std::vector<std::string>{"name", "label", "passes", "operations",
                                                     "elapsed_s", "rate", "spread", "level"}));
    EXPECT_EQ(test["name"], entry.name);
    EXPECT_EQ(test["label"], entry.file_label);
    EXPECT_EQ(test["passes"], entry.iteration_count);
    EXPECT_EQ(test["operations"], entry.iteration_count * 32.0);
    const nlohmann::ordered_json& elapsed = test["elapsed_s"];
    EXPECT_EQ(Names(elapsed), (std::vector<std::string>{"median", "min", "max", "samples"}));
    EXPECT_EQ(elapsed["median"].get<double>(), source.elapsed_s.median);
    EXPECT_EQ(elapsed["min"].get<double>(), source.elapsed_s.min);
    EXPECT_EQ(elapsed["max"].get<double>(), source.elapsed_s.max);
    ASSERT_EQ(elapsed["samples"].size(), 5u);
    for (std::size_t s = 0; s < 5; ++s) {
      EXPECT_EQ(elapsed["samples"][s].get<double>(), source.samples_s[s]);
    }
    const nlohmann::ordered_json& rate = test["rate"];
    EXPECT_EQ(Names(rate), (std::vector<std::string>{"median", "min", "max"}));
    EXPECT_EQ(rate["median"].get<double>(), *source.rate_median);
    EXPECT_EQ(rate["min"].get<double>(), *source.rate_min);
    EXPECT_EQ(rate["max"].get<double>(), *source.rate_max);
    EXPECT_EQ(test["spread"].get<double>(), *source.elapsed_s.spread);
    const nlohmann::ordered_json& level = test["level"];
    EXPECT_EQ(Names(level),
              (std::vector<std::string>{"elapsed_s", "rate", "uncertainty", "speed_change",
                                        "disturbed_blocks", "left_out_blocks"}));
    EXPECT_EQ(level["elapsed_s"].get<double>(), source.level.level);
    EXPECT_EQ(level["rate"].get<double>(), *source.rate_level);
    EXPECT_EQ(level["uncertainty"].get<double>(), *source.level.uncertainty);
    EXPECT_EQ(level["speed_change"].get<double>(), source.level.speed_change);
  }
  const nlohmann::ordered_json& score = top["score"];
  EXPECT_EQ(Names(score), (std::vector<std::string>{"name", "value", "level"}));
  EXPECT_EQ(score["name"], "Quibex");
  EXPECT_EQ(score["value"].get<double>(), *report.Single().score);
  EXPECT_EQ(score["level"].get<double>(), *report.Single().score_level);
}

TEST(BenchReportJsonTest, ARunReadsBackAsItWasWritten) {
  for (const RunMode run : {RunMode::FullRun, RunMode::CpuMix, RunMode::FpuMix}) {
    const BenchReport written =
        MakeBenchReport(MeasurementOf(FiveRepetitions(run)), FixedMachine());
    const ReadReportResult read = ReadJsonReport(JsonText(written), StopSource{});
    ASSERT_TRUE(read.report) << read.error;
    EXPECT_EQ(read.report->run, run);
    EXPECT_EQ(read.report->Single().repetitions, 5);
    EXPECT_EQ(read.report->machine.cpu, "Test CPU 9000");
    ASSERT_EQ(read.report->Single().tests.size(), written.Single().tests.size());
    for (std::size_t i = 0; i < written.Single().tests.size(); ++i) {
      EXPECT_EQ(read.report->Single().tests[i].kind, written.Single().tests[i].kind);
      EXPECT_EQ(read.report->Single().tests[i].samples_s, written.Single().tests[i].samples_s);
      EXPECT_EQ(read.report->Single().tests[i].rate_median, written.Single().tests[i].rate_median);
    }
    EXPECT_EQ(read.report->Single().score, written.Single().score);
  }
}

// A processor named in Latin-1 in /proc/cpuinfo (a fixture machine): the
// report holds its bytes as \xHH text, so that it is UTF-8, which every
// JSON reader takes, and its own --compare reads it.
TEST(BenchReportJsonTest, AProcessorNamedInLatin1IsWrittenAsUtf8) {
  TemporaryDirectory directory;
  WriteTree(directory.Path(), "proc/cpuinfo",
            "processor\t: 0\nmodel name\t: Intel\xae Xeon\xae Processor\n");
  const MachineRoots roots{directory.Path() + "/proc", FixtureMachineRoots().sys};
  const std::string path = directory.Path() + "/a.json";
  ScriptedBenchClock clock({2000000});
  const BenchRun run =
      RunBench({"--run", "cpu", "--repetitions", "3", "--format", "json", "--output", path}, clock,
               "", ErrorStream::NotTerminal, {}, roots);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string text = ReadFileText(path);
  EXPECT_TRUE(IsWellFormedUtf8(text)) << text;
  EXPECT_NE(text.find("\"cpu\": \"Intel\\\\xae Xeon\\\\xae Processor\""), std::string::npos)
      << text;
  const BenchRun compared = RunBench({"--compare", path, path}, clock);
  EXPECT_EQ(compared.exit_code, 0) << compared.err;
  const ReadReportResult read = ReadJsonReport(text, StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  EXPECT_EQ(read.report->machine.cpu, "Intel\\xae Xeon\\xae Processor");
}

// A report padded with blanks to an exact size: --compare reads it up to
// the limit, and the warning comes exactly where it would refuse it.
TEST(BenchReportJsonTest, AReportIsWarnedOfExactlyWhenCompareWouldRefuseIt) {
  const std::string report = ReadFileText(Fixture("cpu_a.json"));
  TemporaryDirectory directory;
  struct Case {
    std::size_t bytes;
    bool read;
  };
  const Case cases[] = {{kMaxReportBytes, true}, {kMaxReportBytes + 1, false}};
  for (const Case& c : cases) {
    const std::string path = directory.Path() + "/padded.json";
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << report << std::string(c.bytes - report.size(), ' ');
    }
    ScriptedBenchClock clock({1000000});
    const BenchRun compared = RunBench({"--compare", path, Fixture("cpu_b.json")}, clock);
    EXPECT_EQ(compared.exit_code, c.read ? 0 : 2) << c.bytes << ": " << compared.err;
    const std::optional<std::string> warning = ReportTooLargeWarning(c.bytes);
    EXPECT_EQ(warning.has_value(), !c.read) << c.bytes;
    if (warning) {
      EXPECT_EQ(*warning,
                "warning: the report is 32.0 MiB, larger than the 32 MiB that --compare reads: it "
                "cannot be compared");
    }
  }
}

TEST(BenchReportCsvTest, OneLinePerTestAndOneForTheScore) {
  const BenchReport report =
      MakeBenchReport(MeasurementOf(FiveRepetitions(RunMode::FpuMix)), FixedMachine());
  const std::string csv = CsvText(report);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < csv.size();) {
    const std::size_t end = csv.find('\n', start);
    lines.push_back(csv.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "name,label,passes,operations,repetitions,elapsed_median_s,elapsed_min_s,"
            "elapsed_max_s,rate_median,rate_min,rate_max,spread,rate_level,uncertainty,"
            "speed_change");
  EXPECT_EQ(lines[1].substr(0, 64),
            "Real48Ops,48 Bit Floating Point ops/s,42010,1344320,5,0.0404,0.0");
  // A label with double quotes is quoted, its quotes doubled.
  EXPECT_EQ(lines[2].substr(0, 56),
            "Comp64Ops,\"64 Bit \"\"Integer\"\" (FP) ops/s\",98699,3158368,");
  EXPECT_EQ(lines[4], "score,FPU-Mix,,,,,,," + JsonNumber(*report.Single().score) + ",,,," +
                          JsonNumber(*report.Single().score_level) + ",,");
  for (const std::string& line : lines) {
    std::size_t commas = 0;
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) ++commas;
    }
    EXPECT_EQ(commas, 14u) << line;
  }
}

TEST_F(BenchReportSheetTest, TheResultsSheetThenTheTableOfSpread) {
  const BenchReport report =
      MakeBenchReport(MeasurementOf(FiveRepetitions(RunMode::CpuMix)), FixedMachine());
  const BoundedString<8> date(" 5.03.96");
  const BoundedString<5> time("13:45");
  const std::string utf8 = SheetText(report, BoxCharset::Utf8, date, time);
  const std::string cp437 = SheetText(report, BoxCharset::Cp437, date, time);
  // 15 lines of the sheet, a blank line, a heading, three tests and the
  // score; LF ends, since only a results file ends its lines in CR LF.
  EXPECT_EQ(std::count(utf8.begin(), utf8.end(), '\n'), 21) << utf8;
  EXPECT_EQ(utf8.find('\r'), std::string::npos);
  EXPECT_EQ(cp437.find('\r'), std::string::npos);
  EXPECT_EQ(utf8.substr(0, 3), "\xE2\x94\x8C");  // the top left corner
  EXPECT_EQ(cp437.substr(0, 1), "\xDA");
  // The sheet shows the rate of the level time, and not run outside the run.
  EXPECT_NE(cp437.find(std::string("\xB3 16 Bit Integer ops/s        \xB3 ") +
                       std::string(RateTextOf(571120, 0.0099L).view()) + " \xB3"),
            std::string::npos);
  EXPECT_NE(cp437.find("\xB3 48 Bit Floating Point ops/s \xB3   not run \xB3"), std::string::npos);
  // The score, of 7 digits here, stands right-aligned under the rates in
  // the frame every other line has.
  const std::size_t score_at = cp437.find("\xB3 CPU-Mix                     \xB3 ");
  ASSERT_NE(score_at, std::string::npos) << utf8;
  const std::string score_line = cp437.substr(score_at, cp437.find('\n', score_at) - score_at);
  EXPECT_EQ(score_line.size(), 43u) << score_line;
  EXPECT_EQ(score_line.substr(42), "\xB3");
  EXPECT_NE(utf8.find("ops/s over 5 repetitions"), std::string::npos);
  EXPECT_NE(utf8.find("Int16Ops                  1846044444    4.0%    1809489109    1661440000"
                      "    1846044444    0.99%     2.0%\n"),
            std::string::npos)
      << utf8;
  EXPECT_EQ(utf8.find("Real48Ops"), std::string::npos);
}

// The settings are always told; a change of speed or a spread without the
// calls' conditions is told only where it moved the level.
TEST(BenchReportWarningsTest, NoisyOrShortMeasurementsAndFrequencySettings) {
  struct Case {
    const char* what;
    std::int64_t base_scale;  // multiplies every sample
    const char* governor;     // none when nullptr
    int boost;                // -1 unknown, 0 off, 1 on
    std::vector<std::string> expected;
  };
  const std::string short_run =
      "warning: the kernels were timed for only 0.557 s in total; --min-time 1 or more gives "
      "steadier figures";
  const Case cases[] = {
      {"quiet and long enough", 2, "performance", 0, {}},
      {"nothing known about the clock", 2, nullptr, -1, {}},
      {"short", 1, "performance", 0, {short_run}},
      {"governor",
       2,
       "powersave",
       -1,
       {"warning: the frequency governor of cpu3 is 'powersave', not 'performance': rates may "
        "drift"}},
      {"boost",
       2,
       nullptr,
       1,
       {"warning: the processor's boost is on: rates depend on temperature and load"}},
  };
  for (const Case& c : cases) {
    SingleThreadSamples measurement = FiveRepetitions();
    for (auto& samples : measurement.elapsed_ns) {
      for (std::int64_t& ns : samples) ns *= c.base_scale;
    }
    const BenchReport report = MakeBenchReport(MeasurementOf(measurement), FixedMachine());
    FrequencySettings settings;
    if (c.governor != nullptr) settings.governor = c.governor;
    if (c.boost >= 0) settings.boost_on = c.boost == 1;
    EXPECT_EQ(ShownWarningLines(ReportWarnings(report, settings, 3)), c.expected) << c.what;
  }

  // Samples 1.00 0.90 1.10 0.95 1.05: a change of speed (1.05 / 0.90, the
  // slowest left out), which explains the spread: one line for the run,
  // naming the largest change.
  SingleThreadSamples changing = FiveRepetitions(RunMode::CpuMix);
  for (auto& samples : changing.elapsed_ns) {
    if (samples.empty()) continue;
    samples = {1000000000, 900000000, 1100000000, 950000000, 1050000000};
  }
  changing.elapsed_ns[Index(TestKind::Int32Ops)] = {1000000000, 980000000, 1040000000, 990000000,
                                                    1010000000};
  // The level is the fastest block's, which the slower ones do not move: a
  // record, not a line.
  const std::vector<RunWarning> changed =
      ReportWarnings(MakeBenchReport(MeasurementOf(changing), FixedMachine()), {}, 0);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].cause, WarningCause::SpeedChanged);
  EXPECT_EQ(changed[0].text,
            "warning: the machine changed speed during the run: Int16Ops ran up to 16.7 "
            "percent slower in some blocks than in its fastest; a rerun may differ as much");
  EXPECT_NEAR(changed[0].size, 0.1667, 0.0001);
  EXPECT_FALSE(changed[0].Shown());

  // Sixteen samples are four blocks of four with the same median each: a
  // spread of 5.5 percent within the blocks is noise, not a change.
  SingleThreadSamples noisy = FiveRepetitions(RunMode::CpuMix);
  noisy.repetitions = 16;
  for (auto& samples : noisy.elapsed_ns) {
    if (samples.empty()) continue;
    samples.clear();
    for (int block = 0; block < 4; ++block) {
      for (const std::int64_t ns : {890000000, 1000000000, 1000000000, 1110000000}) {
        samples.push_back(ns);
      }
    }
  }
  noisy.elapsed_ns[Index(TestKind::Int32Ops)].assign(16, 1000000000);
  const std::vector<std::string> expected = {
      "warning: Int16Ops spread is 5.5 percent (5 or more): the machine is busy or changing its "
      "clock",
      "warning: StringOps spread is 5.5 percent (5 or more): the machine is busy or changing its "
      "clock"};
  const std::vector<RunWarning> spread =
      ReportWarnings(MakeBenchReport(MeasurementOf(noisy), FixedMachine()), {}, 0);
  ASSERT_EQ(spread.size(), expected.size());
  for (std::size_t i = 0; i < spread.size(); ++i) {
    EXPECT_EQ(spread[i].cause, WarningCause::WideSpread);
    EXPECT_EQ(spread[i].text, expected[i]);
    EXPECT_FALSE(spread[i].Shown()) << "the blocks' medians, and so the level, are alike";
  }
}

}  // namespace
}  // namespace quibex::batch

namespace quibex::batch {
namespace {

// In 80 columns a column says something or is left to --wide (change where
// it equals +/- in every row), and a column of rates keeps one unit: where
// one rate needs k, all of them are in k.
TEST(BenchReportColumnsTest, EachColumnSaysSomethingInOneUnit) {
  const BoundedString<8> date(" 5.03.96");
  const BoundedString<5> time("13:45");
  const auto header_and_row = [&](const SingleThreadSamples& samples, TableWidth width,
                                  bool change_as_uncertainty) {
    BenchReport report = MakeBenchReport(MeasurementOf(samples), FixedMachine());
    // A +/- per second is at least the allowance for a clock that moves
    // between runs, so steady samples show it beside a change of 0; the
    // column is left out where the two agree in every row.
    if (change_as_uncertainty) {
      for (TestReport& test : report.Single().tests) test.level.uncertainty = test.level.speed_change;
    }
    const std::string text = SheetText(report, BoxCharset::Utf8, date, time, width);
    const std::size_t header = text.find("ops/s over ");
    const std::size_t row = text.find("\nInt16Ops ", header);
    EXPECT_NE(row, std::string::npos) << text;
    return std::pair(text.substr(header, text.find('\n', header) - header),
                     text.substr(row + 1, text.find('\n', row + 1) - row - 1));
  };
  // Steady samples: change 0.0% in every row, +/- the allowance.
  SingleThreadSamples steady = FiveRepetitions(RunMode::CpuMix);
  for (auto& samples : steady.elapsed_ns) {
    if (!samples.empty()) samples.assign(5, samples.front());
  }
  // The samples of FiveRepetitions: +/- 4.0% beside a change of 2.0%.
  SingleThreadSamples varied = FiveRepetitions(RunMode::CpuMix);
  // Int32Ops so fast that its rate needs 11 digits.
  SingleThreadSamples fast = varied;
  for (std::int64_t& ns : fast.elapsed_ns[Index(TestKind::Int32Ops)]) ns /= 20;
  struct Case {
    const char* what;
    const SingleThreadSamples& samples;
    TableWidth width;
    bool change_as_uncertainty;
    bool change_shown;
    bool in_thousands;
  };
  const Case cases[] = {
      {"steady, 80 columns", steady, TableWidth::Fit80, false, true, false},
      {"change equal to +/-, 80 columns", varied, TableWidth::Fit80, true, false, false},
      {"change equal to +/-, wide", varied, TableWidth::Wide, true, true, false},
      {"varied, 80 columns", varied, TableWidth::Fit80, false, true, false},
      {"one rate of 11 digits, 80 columns", fast, TableWidth::Fit80, false, true, true},
      {"one rate of 11 digits, wide", fast, TableWidth::Wide, false, true, false},
  };
  for (const Case& c : cases) {
    const auto [header, row] = header_and_row(c.samples, c.width, c.change_as_uncertainty);
    EXPECT_EQ(header.find(" change") != std::string::npos, c.change_shown) << c.what << "\n"
                                                                           << header;
    // Int16Ops's level and median, 1.8e9 of 10 digits, fit whole alone.
    EXPECT_EQ(std::count(row.begin(), row.end(), 'k'), c.in_thousands ? 2 : 0) << c.what << "\n"
                                                                              << row;
  }
}

}  // namespace
}  // namespace quibex::batch
