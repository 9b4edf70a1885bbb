// Protects what a multi-thread measurement comes to: the single thread's
// figures, the total of each step as the sum of its threads' rates, its
// efficiency against the single thread with both uncertainties, the
// multi-core score, how far the threads ran together; their JSON (schema 2,
// read back and every figure recomputed, and read by Python and jq), CSV and
// sheet, and the warnings.
#include "batch/report/thread_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "batch/report/report_json_read.h"
#include "batch/report/report_json_write.h"
#include "core/scores.h"
#include "batch/report/run_warnings.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

class ThreadReportTest : public testing::ProgramControlWordTest {};

constexpr std::int32_t kRepetitions = 8;
constexpr std::int64_t kBaseNs = 10000000;

// A CPU-Mix measurement of one thread on cpu 3 and two threads on cpus 3
// and 5. Every loop of cpu 3 takes base x the test's factor; cpu 5 is half
// as fast. In the two-thread step cpu 5 starts 1 us after cpu 3.
ThreadMeasurement TwoThreads(double cpu5_slowdown = 2.0) {
  ThreadMeasurement measurement;
  measurement.run = RunMode::CpuMix;
  measurement.passes = IterationCounts;
  measurement.workers = {WorkerFacts{3, kFpuControlRun, {}}, WorkerFacts{5, kFpuControlRun, {}}};
  for (const int threads : {1, 2}) {
    ThreadStep step;
    step.threads = threads;
    step.repetitions = kRepetitions;
    step.workers.resize(static_cast<std::size_t>(threads));
    for (std::size_t w = 0; w < step.workers.size(); ++w) {
      for (const TestKind test : TestsOfRun(RunMode::CpuMix)) {
        const double factor = 1.0 + static_cast<double>(Index(test));
        for (std::int32_t r = 0; r < kRepetitions; ++r) {
          const double slowdown = w == 1 ? cpu5_slowdown : 1.0;
          step.workers[w].elapsed_ns[Index(test)].push_back(
              static_cast<std::int64_t>(static_cast<double>(kBaseNs) * factor * slowdown));
          step.workers[w].start_ns[Index(test)].push_back(1000000000LL * (r + 1) +
                                                          static_cast<std::int64_t>(w) * 1000);
        }
      }
    }
    measurement.steps.push_back(std::move(step));
  }
  return measurement;
}

Topology TwoCores() {
  Topology topology;
  topology.online = {0, 1, 2, 3, 4, 5};
  topology.allowed = {3, 5};
  topology.cores_known = true;
  topology.physical_cores = 2;
  topology.packages = 1;
  topology.processors = {
      ProcessorFacts{3, 0, {3}, {CacheFacts{3, "Unified", "8192K", {0, 1, 2, 3, 4, 5}}}},
      ProcessorFacts{5, 0, {5}, {CacheFacts{3, "Unified", "8192K", {0, 1, 2, 3, 4, 5}}}}};
  return topology;
}

MachineInfo FixedMachine() { return TestMachine("Test CPU 9000", 6, "Linux 6.1.0", "GCC 12.2.0"); }

BenchReport TwoThreadReport() {
  return MakeThreadsBenchReport(TwoThreads(), FixedMachine(), TwoCores(), "2");
}

std::string JsonText(const BenchReport& report) {
  std::ostringstream out;
  WriteJsonReport(out, report);
  CheckAgainstSchemaAtExit({"a multi-thread report's JSON", out.str()}, JsonDocument::Run);
  return out.str();
}

// The threads start each call together, and cpu 5 takes twice as long as
// cpu 3: the call lasts as long as cpu 5's, so together they did two
// threads' work in 2t, one thread's rate, whatever cpu 3 did alone.
TEST_F(ThreadReportTest, TheTotalIsWhatTheThreadsDidTogether) {
  const BenchReport report = TwoThreadReport();
  ASSERT_TRUE(report.threads);
  EXPECT_EQ(report.threads->single_cpu, 3);
  EXPECT_EQ(report.threads->request, "2");
  EXPECT_EQ(report.threads->topology,
            "2 of 6 online processors allowed, 2 physical cores in 1 package, no SMT siblings");
  // The single thread's figures are those of the one-thread step.
  ASSERT_EQ(report.Single().tests.size(), 3u);
  EXPECT_EQ(report.Single().repetitions, kRepetitions);
  EXPECT_EQ(report.Single().tests[0].samples_s, std::vector<double>(kRepetitions, 0.01));

  ASSERT_EQ(report.MultiThreadSteps().size(), 1u);
  const StepReport& step = report.steps[1];
  EXPECT_EQ(step.threads, 2);
  EXPECT_EQ(step.cpus, (std::vector<int>{3, 5}));
  EXPECT_EQ(step.placement, "2 threads, one per physical core, on cpus 3,5");
  EXPECT_EQ(step.shared_caches, std::vector<std::string>{"L3 8192K shared by cpus 3,5"});
  ASSERT_EQ(step.tests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const double single_s = 0.01 * static_cast<double>(i + 1);
    // Together they did one thread's work in their span over two, (1 us +
    // 2t) / 2, not in the 1 / (1/t + 1/2t) = 2t/3 that their rates alone
    // add up to.
    const double together_s = (1e-6 + 2 * single_s) / 2;
    EXPECT_NEAR(step.tests[i].samples_s[0], together_s, 1e-12);
    const double operations = static_cast<double>(report.Single().tests[i].operations);
    EXPECT_NEAR(*step.tests[i].rate_level, operations / together_s, 1e-3);
    EXPECT_NEAR(*step.efficiency[i].value, single_s / (2 * together_s), 1e-12);
    EXPECT_LT(*step.efficiency[i].value, 0.5);
    // Steady samples: only the allowance for a clock that moves between
    // runs either side, combined.
    EXPECT_DOUBLE_EQ(*step.efficiency[i].uncertainty,
                     std::hypot(kRerunClockAllowance, kRerunClockAllowance));
    ASSERT_EQ(step.per_thread.size(), 2u);
    EXPECT_DOUBLE_EQ(*step.per_thread[1][i].rate_level, operations / (2 * single_s));
  }
  std::array<Ext80, kTestCount> level_times{};
  for (const TestReport& total : step.tests) {
    level_times[Index(total.kind)] = static_cast<Ext80>(total.level.level);
  }
  EXPECT_EQ(*step.score_level, static_cast<double>(ScoreOf(RunMode::CpuMix, level_times)));
  EXPECT_NEAR(*step.score_level / *report.Single().score_level, 1.0, 1e-3);
  // cpu 5 started 1 us late and ran twice as long: all ran at once from
  // 1 us to the end of cpu 3's loop. The median call is a StringOps one.
  EXPECT_NEAR(*step.start_spread, 1e-6 / (0.02 * 2 + 1e-6), 1e-12);
  EXPECT_GT(*step.overlap, 0.0);
  EXPECT_LT(*step.overlap, 0.5);
}

TEST_F(ThreadReportTest, TheEfficiencysUncertaintyHoldsBothSides) {
  BenchReport report = TwoThreadReport();
  StepReport step = report.steps[1];
  // Sixteen repetitions in blocks of four, the last two blocks of each side
  // slower (one slow block alone is no change).
  report.Single().tests[0].samples_s.assign(16, 0.01);
  step.tests[0].samples_s.assign(16, 0.005);
  for (std::size_t r = 8; r < 16; ++r) {
    report.Single().tests[0].samples_s[r] = 0.0103;
    step.tests[0].samples_s[r] = 0.0052;
  }
  ComputeFigures(report);
  ComputeStepFigures(report.run, &report.Single(), step);
  ASSERT_TRUE(report.Single().tests[0].level.uncertainty);
  ASSERT_TRUE(step.tests[0].level.uncertainty);
  EXPECT_GT(*report.Single().tests[0].level.uncertainty, 0.0);
  EXPECT_GT(*step.tests[0].level.uncertainty, 0.0);
  EXPECT_DOUBLE_EQ(
      *step.efficiency[0].uncertainty,
      std::hypot(*report.Single().tests[0].level.uncertainty, *step.tests[0].level.uncertainty));
}

TEST_F(ThreadReportTest, SchemaTwoReadsBackAndEveryStepFigureIsRecomputed) {
  const BenchReport written = TwoThreadReport();
  const std::string text = JsonText(written);
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text;
  EXPECT_EQ(parsed["schema"], kJsonSchema);
  const nlohmann::json& step = parsed["threads"]["steps"][0];
  EXPECT_EQ(step["cpus"], nlohmann::json::array({3, 5}));
  EXPECT_EQ(step["tests"][0]["per_thread"].size(), 2u);
  EXPECT_EQ(step["tests"][0]["per_thread"][1]["cpu"], 5);
  EXPECT_EQ(step["score"]["name"], "CPU-Mix multi-core");

  const ReadReportResult read = ReadJsonReport(text, StopSource{});
  ASSERT_TRUE(read.report) << read.error;
  ASSERT_TRUE(read.report->threads);
  const StepReport& back = read.report->steps.at(1);
  const StepReport& original = written.steps[1];
  EXPECT_EQ(back.threads, 2);
  EXPECT_EQ(back.cpus, original.cpus);
  EXPECT_EQ(back.placement, original.placement);
  EXPECT_EQ(back.overlap, original.overlap);
  EXPECT_EQ(back.start_spread, original.start_spread);
  EXPECT_EQ(back.score_level, original.score_level);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.tests[i].samples_s, original.tests[i].samples_s);
    EXPECT_EQ(back.efficiency[i].value, original.efficiency[i].value);
  }

  // The file edited as a tree, so that the edits do not hang on its layout.
  using Edit = void (*)(nlohmann::json&);
  auto edited = [&parsed](Edit edit) {
    nlohmann::json changed = parsed;
    edit(changed);
    return changed.dump(1);
  };
  struct Refusal {
    const char* what;
    Edit edit;
    std::string expected;
  };
  const Refusal refusals[] = {
      {"a step of one thread", [](nlohmann::json& j) { j["threads"]["steps"][0]["threads"] = 1; },
       "threads: steps[0]: \"threads\" 1 is out of range (2 to 1024)"},
      {"a step's samples short of its repetitions",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["repetitions"] = 9; },
       "threads: steps[0]: tests[0]: elapsed_s: \"samples\" holds 8 values, not one per "
       "repetition (9)"},
      {"steps that are not an array", [](nlohmann::json& j) { j["threads"]["steps"] = 7; },
       "threads: \"steps\" is not an array"},
      {"an overlap beyond one", [](nlohmann::json& j) { j["threads"]["steps"][0]["overlap"] = 7; },
       "threads: steps[0]: \"overlap\" is not a number from 0 to 1"},
      {"a processor short",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["cpus"] = nlohmann::json::array({3}); },
       "threads: steps[0]: \"cpus\" holds 1 processor, not one per thread (2)"},
      {"a processor that is not one",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["cpus"][1] = -5; },
       "threads: steps[0]: cpus[1] -5 is out of range (0 to 65536)"},
  };
  for (const Refusal& c : refusals) {
    const ReadReportResult refused = ReadJsonReport(edited(c.edit), StopSource{});
    EXPECT_FALSE(refused.report) << c.what;
    EXPECT_EQ(refused.error, c.expected) << c.what;
  }
  // The steps' figures, efficiencies and scores are computed, never read:
  // changed or missing, they change nothing.
  struct Ignored {
    const char* what;
    Edit edit;
  };
  const Ignored ignored[] = {
      {"an efficiency that its samples do not give",
       [](nlohmann::json& j) {
         j["threads"]["steps"][0]["tests"][0]["efficiency"]["value"] = 0.751;
       }},
      {"a score of another name",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["score"]["name"] = "CPU-Mix"; }},
      {"a step without its efficiency",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["tests"][0].erase("efficiency"); }},
      {"a step without its score",
       [](nlohmann::json& j) { j["threads"]["steps"][0].erase("score"); }},
      {"a step without its threads' own figures",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["tests"][1].erase("per_thread"); }},
      {"a step without its processors",
       [](nlohmann::json& j) { j["threads"]["steps"][0].erase("cpus"); }},
      {"a step that names no processor",
       [](nlohmann::json& j) { j["threads"]["steps"][0]["cpus"] = nlohmann::json::array(); }},
  };
  for (const Ignored& c : ignored) {
    const ReadReportResult again = ReadJsonReport(edited(c.edit), StopSource{});
    ASSERT_TRUE(again.report) << c.what << ": " << again.error;
    const StepReport& step = again.report->steps.at(1);
    EXPECT_EQ(step.score_level, original.score_level) << c.what;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(step.efficiency[i].value, original.efficiency[i].value) << c.what;
      EXPECT_EQ(step.efficiency[i].uncertainty, original.efficiency[i].uncertainty) << c.what;
    }
  }
}

// Other JSON readers take the report and read every value as written:
// Python's json module and jq, real programs, each print the document back,
// and it is the one parsed here. Text from the machine that is not UTF-8 is
// part of it.
TEST_F(ThreadReportTest, PythonAndJqReadTheReportAsWritten) {
  BenchReport report = TwoThreadReport();
  report.machine.cpu = "Intel\xae Xeon\xae Processor";
  report.steps[1].shared_caches.push_back("L2 \xff\xfe");
  TemporaryDirectory directory;
  const std::string path = directory.Path() + "/report.json";
  WriteFileText(path, JsonText(report));
  const nlohmann::json written = nlohmann::json::parse(ReadFileText(path), nullptr, false);
  ASSERT_FALSE(written.is_discarded());
  struct Reader {
    const char* program;
    std::vector<std::string> arguments;
  };
  const Reader readers[] = {
      {"python3",
       {"-c",
        "import json, sys; json.dump(json.load(open(sys.argv[1], encoding='utf-8')), sys.stdout)",
        path}},
      {"jq", {"-c", ".", path}},
  };
  for (const Reader& reader : readers) {
    const std::string program = testing::FindOnPath(reader.program);
    ASSERT_FALSE(program.empty()) << reader.program << " is not on PATH";
    const testing::ChildResult result = testing::RunProgram(program, reader.arguments, {});
    ASSERT_TRUE(result.exited) << reader.program;
    EXPECT_EQ(result.exit_code, 0) << reader.program << ": " << result.standard_error;
    const nlohmann::json read = nlohmann::json::parse(result.standard_output, nullptr, false);
    ASSERT_FALSE(read.is_discarded()) << reader.program << ": " << result.standard_output;
    EXPECT_EQ(read, written) << reader.program;
    EXPECT_EQ(read["machine"]["cpu"], "Intel\\xae Xeon\\xae Processor") << reader.program;
    EXPECT_EQ(read["threads"]["steps"][0]["shared_caches"][1], "L2 \\xff\\xfe") << reader.program;
  }
}

TEST_F(ThreadReportTest, CsvCarriesTheTotalsTheScoreAndEveryThread) {
  const BenchReport report = TwoThreadReport();
  std::ostringstream out;
  WriteThreadsCsv(out, report);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The header, three tests and the score of one thread, then three totals,
  // the multi-core score and three lines for each of the two threads.
  ASSERT_EQ(lines.size(), 1u + 4 + 4 + 6);
  EXPECT_EQ(lines[0], std::string(kCsvHeader) + ",threads,cpu,efficiency,efficiency_uncertainty");
  EXPECT_TRUE(lines[1].starts_with("Int16Ops,")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(",1,3,,")) << lines[1];
  EXPECT_TRUE(lines[4].starts_with("score,CPU-Mix,")) << lines[4];
  EXPECT_NE(lines[5].find(",2,all,0.49"), std::string::npos) << lines[5];
  EXPECT_TRUE(lines[5].ends_with(",0.01414213562373095")) << lines[5];
  EXPECT_TRUE(lines[8].starts_with("score,CPU-Mix multi-core,")) << lines[8];
  EXPECT_TRUE(lines[8].ends_with(",2,all,,")) << lines[8];
  EXPECT_TRUE(lines[12].starts_with("Int16Ops,")) << lines[12];
  EXPECT_TRUE(lines[12].ends_with(",2,5,,")) << lines[12];
  // Every line has as many fields as the header.
  for (const std::string& line : lines) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 18) << line;
  }
}

TEST_F(ThreadReportTest, TheSheetNamesBothScoresAndEveryThread) {
  const BenchReport report = TwoThreadReport();
  std::ostringstream out;
  WriteSheetReport(out, report, BoxCharset::Utf8, BoundedString<8>("12-20-26"),
                   BoundedString<5>("08:00"), TableWidth::Wide);
  WriteThreadsSheet(out, report, TableWidth::Wide);
  const std::string sheet = out.str();
  for (const std::string& expected :
       {std::string("CPU-Mix single-core score"), std::string("CPU-Mix multi-core score"),
        std::string("2 threads, one per physical core, on cpus 3,5\n"),
        std::string("shared: L3 8192K shared by cpus 3,5\n"),
        std::string("One thread: on cpu 3, measured in the same rounds as every step\n"),
        std::string("level ops/s per thread"), std::string("\ncpu 5  ")}) {
    EXPECT_NE(sheet.find(expected), std::string::npos) << expected << "\n" << sheet;
  }
  // A plain run's sheet is unchanged: no single-core in its name.
  BenchReport single = report;
  single.threads.reset();
  std::ostringstream plain;
  WriteSheetReport(plain, single, BoxCharset::Utf8, BoundedString<8>("12-20-26"),
                   BoundedString<5>("08:00"), TableWidth::Wide);
  EXPECT_NE(plain.str().find("\nCPU-Mix score         "), std::string::npos) << plain.str();
}

// The records of the steps of more than one thread.
std::vector<RunWarning> ThreadRecords(const BenchReport& report) {
  std::vector<RunWarning> records;
  for (RunWarning& record : ReportWarnings(report, {}, 0)) {
    if (record.threads > 1) records.push_back(std::move(record));
  }
  return records;
}

TEST_F(ThreadReportTest, StepsThatChangedSpeedOrStartedApartAreWarnedOf) {
  struct Case {
    const char* what;
    double start_spread;
    double step_slowdown;  // of the last eight of sixteen repetitions
    std::vector<std::string> warnings;
    // Told on a line: starts apart change what the total means; a change
    // of speed leaves the fastest block's level where it was.
    bool shown;
  };
  const Case cases[] = {
      {"steady and together", 0.0001, 1.0, {}, false},
      {"started apart",
       0.05,
       1.0,
       {"warning: with 2 threads the threads did not start their kernels together: their starts "
        "lay 5.0 percent of a kernel's span apart (median), so the total adds rates that did not "
        "all run at once"},
       true},
      {"changed speed",
       0.0001,
       1.2,
       {"warning: with 2 threads the machine changed speed during the run: StringOps ran up to "
        "22.4 percent slower in some blocks than in its fastest"},
       false},
  };
  for (const Case& c : cases) {
    BenchReport report = TwoThreadReport();
    StepReport& step = report.steps[1];
    step.start_spread = c.start_spread;
    // The last two blocks of four slower, the tests by a little more each.
    for (TestReport& total : step.tests) {
      const double sample = total.samples_s[0];
      total.samples_s.assign(16, sample);
      for (std::size_t r = 8; r < 16; ++r) {
        total.samples_s[r] *= c.step_slowdown * (1 + 0.01 * static_cast<double>(Index(total.kind)));
      }
    }
    step.repetitions = 16;
    ComputeStepFigures(report.run, &report.Single(), step);
    const std::vector<RunWarning> records = ThreadRecords(report);
    std::vector<std::string> texts;
    for (const RunWarning& record : records) texts.push_back(record.text);
    EXPECT_EQ(texts, c.warnings) << c.what;
    EXPECT_EQ(ShownWarningLines(records), c.shown ? c.warnings : std::vector<std::string>{})
        << c.what;
  }
}

TEST_F(ThreadReportTest, AStepNamesWhatTheMachineDidToItsThreads) {
  // Every call of both steps measured with its conditions; in the second
  // step, cpu 5 was stopped for five seconds in one call, and its cpuset
  // lost two processors halfway. The single thread saw neither.
  ThreadMeasurement measurement = TwoThreads(1.0);
  for (ThreadStep& step : measurement.steps) {
    for (std::size_t w = 0; w < step.workers.size(); ++w) {
      WorkerSamples& worker = step.workers[w];
      for (const TestKind test : TestsOfRun(RunMode::CpuMix)) {
        const std::size_t k = Index(test);
        worker.cpu_ns[k] = worker.elapsed_ns[k];
        for (std::int32_t r = 0; r < kRepetitions; ++r) {
          CallConditions call;
          call.reference_ns = 100000;
          call.runqueue_wait_ns = 0;
          call.steal_ns = 0;
          call.allowed_cpus = 4;
          const bool touched = step.threads == 2 && w == 1;
          if (touched && r >= kRepetitions / 2) call.allowed_cpus = 2;
          if (touched && test == TestKind::Int32Ops && r == 3) {
            worker.elapsed_ns[k][static_cast<std::size_t>(r)] += 5000000000;
          }
          worker.conditions[k].push_back(call);
        }
      }
    }
  }
  const BenchReport report = MakeThreadsBenchReport(measurement, FixedMachine(), TwoCores(), "2");
  const std::vector<RunWarning> records = ThreadRecords(report);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "warning: with 2 threads, the program was stopped for 5.0 s");
  EXPECT_EQ(records[0].tests, std::vector<TestKind>{TestKind::Int32Ops});
  EXPECT_EQ(records[1].text,
            "warning: with 2 threads, the processors changed during the run: 4 allowed at its "
            "start, 2 at its end");
  for (const RunWarning& record : records) EXPECT_EQ(record.threads, 2);
  // The single thread's own records: no cause.
  for (const RunWarning& record : ReportWarnings(report, {}, 0)) {
    EXPECT_TRUE(record.threads > 1 || record.kind != WarningKind::Cause) << record.text;
  }
}

// The lines of a report's warning records of a run that came to one thread.
std::vector<std::string> OneThreadLines(const BenchReport& report) {
  std::vector<std::string> lines;
  for (const RunWarning& warning : ReportWarnings(report, FrequencySettings{}, 0)) {
    if (warning.cause == WarningCause::OneThread && warning.Shown()) lines.push_back(warning.text);
  }
  return lines;
}

TEST_F(ThreadReportTest, ARequestForEveryCoreThatCameToOneThreadSaysSo) {
  struct Case {
    const char* request;
    const char* topology;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"cores",
       "1 of 15 online processors allowed, 1 physical core in 1 package, no SMT siblings",
       {"warning: --threads cores: only one processor is allowed here (cpus 3); this is a "
        "one-thread run"}},
      {"all",
       "1 of 1 online processor allowed, 1 physical core in 1 package, no SMT siblings",
       {"warning: --threads all: only one processor is allowed here (cpus 3); this is a "
        "one-thread run"}},
      {"cores",
       "2 of 4 online processors allowed, 1 physical core in 1 package, with SMT siblings",
       {"warning: --threads cores: only one thread fits here (2 of 4 online processors allowed, "
        "1 physical core in 1 package, with SMT siblings); this is a one-thread run"}},
      {"cores",
       "11 of 15 online processors allowed; 1 of 11 processors by the CPU quota",
       {"warning: --threads cores: only one thread fits here (11 of 15 online processors "
        "allowed; 1 of 11 processors by the CPU quota); this is a one-thread run"}},
      // A number asked for is what was asked.
      {"1", "1 of 15 online processors allowed, no SMT siblings", {}},
  };
  for (const Case& c : cases) {
    BenchReport report = TwoThreadReport();
    report.steps.resize(1);
    report.threads->request = c.request;
    report.threads->topology = c.topology;
    report.threads->single_cpu = 3;
    EXPECT_EQ(OneThreadLines(report), c.warnings) << c.request << ", " << c.topology;
  }
  // With a step of several threads, the request was met.
  BenchReport met = TwoThreadReport();
  met.threads->request = "cores";
  EXPECT_TRUE(OneThreadLines(met).empty());
}

}  // namespace
}  // namespace quibex::batch
