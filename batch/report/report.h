// What a measurement comes to: per test the elapsed times of every
// repetition, their median, minimum, maximum and spread, the rates, and the
// composite score from the median times; and the three ways quibex-bench
// prints it (the results sheet with a small table, JSON, CSV). The
// warnings about a measurement are in run_warnings.h.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/measure/call_probe.h"
#include "batch/measure/machine_info.h"
#include "batch/measure/runner.h"
#include "batch/measure/statistics.h"
#include "batch/text/text_table.h"
#include "batch/measure/thread_runner.h"
#include "batch/report/verification_record.h"
#include "core/catalogue.h"
#include "platform/bounded_string.h"
#include "util/results_file.h"

namespace quibex::batch {

// What a test's samples measure: seconds, or, in a view of a test per
// reference cycle, the run's clock around each call (its reference loop's
// time), which a clock that moves between runs does not move.
enum class SampleUnit { Seconds, ReferenceLoops };

struct TestReport {
  TestKind kind = TestKind::Int16Ops;
  SampleUnit unit = SampleUnit::Seconds;
  std::int32_t passes = 0;
  // passes x OpsPerIteration.
  std::int64_t operations = 0;
  // The figures' times, one per recorded repetition: the thread's CPU time
  // where it was measured, else the time that passed.
  std::vector<double> samples_s;
  // The time that passed, one per repetition, where samples_s are CPU time;
  // empty where they are the time that passed themselves.
  std::vector<double> wall_samples_s;
  // The reference loop's CPU time just before each repetition's call, and
  // what the machine did to the call; empty where not measured.
  std::vector<double> reference_s;
  std::vector<CallConditions> conditions;
  // Calls known to be disturbed from the measure these samples were derived
  // from: a view of a test per reference cycle keeps the calls its test
  // left out, which its own samples cannot show.
  std::vector<std::uint8_t> known_disturbed;
  SampleSummary elapsed_s;
  // operations / elapsed: the median rate from the median time, the minimum
  // from the longest, the maximum from the shortest; none for a time not
  // above zero.
  std::optional<double> rate_median;
  std::optional<double> rate_min;
  std::optional<double> rate_max;
  // The blocks of the samples: the fastest level, the speed change and the
  // uncertainty; rate_level is operations / level time, the headline rate.
  LevelSummary level;
  std::optional<double> rate_level;
  // From the reference loops (ComputeCycleFigures): clock_s is the run's
  // clock at each call, the median of the reference loops of every test's
  // calls within kClockWindowRepetitions repetitions of it, so that one
  // short loop's noise does not become the call's; in a view per cycle it
  // stays beside the samples. cycle_samples are each call's time over that
  // clock. normalised holds the level per cycle, the level over the
  // clock's level (SummariseRatioLevels) with its uncertainty, and, from
  // the blocks of cycle_samples, a speed change that is a slowdown beyond
  // what the clock explains; per_cycle is that level in operations per
  // reference cycle, which a clock that moves between runs does not move.
  // clock_hz and clock_change are the run's clock in its fastest block and
  // how far its blocks lay apart, the same for every test of a step.
  std::vector<double> clock_s;
  std::vector<double> cycle_samples;
  std::optional<double> clock_hz;
  std::optional<double> clock_change;
  std::optional<double> per_cycle;
  LevelSummary normalised;
};

// Per sample, 1 where the machine disturbed it: it lost time (LostTime),
// the CPU quota throttled it, or known_disturbed says so. Its block is left
// out of the level.
std::vector<std::uint8_t> DisturbedSamples(const TestReport& test);

// The threads of a multi-thread step together: per test, the total rate's
// figures, its efficiency, and each thread's own figures.
struct ThreadEfficiency {
  // The total level rate over threads x the single-thread level rate; none
  // where either rate is.
  std::optional<double> value;
  // Both level uncertainties together, sqrt(u_total^2 + u_single^2); none
  // where either is.
  std::optional<double> uncertainty;
};

// One thread count's figures. The first step of every report is one thread:
// the run of one thread, or the single thread that a multi-thread run
// measures in the same rounds as its other counts.
struct StepReport {
  int threads = 1;
  // The processor of each thread, in the order they were started; empty
  // for one thread left where the system put it.
  std::vector<int> cpus;
  // Physical cores used, threads on a core that already had one, and the
  // line that says so; the caches the threads share, one line each. For
  // more than one thread only.
  int cores = 0;
  int siblings = 0;
  std::string placement;
  std::vector<std::string> shared_caches;
  std::int32_t repetitions = 0;
  // For more than one thread: the medians over its kernel calls of the
  // part of a call's span in which all threads ran at once (1 when they
  // started and stopped together), and of the part by which their starts
  // lay apart.
  std::optional<double> overlap;
  std::optional<double> start_spread;
  // Per test of the run: the thread's own figures, or for more than one the
  // threads together, as one test each: a sample is the time in which they
  // did one thread's work between them, 1 / (the sum of 1 / each thread's
  // time), so that its rates are the sums of the threads' rates.
  std::vector<TestReport> tests;
  // From the median and level times; none when one of them is not above
  // zero. For more than one thread the multi-core scores.
  std::optional<double> score;
  std::optional<double> score_level;
  // For more than one thread, in test order: against the first step.
  std::vector<ThreadEfficiency> efficiency;
  // [thread][test]: each thread's own figures, for more than one thread;
  // empty in a report read back.
  std::vector<std::vector<TestReport>> per_thread;
};

// What a run of several threads asked for and where it ran.
struct ThreadsReport {
  // What was asked: "scaling", "all", "cores" or a number.
  std::string request;
  // The machine as the placement saw it (TopologyText).
  std::string topology;
  // The processor of the single thread that the steps are divided by.
  int single_cpu = 0;
};

// How a run came about, as a report made now holds it; each none in a
// report that does not say.
struct RunDetails {
  // When the measurement ended: UTC in ISO 8601 ("2025-06-01T12:00:00Z").
  std::optional<std::string> time_utc;
  // The command line after the program's name, as it was given.
  std::optional<std::vector<std::string>> arguments;
  std::optional<BuildFacts> build;
};

// A run: its machine and its steps, every figure of which is computed from
// the steps' samples and passes (ComputeFigures).
struct BenchReport {
  std::string version;
  MachineInfo machine;
  RunDetails details;
  RunMode run = RunMode::FullRun;
  // Never empty in a report made or read; the first is one thread.
  std::vector<StepReport> steps;
  // Set for a run of several threads.
  std::optional<ThreadsReport> threads;
  // Set for a run that checked its kernels first (--verify-first).
  std::optional<VerificationRecord> verification;
  // Every timed loop of the run was seen to count the passes asked for (a
  // run whose loops did not gives no report). False in a report of an
  // earlier build, which did not check: its work is not known to be done.
  bool loops_checked = false;

  const StepReport& Single() const { return steps.front(); }
  StepReport& Single() { return steps.front(); }
  // The steps of more than one thread, ascending.
  std::span<const StepReport> MultiThreadSteps() const {
    return std::span<const StepReport>(steps).subspan(steps.empty() ? 0 : 1);
  }
};

BenchReport MakeBenchReport(const ThreadMeasurement& measurement, const MachineInfo& machine);

// Every figure of every step computed from the samples, the passes and the
// run alone: the tests' summaries, levels and rates, the scores, and the
// efficiencies of the steps of more than one thread against the first.
void ComputeFigures(BenchReport& report);

// The samples of one worker's test into the test: its CPU times (or the
// time that passed where there are none), the time that passed beside, and
// the reference loop's times and the conditions where they were measured.
void FillSamples(const WorkerSamples& worker, TestKind kind, TestReport& test);
// A rerun per second may find the processor's clock elsewhere, which no
// run sees within itself: a test's level uncertainty in seconds is at least
// this (scripts/calibration measures how far the clock moves between runs).
inline constexpr double kRerunClockAllowance = 0.01;
// The repetitions on either side of a call whose reference loops make its
// clock.
inline constexpr std::size_t kClockWindowRepetitions = 2;
// The reference loop's cycles.
inline constexpr double kReferenceCycles =
    static_cast<double>(kReferenceMultiplications * kCyclesPerMultiplication);

// One test's figures from its samples and passes; the figures per cycle are
// the step's (ComputeCycleFigures).
void ComputeTestFigures(TestReport& test);
// The figures per reference cycle of tests measured together (a step's, or
// one thread's): none unless every test has one reference loop time above
// zero per sample, all of the same count.
void ComputeCycleFigures(std::vector<TestReport>& tests);
// One test's figures per cycle against the run's clock at each of its
// calls (none where the clock does not hold one reading per call): after
// ComputeTestFigures, for a test whose figures are computed again with
// some of its calls left out.
void ApplyClock(const std::vector<double>& clock, TestReport& test);
// Why tests measured together have no figures per cycle, in a few words
// ("holds no reference loop times"); empty when they have them.
std::string WhyNoCycleFigures(const std::vector<TestReport>& tests);
// The run's composite score from its tests' median or level times; none
// when a time is not above zero or a test is missing.
std::optional<double> MedianScore(RunMode run, const std::vector<TestReport>& tests);
std::optional<double> LevelScore(RunMode run, const std::vector<TestReport>& tests);

// One step's figures, against single for a step of more than one thread
// (none for the first).
void ComputeStepFigures(RunMode run, const StepReport* single, StepReport& step);
// A total's level rate over threads x the single thread's, with both level
// uncertainties together, sqrt(u_total^2 + u_single^2); each none where
// either figure is.
ThreadEfficiency EfficiencyOf(const TestReport& total, const TestReport& single, int threads);
// The step's multi-core level score against threads x the single thread's.
std::optional<double> ScoreEfficiency(const StepReport& single, const StepReport& step);

// How much a step's machine changed speed: zero when no test changed speed,
// else the median of its tests' changes. The machine's speed is shared by
// all its tests, so a change most of them saw is a doubt about every figure
// of the run; the median keeps one test that a time slice fits alone, or
// misses alone, from speaking for the rest.
double MachineSpeedChange(const StepReport& step);
// The largest change of a step's tests; zero when none changed speed.
double LargestSpeedChange(const StepReport& step);
// How far a rerun of the test may lie, as a comparison weighs it: its level
// uncertainty, and at least the machine's change, since a machine that
// changed speed may land anywhere within it on a rerun, in every test. None
// without an uncertainty.
std::optional<double> ComparedUncertainty(const TestReport& test, const StepReport& step);
// The same per reference cycle: the machine's change beyond what its clock
// explains (the median of its tests', where most of them saw one), and the
// largest of them.
double MachineBeyondClockChange(const StepReport& step);
double LargestBeyondClockChange(const StepReport& step);
std::optional<double> ComparedPerCycleUncertainty(const TestReport& test, const StepReport& step);

// No x87 processor does more than this many of a kernel's operations per
// cycle of its clock: each operation loads two operands and stores its
// result, and no x86 core stores more than two values per cycle. A rate
// beyond it is work that was not done (or a clock that was not measured
// right), never a fast machine.
inline constexpr double kMostOperationsPerCycle = 4.0;

// One line per test of a run just measured whose level per reference cycle,
// a thread's own or the single thread's, lies beyond kMostOperationsPerCycle,
// naming the test and the figure: such a run gives no rate.
std::vector<std::string> ImplausibleRates(const BenchReport& report);

// The results file's 15 lines for the level times, then the table of
// level rate and its uncertainty, median rate, spread and speed change
// (with the minimum and maximum rates when wide), and the levels per
// reference cycle; LF line ends. The date and time texts are
// those of the sheet's header. In 80 columns, rates too long for their
// column are shown in k, M or G.
void WriteSheetReport(std::ostream& out, const BenchReport& report, BoxCharset charset,
                      const BoundedString<8>& date_text, const BoundedString<5>& time_text,
                      TableWidth width);
// One header line and one line per test, then a line for the score.
void WriteCsvReport(std::ostream& out, const BenchReport& report);

inline constexpr std::string_view kCsvHeader =
    "name,label,passes,operations,repetitions,elapsed_median_s,elapsed_min_s,elapsed_max_s,"
    "rate_median,rate_min,rate_max,spread,rate_level,uncertainty,speed_change";
// A test's fields and the score's in the order of kCsvHeader, without a
// line end.
std::string CsvTestFields(const TestReport& test, std::int32_t repetitions);
std::string CsvScoreFields(std::string_view label, const std::optional<double>& score,
                           const std::optional<double>& score_level);

inline constexpr double kSpreadWarningLevel = 0.05;
// The named causes of a slowdown are told from these sizes on: the run
// queue's wait over the time that passed (a processor shared with other
// work), the hypervisor's steal over it, a single stretch that nothing
// explains (the program stopped), the reference clock's change between
// blocks, and a test's change beyond what its clock explains.
inline constexpr double kSharedWarningFraction = 0.05;
inline constexpr double kStealWarningFraction = 0.02;
inline constexpr double kStopWarningSeconds = 0.5;
inline constexpr double kClockWarningChange = 0.05;
inline constexpr double kBeyondClockWarningChange = 0.10;
// A slowdown beyond the clock shorter than this is one blip, not a spell.
inline constexpr double kSpellWarningSeconds = 1.0;
inline constexpr double kShortMeasurementSeconds = 1.0;

// Whether the step's calls carry what the machine did to them (a run of
// this version on Linux; not a report of an earlier one).
bool ConditionsMeasured(const StepReport& step);

}  // namespace quibex::batch
