// Summaries of a measurement and their sheet and CSV forms.
#include "batch/report/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ostream>

#include "batch/text/json.h"
#include "batch/text/message_text.h"
#include "batch/measure/worker_pool.h"
#include "core/rate_text.h"
#include "core/scores.h"

namespace quibex::batch {

namespace {

std::optional<double> RateOf(std::int64_t operations, double elapsed_s) {
  if (!(elapsed_s > 0)) return std::nullopt;
  return static_cast<double>(operations) / elapsed_s;
}

std::array<Ext80, kTestCount> MedianElapsed(const std::vector<TestReport>& tests) {
  std::array<Ext80, kTestCount> elapsed{};
  for (const TestReport& test : tests) {
    elapsed[Index(test.kind)] = static_cast<Ext80>(test.elapsed_s.median);
  }
  return elapsed;
}

std::array<Ext80, kTestCount> LevelElapsed(const std::vector<TestReport>& tests) {
  std::array<Ext80, kTestCount> elapsed{};
  for (const TestReport& test : tests) {
    elapsed[Index(test.kind)] = static_cast<Ext80>(test.level.level);
  }
  return elapsed;
}

}  // namespace

std::string CsvTestFields(const TestReport& test, std::int32_t repetitions) {
  const TestEntry& entry = Catalogue(test.kind);
  return CsvField(entry.name) + "," + CsvField(entry.file_label) + "," +
         std::to_string(test.passes) + "," + std::to_string(test.operations) + "," +
         std::to_string(repetitions) + "," + JsonNumber(test.elapsed_s.median) + "," +
         JsonNumber(test.elapsed_s.min) + "," + JsonNumber(test.elapsed_s.max) + "," +
         CsvNumber(test.rate_median) + "," + CsvNumber(test.rate_min) + "," +
         CsvNumber(test.rate_max) + "," + CsvNumber(test.elapsed_s.spread) + "," +
         CsvNumber(test.rate_level) + "," + CsvNumber(test.level.uncertainty) + "," +
         CsvNumber(test.level.speed_change);
}

std::string CsvScoreFields(std::string_view label, const std::optional<double>& score,
                           const std::optional<double>& score_level) {
  // The scores stand in the median and level rates' columns.
  return "score," + CsvField(label) + ",,,,,,," + CsvNumber(score) + ",,,," +
         CsvNumber(score_level) + ",,";
}


BenchReport MakeBenchReport(const ThreadMeasurement& measurement, const MachineInfo& machine) {
  BenchReport report;
  report.version = QUIBEX_VERSION;
  report.machine = machine;
  report.run = measurement.run;
  StepReport single;
  const ThreadStep* alone = measurement.steps.empty() ? nullptr : &measurement.steps.front();
  single.repetitions = alone != nullptr ? alone->repetitions : 0;
  if (!measurement.workers.empty() && measurement.workers.front().cpu != kAnyProcessor) {
    single.cpus = {measurement.workers.front().cpu};
  }
  for (const TestKind kind : TestsOfRun(measurement.run)) {
    TestReport test;
    test.kind = kind;
    test.passes = measurement.passes[Index(kind)];
    if (alone != nullptr && !alone->workers.empty()) FillSamples(alone->workers.front(), kind, test);
    single.tests.push_back(std::move(test));
  }
  report.steps.push_back(std::move(single));
  ComputeFigures(report);
  return report;
}

void FillSamples(const WorkerSamples& worker, TestKind kind, TestReport& test) {
  const std::size_t k = Index(kind);
  const bool cpu_measured = worker.cpu_ns[k].size() == worker.elapsed_ns[k].size();
  for (std::size_t r = 0; r < worker.elapsed_ns[k].size(); ++r) {
    const double wall_s = static_cast<double>(worker.elapsed_ns[k][r]) / 1e9;
    if (cpu_measured) {
      test.samples_s.push_back(static_cast<double>(worker.cpu_ns[k][r]) / 1e9);
      test.wall_samples_s.push_back(wall_s);
    } else {
      test.samples_s.push_back(wall_s);
    }
  }
  if (worker.conditions[k].size() != test.samples_s.size()) return;
  test.conditions = worker.conditions[k];
  bool referenced = true;
  for (const CallConditions& call : test.conditions) referenced = referenced && call.reference_ns;
  if (!referenced) return;
  for (const CallConditions& call : test.conditions) {
    test.reference_s.push_back(static_cast<double>(*call.reference_ns) / 1e9);
  }
}

std::vector<std::uint8_t> DisturbedSamples(const TestReport& test) {
  std::vector<std::uint8_t> disturbed(test.samples_s.size(), 0);
  for (std::size_t i = 0; i < disturbed.size(); ++i) {
    if (i < test.wall_samples_s.size() &&
        LostTime(static_cast<std::int64_t>(test.wall_samples_s[i] * 1e9),
                 static_cast<std::int64_t>(test.samples_s[i] * 1e9))) {
      disturbed[i] = 1;
    }
    if (i < test.conditions.size() && test.conditions[i].throttled_periods.value_or(0) > 0) {
      disturbed[i] = 1;
    }
    if (i < test.known_disturbed.size() && test.known_disturbed[i] != 0) disturbed[i] = 1;
  }
  return disturbed;
}

void ComputeTestFigures(TestReport& test) {
  test.operations = static_cast<std::int64_t>(test.passes) * OpsPerIteration;
  test.elapsed_s = SummariseSamples(test.samples_s);
  const std::vector<std::uint8_t> disturbed = DisturbedSamples(test);
  test.level = SummariseLevels(test.samples_s, disturbed);
  if (test.unit == SampleUnit::Seconds && test.level.uncertainty) {
    test.level.uncertainty = std::max(*test.level.uncertainty, kRerunClockAllowance);
  }
  if (test.unit == SampleUnit::ReferenceLoops && test.clock_s.size() == test.samples_s.size() &&
      !test.samples_s.empty()) {
    // A level per cycle is the level of the times over the clock's level,
    // as the test's own is.
    std::vector<double> seconds;
    for (std::size_t i = 0; i < test.samples_s.size(); ++i) {
      seconds.push_back(test.samples_s[i] * test.clock_s[i]);
    }
    const RatioLevel ratio = SummariseRatioLevels(seconds, test.clock_s, disturbed);
    test.level.level = ratio.level;
    test.level.uncertainty = ratio.uncertainty;
  }
  test.cycle_samples.clear();
  test.clock_hz.reset();
  test.clock_change.reset();
  test.per_cycle.reset();
  test.normalised = LevelSummary{};
  test.rate_median.reset();
  test.rate_min.reset();
  test.rate_max.reset();
  test.rate_level.reset();
  if (!test.samples_s.empty()) {
    test.rate_median = RateOf(test.operations, test.elapsed_s.median);
    test.rate_min = RateOf(test.operations, test.elapsed_s.max);
    test.rate_max = RateOf(test.operations, test.elapsed_s.min);
    test.rate_level = RateOf(test.operations, test.level.level);
  }
}

std::string WhyNoCycleFigures(const std::vector<TestReport>& tests) {
  if (tests.empty()) return "holds no tests";
  for (const TestReport& test : tests) {
    if (test.reference_s.empty()) return "holds no reference loop times";
  }
  for (const TestReport& test : tests) {
    if (test.reference_s.size() != test.samples_s.size() ||
        test.samples_s.size() != tests.front().samples_s.size()) {
      return "holds reference loop times that do not match its calls";
    }
    if (std::any_of(test.reference_s.begin(), test.reference_s.end(),
                    [](double reference) { return !(reference > 0); })) {
      return "holds reference loop times of zero";
    }
  }
  return {};
}

namespace {

// Per repetition, the run's clock: the median of the reference loops of
// every test within kClockWindowRepetitions repetitions of it. The tests
// take turns within a repetition, so these are the loops timed closest to
// the call; their median is steady where one 0.2 ms loop is not.
std::vector<double> RunClock(const std::vector<TestReport>& tests) {
  const std::size_t repetitions = tests.front().samples_s.size();
  std::vector<double> clock;
  clock.reserve(repetitions);
  std::vector<double> pool;
  for (std::size_t r = 0; r < repetitions; ++r) {
    const std::size_t first = r > kClockWindowRepetitions ? r - kClockWindowRepetitions : 0;
    const std::size_t end = std::min(repetitions, r + kClockWindowRepetitions + 1);
    pool.clear();
    for (const TestReport& test : tests) {
      pool.insert(pool.end(), test.reference_s.begin() + static_cast<std::ptrdiff_t>(first),
                  test.reference_s.begin() + static_cast<std::ptrdiff_t>(end));
    }
    clock.push_back(SummariseSamples(pool).median);
  }
  return clock;
}

// A test's figures per cycle, gone: a report whose cycles cannot be told
// shows none rather than stale ones.
void ClearCycleFigures(TestReport& test) {
  test.clock_s.clear();
  test.cycle_samples.clear();
  test.clock_hz.reset();
  test.clock_change.reset();
  test.per_cycle.reset();
  test.normalised = LevelSummary{};
}

}  // namespace

void ComputeCycleFigures(std::vector<TestReport>& tests) {
  // A view per cycle is already in the clock's time, beside its clock.
  if (std::any_of(tests.begin(), tests.end(),
                  [](const TestReport& test) { return test.unit != SampleUnit::Seconds; })) {
    return;
  }
  for (TestReport& test : tests) ClearCycleFigures(test);
  if (!WhyNoCycleFigures(tests).empty() || tests.front().samples_s.empty()) return;
  const std::vector<double> clock = RunClock(tests);
  for (TestReport& test : tests) ApplyClock(clock, test);
}

void ApplyClock(const std::vector<double>& clock, TestReport& test) {
  ClearCycleFigures(test);
  if (clock.size() != test.samples_s.size() || clock.empty()) return;
  const LevelSummary clock_levels = SummariseLevels(clock);
  for (std::size_t i = 0; i < test.samples_s.size(); ++i) {
    test.cycle_samples.push_back(test.samples_s[i] / clock[i]);
  }
  test.clock_s = clock;
  const std::vector<std::uint8_t> disturbed = DisturbedSamples(test);
  test.normalised = SummariseLevels(test.cycle_samples, disturbed);
  const RatioLevel ratio = SummariseRatioLevels(test.samples_s, clock, disturbed);
  test.normalised.level = ratio.level;
  test.normalised.uncertainty = ratio.uncertainty;
  if (clock_levels.level > 0) {
    test.clock_hz = kReferenceCycles / clock_levels.level;
    test.clock_change = clock_levels.speed_change;
  }
  if (test.normalised.level > 0) {
    test.per_cycle =
        static_cast<double>(test.operations) / (test.normalised.level * kReferenceCycles);
  }
}

std::optional<double> MedianScore(RunMode run, const std::vector<TestReport>& tests) {
  // The score divides by every time; the x87 unit traps a zero one.
  if (tests.size() != TestsOfRun(run).size()) return std::nullopt;
  for (const TestReport& test : tests) {
    if (!(test.elapsed_s.median > 0)) return std::nullopt;
  }
  return static_cast<double>(ScoreOf(run, MedianElapsed(tests)));
}

std::optional<double> LevelScore(RunMode run, const std::vector<TestReport>& tests) {
  if (tests.size() != TestsOfRun(run).size()) return std::nullopt;
  for (const TestReport& test : tests) {
    if (!(test.level.level > 0)) return std::nullopt;
  }
  return static_cast<double>(ScoreOf(run, LevelElapsed(tests)));
}

void ComputeStepFigures(RunMode run, const StepReport* single, StepReport& step) {
  for (TestReport& test : step.tests) ComputeTestFigures(test);
  ComputeCycleFigures(step.tests);
  for (std::vector<TestReport>& thread : step.per_thread) {
    for (TestReport& test : thread) ComputeTestFigures(test);
    ComputeCycleFigures(thread);
  }
  step.score = MedianScore(run, step.tests);
  step.score_level = LevelScore(run, step.tests);
  step.efficiency.clear();
  if (single == nullptr) return;
  step.efficiency.assign(step.tests.size(), ThreadEfficiency{});
  for (std::size_t i = 0; i < step.tests.size() && i < single->tests.size(); ++i) {
    step.efficiency[i] = EfficiencyOf(step.tests[i], single->tests[i], step.threads);
  }
}

void ComputeFigures(BenchReport& report) {
  for (std::size_t s = 0; s < report.steps.size(); ++s) {
    ComputeStepFigures(report.run, s == 0 ? nullptr : &report.steps.front(), report.steps[s]);
  }
}

ThreadEfficiency EfficiencyOf(const TestReport& total, const TestReport& single, int threads) {
  ThreadEfficiency efficiency;
  if (total.rate_level && single.rate_level && *single.rate_level > 0) {
    efficiency.value = *total.rate_level / (threads * *single.rate_level);
  }
  if (total.level.uncertainty && single.level.uncertainty) {
    efficiency.uncertainty = std::hypot(*total.level.uncertainty, *single.level.uncertainty);
  }
  return efficiency;
}

std::optional<double> ScoreEfficiency(const StepReport& single, const StepReport& step) {
  if (!step.score_level || !single.score_level || !(*single.score_level > 0)) return std::nullopt;
  return *step.score_level / (step.threads * *single.score_level);
}

double MachineSpeedChange(const StepReport& step) {
  std::vector<double> changes;
  bool changed = false;
  for (const TestReport& test : step.tests) {
    changes.push_back(test.level.speed_change);
    changed = changed || SpeedChanged(test.level);
  }
  if (!changed) return 0;
  return SummariseSamples(changes).median;
}

double LargestSpeedChange(const StepReport& step) {
  double change = 0;
  for (const TestReport& test : step.tests) {
    if (SpeedChanged(test.level)) change = std::max(change, test.level.speed_change);
  }
  return change;
}

std::optional<double> ComparedUncertainty(const TestReport& test, const StepReport& step) {
  if (!test.level.uncertainty) return std::nullopt;
  return std::max(*test.level.uncertainty, MachineSpeedChange(step));
}

double MachineBeyondClockChange(const StepReport& step) {
  std::vector<double> changes;
  bool changed = false;
  for (const TestReport& test : step.tests) {
    changes.push_back(test.normalised.speed_change);
    changed = changed || SpeedChanged(test.normalised);
  }
  if (!changed) return 0;
  return SummariseSamples(changes).median;
}

double LargestBeyondClockChange(const StepReport& step) {
  double change = 0;
  for (const TestReport& test : step.tests) {
    if (SpeedChanged(test.normalised)) change = std::max(change, test.normalised.speed_change);
  }
  return change;
}

std::optional<double> ComparedPerCycleUncertainty(const TestReport& test, const StepReport& step) {
  if (!test.normalised.uncertainty) return std::nullopt;
  return std::max(*test.normalised.uncertainty, MachineBeyondClockChange(step));
}

namespace {

// The sheet's lines with LF ends: a results file ends its lines in CR LF,
// the text of quibex-bench in LF, as every tool that reads text expects.
std::string WithLineFeeds(std::string sheet) {
  std::string text;
  text.reserve(sheet.size());
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    if (sheet[i] == '\r' && i + 1 < sheet.size() && sheet[i + 1] == '\n') continue;
    text += sheet[i];
  }
  return text;
}

// Where a table's rate, score or percentage stands: in full, or fitted to
// its column's characters.
std::string RateCell(const std::optional<double>& value, int decimals, TableWidth width,
                     std::size_t characters) {
  if (width == TableWidth::Wide) return OptionalFixed(value, decimals);
  return FittedNumber(value, decimals, characters);
}

// The tests' figures of one column, in one unit: in full when wide, else
// every one with the scale that fits them all.
class RateColumn {
 public:
  RateColumn(const std::vector<TestReport>& tests, std::optional<double> (*figure)(const TestReport&),
             int decimals, TableWidth width, std::size_t characters)
      : figure_(figure), wide_(width == TableWidth::Wide) {
    std::vector<std::optional<double>> values;
    for (const TestReport& test : tests) values.push_back(figure(test));
    scale_ = wide_ ? ColumnScale{decimals, 1, ""} : FittedColumnScale(values, decimals, characters);
  }
  std::string Cell(const TestReport& test) const { return ScaledNumber(figure_(test), scale_); }

 private:
  std::optional<double> (*figure_)(const TestReport&);
  bool wide_;
  ColumnScale scale_;
};

// A column that says in every row what another says repeats it: in 80
// columns it is left to --wide.
bool Repeats(const std::vector<TestReport>& tests, std::string (*column)(const TestReport&),
             std::string (*other)(const TestReport&)) {
  return std::all_of(tests.begin(), tests.end(),
                     [&](const TestReport& test) { return column(test) == other(test); });
}

std::string LevelUncertaintyCell(const TestReport& test) {
  return Percent(test.level.uncertainty, 1);
}
std::string SpeedChangeCell(const TestReport& test) { return Percent(test.level.speed_change, 1); }
std::string CycleUncertaintyCell(const TestReport& test) {
  return Percent(test.normalised.uncertainty, 1);
}
std::string BeyondClockCell(const TestReport& test) {
  return Percent(test.normalised.speed_change, 1);
}

}  // namespace

void WriteSheetReport(std::ostream& out, const BenchReport& report, BoxCharset charset,
                      const BoundedString<8>& date_text, const BoundedString<5>& time_text,
                      TableWidth width) {
  BenchStateRecord state;
  state.RunMode = report.run;
  state.DateText = date_text;
  state.TimeText = time_text;
  const StepReport& single = report.Single();
  state.Elapsed = LevelElapsed(single.tests);
  for (const TestReport& test : single.tests) {
    state.RateText[Index(test.kind)] = RateTextOf(test.passes, state.Elapsed[Index(test.kind)]);
  }
  state.ScoreText = ScoreTextOf(report.run, state.Elapsed);
  out << WithLineFeeds(FormatResultsSheet(state, charset, SheetFrame::Closed));

  out << "\n";
  // A run on several threads names its score single-core, beside the
  // multi-core ones, and widens the column to the tables after it.
  const std::string score_label =
      std::string(RunLabel(report.run)) + (report.threads ? " single-core score" : " score");
  const std::size_t name_width = report.threads ? 26 : 22;
  const bool wide = width == TableWidth::Wide;
  // In 80 columns the rates take 10 characters and leave out the minimum
  // and maximum, which --wide adds with every digit.
  const std::size_t rate_width = wide ? 14 : 11;
  const std::size_t rate_characters = rate_width - 1;
  const std::size_t uncertainty_width = wide ? 8 : 7;
  const std::size_t percent_width = wide ? 9 : 8;
  // A column that repeats another in every row says nothing in 80 columns.
  const bool change_shown =
      wide || !Repeats(single.tests, SpeedChangeCell, LevelUncertaintyCell);
  const RateColumn level_column(
      single.tests, [](const TestReport& test) { return test.rate_level; }, 0, width,
      rate_characters);
  const RateColumn median_column(
      single.tests, [](const TestReport& test) { return test.rate_median; }, 0, width,
      rate_characters);
  out << PaddedRight("ops/s over " + CountText(single.repetitions, "repetition", "repetitions"),
                     name_width)
      << PaddedLeft("level", rate_width) << PaddedLeft("+/-", uncertainty_width)
      << PaddedLeft("median", rate_width);
  if (wide) out << PaddedLeft("min", rate_width) << PaddedLeft("max", rate_width);
  out << PaddedLeft("spread", percent_width);
  if (change_shown) out << PaddedLeft("change", percent_width);
  out << "\n";
  for (const TestReport& test : single.tests) {
    out << PaddedRight(std::string(Catalogue(test.kind).name), name_width)
        << PaddedLeft(level_column.Cell(test), rate_width)
        << PaddedLeft(LevelUncertaintyCell(test), uncertainty_width)
        << PaddedLeft(median_column.Cell(test), rate_width);
    if (wide) {
      out << PaddedLeft(OptionalFixed(test.rate_min, 0), rate_width)
          << PaddedLeft(OptionalFixed(test.rate_max, 0), rate_width);
    }
    out << PaddedLeft(Percent(test.elapsed_s.spread, 2), percent_width);
    if (change_shown) out << PaddedLeft(SpeedChangeCell(test), percent_width);
    out << "\n";
  }
  out << PaddedRight(score_label, name_width)
      << PaddedLeft(RateCell(single.score_level, 2, width, rate_characters), rate_width)
      << PaddedLeft("", uncertainty_width)
      << PaddedLeft(RateCell(single.score, 2, width, rate_characters), rate_width) << "\n";
  // Where the reference loop ran: the levels with the clock taken out,
  // which repeat where the rates follow a clock that moves.
  const bool clocked = std::all_of(single.tests.begin(), single.tests.end(),
                                   [](const TestReport& test) { return test.clock_hz.has_value(); });
  if (!clocked || single.tests.empty()) return;
  const bool beyond_shown =
      wide || !Repeats(single.tests, BeyondClockCell, CycleUncertaintyCell);
  const RateColumn cycle_column(
      single.tests, [](const TestReport& test) { return test.per_cycle; }, 5, width,
      rate_characters);
  const RateColumn clock_column(
      single.tests,
      [](const TestReport& test) { return std::optional<double>(*test.clock_hz / 1e9); }, 3,
      width, rate_characters);
  out << "\n"
      << PaddedRight("per reference cycle", name_width) << PaddedLeft("ops/cycle", rate_width)
      << PaddedLeft("+/-", uncertainty_width) << PaddedLeft("clock GHz", rate_width)
      << PaddedLeft("moved", percent_width);
  if (beyond_shown) out << PaddedLeft("beyond", percent_width);
  out << "\n";
  for (const TestReport& test : single.tests) {
    out << PaddedRight(std::string(Catalogue(test.kind).name), name_width)
        << PaddedLeft(cycle_column.Cell(test), rate_width)
        << PaddedLeft(CycleUncertaintyCell(test), uncertainty_width)
        << PaddedLeft(clock_column.Cell(test), rate_width)
        << PaddedLeft(Percent(test.clock_change, 1), percent_width);
    if (beyond_shown) out << PaddedLeft(BeyondClockCell(test), percent_width);
    out << "\n";
  }
}

void WriteCsvReport(std::ostream& out, const BenchReport& report) {
  const StepReport& single = report.Single();
  out << kCsvHeader << "\n";
  for (const TestReport& test : single.tests) {
    out << CsvTestFields(test, single.repetitions) << "\n";
  }
  out << CsvScoreFields(RunLabel(report.run), single.score, single.score_level) << "\n";
}

bool ConditionsMeasured(const StepReport& step) {
  const std::vector<TestReport>& tests =
      step.per_thread.empty() ? step.tests : step.per_thread.front();
  return std::any_of(tests.begin(), tests.end(),
                     [](const TestReport& test) { return !test.conditions.empty(); });
}

std::vector<std::string> ImplausibleRates(const BenchReport& report) {
  std::vector<std::string> lines;
  if (report.steps.empty()) return lines;
  const StepReport& single = report.Single();
  for (std::size_t t = 0; t < single.tests.size(); ++t) {
    // The single thread's figure, then each thread's own: a total of
    // several threads may rightly exceed what one core does.
    std::optional<double> highest = single.tests[t].per_cycle;
    for (const StepReport& step : report.steps) {
      for (const std::vector<TestReport>& thread : step.per_thread) {
        if (t >= thread.size() || !thread[t].per_cycle) continue;
        highest = std::max(highest.value_or(0.0), *thread[t].per_cycle);
      }
    }
    if (!highest || *highest <= kMostOperationsPerCycle) continue;
    lines.push_back(std::string(Catalogue(single.tests[t].kind).name) + ": " +
                    FixedText(*highest, 2) + " operations per reference cycle, beyond the " +
                    FixedText(kMostOperationsPerCycle, 0) +
                    " any x87 processor can do: work was not done; no rate");
  }
  return lines;
}

}  // namespace quibex::batch
