// Protects --compare: the level rates, their uncertainties and the ratio
// B/A; a difference is significant only beyond both uncertainties and with
// the U test over the samples agreeing; a machine that changed speed makes
// a difference within its change one that cannot be told; the score ratio,
// the note on few samples, and the refusal of reports that do not match.
// Files of schema 1 from before the level was reported are compared too,
// and every report stored as a fixture compares as it did when written.
// Two multi-thread runs name their placements, as text from a file: escaped
// and cut.
#include "batch/report/compare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "batch/report/report_json_write.h"
#include "batch/report/thread_report.h"
#include "platform/fpu.h"
#include "tests/batch/bench_support.h"
#include "tests/batch/golden_support.h"
#include "tests/batch/schema_support.h"
#include "tests/kernels/control_word_support.h"

namespace quibex::batch {
namespace {

class CompareTest : public testing::ProgramControlWordTest {};

// The table in full, every verdict in its row.
std::string ComparisonText(const ReportComparison& comparison, const BenchReport& a,
                           const BenchReport& b, TableWidth width = TableWidth::Wide) {
  std::ostringstream out;
  WriteComparison(out, comparison, a, b, width);
  return out.str();
}

// A CPU-Mix run of 40 repetitions (ten blocks of four) whose every test
// takes base_ns x the factor of its block x the noise of its place in the
// block.
BenchReport RunOf(std::int64_t base_ns, const std::array<double, 10>& block_factor,
                  const std::array<double, 4>& noise = {1.0, 1.004, 0.997, 1.002}) {
  SingleThreadSamples measurement;
  measurement.run = RunMode::CpuMix;
  measurement.passes = IterationCounts;
  measurement.repetitions = 40;
  for (const TestKind kind : TestsOfRun(RunMode::CpuMix)) {
    for (int r = 0; r < 40; ++r) {
      measurement.elapsed_ns[Index(kind)].push_back(static_cast<std::int64_t>(
          static_cast<double>(base_ns) * block_factor[r / 4] * noise[r % 4]));
    }
  }
  return MakeBenchReport(MeasurementOf(measurement), TestMachine("CPU", 1, "Linux", "GCC"));
}

constexpr std::array<double, 10> kSteady = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Blocks that wander by up to two percent: an uncertainty of about three.
constexpr std::array<double, 10> kWandering = {1, 1.01, 1.02,  0.995, 1.015,
                                               1, 1.02, 1.005, 1.01,  1.02};
// Half the run at a level 30 percent slower.
constexpr std::array<double, 10> kChanging = {1, 1, 1.3, 1.3, 1.3, 1, 1, 1.3, 1.3, 1};

TEST_F(CompareTest, VerdictsWeighTheDifferenceAgainstBothUncertainties) {
  struct Case {
    const char* what;
    BenchReport a;
    BenchReport b;
    Verdict verdict;
    std::string text;  // the verdict's column
  };
  const Case cases[] = {
      {"the same", RunOf(10000000, kSteady), RunOf(10000000, kSteady), Verdict::NotSignificant,
       "not significant (p = 1.0000)"},
      {"ten percent faster", RunOf(10000000, kSteady), RunOf(9090909, kSteady),
       Verdict::Significant, "significant (p = 0.0000)"},
      // The U test alone finds two percent; the blocks say a rerun moves
      // about as far.
      {"within the uncertainties", RunOf(10000000, kWandering), RunOf(9800000, kWandering),
       Verdict::NotSignificant, "not significant (p = 0.0000)"},
      {"a machine that changed speed", RunOf(10000000, kChanging), RunOf(9900000, kSteady),
       Verdict::CannotTell, "cannot tell: A's machine changed speed by 30.0%"},
      {"beyond even the change of speed", RunOf(10000000, kSteady), RunOf(20000000, kChanging),
       Verdict::Significant, "significant (p = 0.0000)"},
  };
  for (const Case& c : cases) {
    const CompareResult compared = CompareReports(c.a, c.b);
    ASSERT_TRUE(compared.comparison) << c.what << ": " << compared.error;
    for (const TestComparison& row : compared.comparison->tests) {
      EXPECT_EQ(row.verdict, c.verdict) << c.what << ", " << Catalogue(row.kind).name;
    }
    const std::string table = ComparisonText(*compared.comparison, c.a, c.b);
    EXPECT_NE(table.find(c.text + "\n"), std::string::npos) << c.what << ":\n" << table;
  }
}

// In 80 columns the levels of A and B keep one unit: where one needs k,
// every test's does, so that the two columns read side by side.
TEST_F(CompareTest, TheLevelsOfBothSidesKeepOneUnit) {
  struct Case {
    std::int64_t base_ns;
    std::size_t cells_in_thousands;
  };
  // 1 ms: Int16Ops runs 1.8e10 operations a second, 11 digits.
  const Case cases[] = {{1000000, 6}, {100000000, 0}};
  for (const Case& c : cases) {
    const BenchReport a = RunOf(c.base_ns, kSteady);
    const CompareResult result = CompareReports(a, a, CompareBasis::Absolute);
    ASSERT_TRUE(result.comparison);
    std::istringstream lines(ComparisonText(*result.comparison, a, a, TableWidth::Fit80));
    std::size_t in_thousands = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("Int") && !line.starts_with("String")) continue;
      std::istringstream cells(line);
      std::string name, level_a, uncertainty_a, level_b;
      cells >> name >> level_a >> uncertainty_a >> level_b;
      in_thousands += (level_a.ends_with('k') ? 1 : 0) + (level_b.ends_with('k') ? 1 : 0);
    }
    EXPECT_EQ(in_thousands, c.cells_in_thousands) << c.base_ns;
  }
}

TEST_F(CompareTest, TooFewRepetitionsForAnUncertaintyCannotTell) {
  SingleThreadSamples one;
  one.run = RunMode::CpuMix;
  one.passes = IterationCounts;
  one.repetitions = 1;
  for (const TestKind kind : TestsOfRun(RunMode::CpuMix)) one.elapsed_ns[Index(kind)] = {1000000};
  const BenchReport a = MakeBenchReport(MeasurementOf(one), MachineInfo{});
  const CompareResult compared = CompareReports(a, a);
  ASSERT_TRUE(compared.comparison);
  EXPECT_EQ(compared.comparison->tests[0].verdict, Verdict::CannotTell);
  EXPECT_NE(ComparisonText(*compared.comparison, a, a)
                .find("1.0000  cannot tell: too few repetitions for an uncertainty\n"),
            std::string::npos);
}

TEST(CompareFixtureTest, TwoCpuMixFilesOfSchemaOneWithoutLevels) {
  // B's 16-bit samples are all about ten percent shorter than A's; the
  // other two tests draw from the same spread of three to four percent in
  // both, which on samples this few is a change of speed: every test of
  // both runs is then compared with at least the median change, 3.4%.
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport b = ReadFixture("cpu_b.json");
  const CompareResult compared = CompareReports(a, b);
  ASSERT_TRUE(compared.comparison) << compared.error;
  const ReportComparison& comparison = *compared.comparison;
  ASSERT_EQ(comparison.tests.size(), 3u);
  EXPECT_NEAR(*comparison.tests[0].ratio, 0.0328 / 0.0298, 1e-12);  // the fastest samples
  EXPECT_FALSE(comparison.few_samples_a);                           // 9 samples
  EXPECT_FALSE(comparison.few_samples_b);                           // 11 samples
  // Files of that schema hold no reference loop, so per second, and the
  // comparison says why.
  EXPECT_EQ(ComparisonText(comparison, a, b),
            "compared per second: A holds no reference loop times\n"
            "test               A ops/s    +/-       B ops/s    +/-      B/A  difference (beyond "
            "both +/- and U test at 5%)\n"
            "Int16Ops         557190244   3.4%     613283221   3.4%   1.1007  significant (p = "
            "0.0002)\n"
            "Int32Ops         518147797   3.4%     518147797   3.4%   1.0000  cannot tell: both "
            "machines changed speed, by up to 3.8%\n"
            "StringOps         52266667   5.1%      52266667   5.1%   1.0000  cannot tell: both "
            "machines changed speed, by up to 3.8%\n"
            "CPU-Mix          411438.13            425461.37          1.0341  score ratio\n");
}

// Reports that earlier builds wrote, of schema 1 and 2 (one thread, two
// threads, a scaling curve), beside the comparisons those builds printed of
// them. They are records, never regenerated: a reading that recomputes the
// figures as those builds did prints the same text, byte for byte, in the
// full width those builds wrote.
TEST(CompareFixtureTest, StoredReportsCompareAsTheyDidWhenTheyWereWritten) {
  struct Case {
    std::string a;
    std::string b;
  };
  const Case cases[] = {
      {"cpu_a", "cpu_b"},
      {"cpu_b", "schema2_cpu_a"},
      {"fpu_c", "fpu_c"},
      {"schema2_cpu_a", "schema2_cpu_b"},
      {"schema2_cpu_a", "schema2_cpu_threads2"},
      {"schema2_cpu_scaling", "schema2_cpu_a"},
      {"schema2_cpu_threads2", "schema2_cpu_scaling"},
  };
  for (const Case& c : cases) {
    ScriptedBenchClock clock({1000000});
    const BenchRun run =
        RunBench({"--compare", Fixture(c.a + ".json"), Fixture(c.b + ".json"), "--wide"}, clock);
    EXPECT_EQ(run.exit_code, 0) << c.a << " " << c.b << ": " << run.err;
    EXPECT_EQ(run.out, ReadFileText(Fixture("compare/" + c.a + "-" + c.b + ".txt")))
        << c.a << " " << c.b;
  }
}

// A report that an earlier build wrote on a machine whose processor is
// named in Latin-1, the bytes as they came, which no JSON reader took: it is
// read with them as \xHH, as a report holds them now.
TEST(CompareFixtureTest, AnEarlierReportWithALatin1ProcessorNameCompares) {
  const BenchReport latin1 = ReadFixture("schema2_cpu_latin1.json");
  EXPECT_EQ(latin1.machine.cpu, "Intel\\xae Xeon\\xae Processor");
  const BenchReport a = ReadFixture("schema2_cpu_a.json");
  const CompareResult compared = CompareReports(latin1, a);
  EXPECT_TRUE(compared.comparison) << compared.error;
}

TEST(CompareFixtureTest, FewSamplesOnEitherSideAreNoted) {
  const BenchReport c = ReadFixture("fpu_c.json");  // 5 samples per test
  const CompareResult compared = CompareReports(c, c);
  ASSERT_TRUE(compared.comparison) << compared.error;
  EXPECT_TRUE(compared.comparison->few_samples_a);
  const std::string table = ComparisonText(*compared.comparison, c, c);
  EXPECT_NE(table.find("note: A and B have fewer than 9 samples per test; the U test then rarely "
                       "finds a difference\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("   1.0000  score ratio\n"), std::string::npos) << table;
}

TEST(CompareFixtureTest, ReportsThatDoNotMatchAreRefused) {
  const BenchReport a = ReadFixture("cpu_a.json");
  const BenchReport c = ReadFixture("fpu_c.json");
  const CompareResult runs = CompareReports(a, c);
  EXPECT_FALSE(runs.comparison);
  EXPECT_EQ(runs.error, "the runs do not match: A is CPU-Mix, B is FPU-Mix");

  BenchReport other_passes = a;
  ASSERT_EQ(other_passes.Single().tests.size(), 3u);
  other_passes.Single().tests[1].passes = 1000;
  const CompareResult passes = CompareReports(a, other_passes);
  EXPECT_FALSE(passes.comparison);
  EXPECT_EQ(passes.error, "Int32Ops: the pass counts differ, so the work differs");
}

// A CPU-Mix report of one and two threads on cpus 0 and 1, two cores, whose
// largest step claims the placement given.
BenchReport TwoThreadRunOf(std::int64_t base_ns, const std::string& placement) {
  constexpr std::int32_t kRepetitions = 40;
  ThreadMeasurement measurement;
  measurement.run = RunMode::CpuMix;
  measurement.passes = IterationCounts;
  measurement.workers = {WorkerFacts{0, kFpuControlRun, {}}, WorkerFacts{1, kFpuControlRun, {}}};
  for (const int threads : {1, 2}) {
    ThreadStep step;
    step.threads = threads;
    step.repetitions = kRepetitions;
    step.workers.resize(static_cast<std::size_t>(threads));
    for (WorkerSamples& worker : step.workers) {
      for (const TestKind test : TestsOfRun(RunMode::CpuMix)) {
        for (std::int32_t r = 0; r < kRepetitions; ++r) {
          worker.elapsed_ns[Index(test)].push_back(base_ns + r % 4 * (base_ns / 500));
          worker.start_ns[Index(test)].push_back(1000000000LL * (r + 1));
        }
      }
    }
    measurement.steps.push_back(std::move(step));
  }
  Topology topology;
  topology.online = {0, 1};
  topology.allowed = {0, 1};
  topology.cores_known = true;
  topology.physical_cores = 2;
  topology.packages = 1;
  topology.processors = {ProcessorFacts{0, 0, {0}, {}}, ProcessorFacts{1, 0, {1}, {}}};
  BenchReport report =
      MakeThreadsBenchReport(measurement, TestMachine("CPU", 2, "Linux", "GCC"), topology, "2");
  report.steps.back().placement = placement;
  return report;
}

void WriteReportFile(const std::string& path, const BenchReport& report) {
  std::ostringstream json;
  WriteJsonReport(json, report);
  CheckAgainstSchemaAtExit({path, json.str()}, JsonDocument::Run);
  std::ofstream file(path, std::ios::binary);
  file << json.str();
}

TEST(CompareThreadsTest, ThePlacementsFromTheFilesAreEscapedAndCut) {
  const std::string flood(100000, 'x');
  struct Case {
    const char* what;
    std::string placement;
    std::string shown;
  };
  const Case cases[] = {
      {"a placement as a run writes it", "2 threads, one per physical core, on cpus 0-1",
       "2 threads, one per physical core, on cpus 0-1"},
      {"colour, a window title and a bell", "\x1b[31mred\x1b]0;pwned\x07",
       "\\x1b[31mred\\x1b]0;pwned\\x07"},
      {"a flood", flood, flood.substr(0, 1024) + "..."},
  };
  for (const Case& c : cases) {
    TemporaryDirectory directory;
    const std::string a = directory.Path() + "/a.json";
    const std::string b = directory.Path() + "/b.json";
    WriteReportFile(a, TwoThreadRunOf(10000000, c.placement));
    WriteReportFile(b, TwoThreadRunOf(11000000, "2 threads, one per physical core, on cpus 0-1"));
    ScriptedBenchClock clock({1000000});
    // In full on its line with --wide; in 80 columns over lines of their own.
    const BenchRun run = RunBench({"--compare", a, b, "--wide"}, clock);
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find("\nmulti-core: A on " + c.shown + "\n"), std::string::npos) << c.what;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos) << c.what;
    const BenchRun fitted = RunBench({"--compare", a, b}, clock);
    EXPECT_EQ(fitted.out.find_first_of("\x1b\x07"), std::string::npos) << c.what;
    std::istringstream lines(fitted.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << c.what;
  }
}

}  // namespace
}  // namespace quibex::batch
