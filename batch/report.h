// What a measurement comes to: per test the elapsed times of every
// repetition, their median, minimum, maximum and spread, the rates, and the
// composite score from the median times; and the three ways quibex-bench
// prints it (the results sheet with a small table, JSON, CSV) and the
// warnings about a noisy measurement.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/machine_info.h"
#include "batch/runner.h"
#include "batch/statistics.h"
#include "core/catalogue.h"
#include "platform/bounded_string.h"
#include "util/results_file.h"

namespace quibex::batch {

struct TestReport {
  TestKind kind = TestKind::Int16Ops;
  std::int32_t passes = 0;
  // passes x OpsPerIteration.
  std::int64_t operations = 0;
  std::vector<double> samples_s;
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
};

struct BenchReport {
  std::string version;
  MachineInfo machine;
  RunMode run = RunMode::FullRun;
  std::int32_t repetitions = 0;
  // The run's tests in TestKind order.
  std::vector<TestReport> tests;
  // From the median elapsed times; none when one of them is not above zero.
  std::optional<double> score;
  // From the level times, the headline score; likewise.
  std::optional<double> score_level;
};

BenchReport MakeBenchReport(const Measurement& measurement, const MachineInfo& machine);

// The test figures and the scores computed from the samples, the passes and
// the run alone, as MakeBenchReport computes them: what a report read back
// must agree with.
void ComputeFigures(BenchReport& report);

// True when a test of the report changed speed between its blocks.
bool SpeedChangedDuringRun(const BenchReport& report);

// The results file's 15 lines for the level times, then the table of level
// rate and its uncertainty, median, minimum and maximum rate, spread and
// speed change; CR LF line ends, as in the results file. The date and time texts are those of the
// sheet's header.
void WriteSheetReport(std::ostream& out, const BenchReport& report, BoxCharset charset,
                      const BoundedString<8>& date_text, const BoundedString<5>& time_text);
// One header line and one line per test, then a line for the score.
void WriteCsvReport(std::ostream& out, const BenchReport& report);

inline constexpr double kSpreadWarningLevel = 0.05;
inline constexpr double kShortMeasurementSeconds = 1.0;

// Each warning one line without the program's name or a line end: a change
// of speed between the blocks (one line for all tests, the largest change
// named), else a spread of 5 percent or more; a governor other than
// "performance", a boost that is on, and kernels timed for less than a
// second in total. cpu is the processor the settings were read for.
std::vector<std::string> MeasurementWarnings(const BenchReport& report,
                                             const FrequencySettings& settings, int cpu);

// A number of seconds or a rate with the given decimals, for text output.
std::string FixedText(double value, int decimals);

}  // namespace quibex::batch
