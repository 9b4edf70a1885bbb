// Protects the width of every text table quibex-bench writes: a run's, a
// multi-thread run's steps and threads, the scaling curve's, a comparison's
// (of one thread, per cycle, and of the multi-core totals), the history's
// and --verify's fit 80 columns whatever the rates, from a slow machine's
// to rates beyond 1e13; with --wide they show their detail, and no cell
// ever runs into the next, so every line holds as many words at every
// scale.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/compare_action.h"
#include "batch/history/history_listing.h"
#include "batch/report/compare.h"
#include "batch/report/report_writers.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"
#include "tests/batch/bench_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class TextWidthTest : public testing::ProgramControlWordTest {};

constexpr int kProcessors = 15;
constexpr std::int32_t kRepetitions = 16;

// Every loop of a test takes loop_ns x (1 + its index), with a little
// noise and one slow block; the reference loop one tenth of that, so that
// the levels per cycle are the same at every scale.
WorkerSamples SamplesOf(RunMode run, double loop_ns, int worker) {
  WorkerSamples samples;
  for (const TestKind test : TestsOfRun(run)) {
    for (std::int32_t r = 0; r < kRepetitions; ++r) {
      const double noise = 1.0 + 0.01 * ((r * 7 + worker) % 5) + (r / 4 == 2 ? 0.2 : 0.0);
      const double elapsed = loop_ns * (1.0 + static_cast<double>(Index(test))) * noise;
      samples.elapsed_ns[Index(test)].push_back(std::llround(elapsed));
      samples.start_ns[Index(test)].push_back(1000000000LL * (r + 1) + worker * 100);
      CallConditions call;
      call.reference_ns = std::llround(elapsed / 10);
      samples.conditions[Index(test)].push_back(call);
    }
  }
  return samples;
}

ThreadMeasurement MeasurementOver(const std::vector<int>& counts, double loop_ns) {
  ThreadMeasurement measurement;
  measurement.run = RunMode::FullRun;
  measurement.passes = IterationCounts;
  for (int cpu = 0; cpu < counts.back(); ++cpu) {
    measurement.workers.push_back(WorkerFacts{cpu, kFpuControlRun, {}});
  }
  for (const int threads : counts) {
    ThreadStep step;
    step.threads = threads;
    step.repetitions = kRepetitions;
    for (int w = 0; w < threads; ++w) {
      step.workers.push_back(SamplesOf(RunMode::FullRun, loop_ns * (1 + 0.02 * w), w));
    }
    measurement.steps.push_back(std::move(step));
  }
  return measurement;
}

Topology FifteenCores() {
  Topology topology;
  topology.cores_known = true;
  topology.physical_cores = kProcessors;
  topology.packages = 1;
  for (int cpu = 0; cpu < kProcessors; ++cpu) {
    topology.online.push_back(cpu);
    topology.allowed.push_back(cpu);
    topology.processors.push_back(ProcessorFacts{
        cpu, 0, {cpu}, {CacheFacts{3, "Unified", "32768K", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}}});
  }
  return topology;
}

MachineInfo WideMachine() {
  MachineInfo machine = TestMachine("AMD EPYC 7B13 64-Core Processor with a Long Name", kProcessors,
                                    "Linux 6.1.0-28-cloud-amd64", "GCC 12.2.0");
  machine.facts_read = true;
  machine.host = "build-runner-with-a-long-name-17.ci.internal.example.org";
  machine.hypervisor = true;
  machine.hypervisor_type = "KVM";
  return machine;
}

BenchReport WithDetails(BenchReport report) {
  report.details.time_utc = "2025-06-01T12:00:00Z";
  report.details.arguments = std::vector<std::string>{
      "--scaling", "--format", "sheet", "--output", "/var/lib/ci/results/quibex/run-1234.txt"};
  report.details.build = BuildFacts{"V3.11-0001", "GCC 12.2.0", "Release", "-O3 -DNDEBUG"};
  return report;
}

BenchReport SingleRun(double loop_ns) {
  return WithDetails(MakeBenchReport(MeasurementOver({1}, loop_ns), WideMachine()));
}

BenchReport ThreadsRun(const std::vector<int>& counts, double loop_ns, const std::string& request) {
  return WithDetails(
      MakeThreadsBenchReport(MeasurementOver(counts, loop_ns), WideMachine(), FifteenCores(), request));
}

std::string Sheet(const BenchReport& report, TableWidth width) {
  WriteSettings settings;
  settings.date_text = BoundedString<8>(" 1.06.25");
  settings.time_text = BoundedString<5>("12:00");
  settings.width = width;
  std::ostringstream out;
  WriteReport(out, report, OutputFormat::Sheet, settings);
  return out.str();
}

std::string Comparison(const BenchReport& a, const BenchReport& b, CompareBasis basis,
                       TableWidth width) {
  const CompareResult compared = CompareReports(a, b, basis);
  EXPECT_TRUE(compared.comparison) << compared.error;
  if (!compared.comparison) return {};
  std::ostringstream out;
  WriteComparison(out, *compared.comparison, a, b, width);
  return out.str();
}

// Both runs' tables, the multi-core totals' after the single thread's, as
// --compare writes them.
std::string ComparedRunsText(const BenchReport& a, const BenchReport& b, TableWidth width) {
  std::ostringstream out;
  std::string error;
  const LoadedReport loaded_a{a, "a.json", std::nullopt, "a.json", ""};
  const LoadedReport loaded_b{b, "b.json", std::nullopt, "b.json", ""};
  const std::optional<ComparedRuns> compared =
      CompareLoaded(loaded_a, loaded_b, CompareBasis::Absolute, error);
  EXPECT_TRUE(compared) << error;
  if (!compared) return {};
  WriteComparedRuns(out, *compared, loaded_a, loaded_b, nullptr, OutputFormat::Sheet, width);
  EXPECT_NE(out.str().find("multi-core: A on "), std::string::npos) << out.str();
  return out.str();
}

std::string Listing(double score, TableWidth width) {
  std::vector<HistoryRun> runs;
  for (std::int64_t id : {123456, 7}) {
    HistoryRun run;
    run.id = id;
    run.facts = {"2025-06-01T12:00:00Z", WideMachine().host.value(), WideMachine().cpu, "full",
                 "scaling", score, "3.1"};
    runs.push_back(run);
  }
  std::ostringstream out;
  WriteHistoryListing(out, runs, width);
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Words(const std::string& line) {
  std::istringstream in(line);
  std::size_t words = 0;
  for (std::string word; in >> word;) ++words;
  return words;
}

// Loops of a slow machine (rates of some ten thousands), of this one, and
// of a machine ten thousand times faster (rates beyond 1e13).
constexpr double kScales[] = {1e9, 1e7, 1e3};

TEST_F(TextWidthTest, EveryTableFitsEightyColumnsAndKeepsItsCellsApart) {
  struct Table {
    const char* what;
    std::function<std::string(double loop_ns, TableWidth width)> text;
  };
  const Table tables[] = {
      {"a run", [](double ns, TableWidth w) { return Sheet(SingleRun(ns), w); }},
      {"15 threads", [](double ns, TableWidth w) { return Sheet(ThreadsRun({1, 15}, ns, "15"), w); }},
      {"the scaling curve",
       [](double ns, TableWidth w) { return Sheet(ThreadsRun({1, 2, 4, 8, 15}, ns, "scaling"), w); }},
      {"a comparison",
       [](double ns, TableWidth w) {
         return Comparison(SingleRun(ns), SingleRun(ns * 0.5), CompareBasis::Absolute, w);
       }},
      {"a comparison per cycle",
       [](double ns, TableWidth w) {
         return Comparison(SingleRun(ns), SingleRun(ns), CompareBasis::PerCycle, w);
       }},
      {"the multi-core totals",
       [](double ns, TableWidth w) {
         return ComparedRunsText(ThreadsRun({1, 15}, ns, "15"), ThreadsRun({1, 15}, ns * 0.5, "15"), w);
       }},
      {"the history", [](double ns, TableWidth w) { return Listing(1.11e15 / ns, w); }},
  };
  for (const Table& table : tables) {
    std::vector<std::vector<std::size_t>> words_by_width(2);
    for (const double scale : kScales) {
      for (const TableWidth width : {TableWidth::Fit80, TableWidth::Wide}) {
        const std::string text = table.text(scale, width);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_FALSE(lines.empty()) << table.what;
        EXPECT_EQ(text.find('\r'), std::string::npos) << table.what;
        std::vector<std::size_t> words;
        for (const std::string& line : lines) {
          if (width == TableWidth::Fit80) {
            EXPECT_LE(ShownCharacters(line), 80u)
                << table.what << " at " << scale << " ns a loop:\n" << line << "\n" << text;
          }
          words.push_back(Words(line));
        }
        // A cell that ran into its neighbour would make one word of two.
        std::vector<std::size_t>& expected = words_by_width[width == TableWidth::Wide ? 1 : 0];
        if (expected.empty()) {
          expected = words;
        } else {
          EXPECT_EQ(words, expected) << table.what << " at " << scale << " ns a loop:\n" << text;
        }
      }
    }
  }
}

TEST_F(TextWidthTest, WideShowsEveryDigitAndTheDetailThatEightyColumnsLeaveOut) {
  const BenchReport report = ThreadsRun({1, 2, 4, 8, 15}, 1e1, "scaling");
  const std::string fitted = Sheet(report, TableWidth::Fit80);
  const std::string wide = Sheet(report, TableWidth::Wide);
  const std::string level = FixedText(*report.Single().tests[0].rate_level, 0);
  ASSERT_GT(level.size(), 14u);
  EXPECT_EQ(fitted.find(level), std::string::npos);
  EXPECT_NE(wide.find(" " + level + " "), std::string::npos) << wide;
  for (const char* detail : {" min ", " max ", "thread min", "thread max", "efficiency by threads  "}) {
    EXPECT_EQ(fitted.find(detail), std::string::npos) << detail;
    EXPECT_NE(wide.find(detail), std::string::npos) << detail;
  }
  // The processors of each count, beside its efficiencies.
  EXPECT_NE(wide.find("\n8                            0-7 "), std::string::npos) << wide;
  EXPECT_NE(fitted.find("\n8          "), std::string::npos) << fitted;
  // Rates too long for 80 columns in G, as the results sheet shows a rate
  // too long for its column in k or M.
  EXPECT_NE(fitted.find(FixedText(*report.Single().tests[0].rate_level / 1e9, 0) + "G"),
            std::string::npos)
      << fitted;
}

TEST_F(TextWidthTest, VerifysTablesFitEightyColumns) {
  ScriptedBenchClock clock({1000000});
  const BenchRun run = RunBench({"--verify"}, clock);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& line : Lines(run.out)) EXPECT_LE(ShownCharacters(line), 80u) << line;
}

}  // namespace
}  // namespace quibex::batch
