// Summaries of a measurement and their sheet and CSV forms.
#include "batch/report.h"

#include <array>
#include <charconv>
#include <cmath>
#include <ostream>

#include "batch/json.h"
#include "core/rate_text.h"
#include "core/scores.h"

namespace quibex::batch {

namespace {

std::optional<double> RateOf(std::int64_t operations, double elapsed_s) {
  if (!(elapsed_s > 0)) return std::nullopt;
  return static_cast<double>(operations) / elapsed_s;
}

std::array<Ext80, kTestCount> MedianElapsed(const BenchReport& report) {
  std::array<Ext80, kTestCount> elapsed{};
  for (const TestReport& test : report.tests) {
    elapsed[Index(test.kind)] = static_cast<Ext80>(test.elapsed_s.median);
  }
  return elapsed;
}

std::string PaddedLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string PaddedRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string OptionalFixed(const std::optional<double>& value, int decimals) {
  return value ? FixedText(*value, decimals) : std::string("n/a");
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field.push_back('"');
    field.push_back(c);
  }
  field.push_back('"');
  return field;
}

std::string CsvNumber(const std::optional<double>& value) {
  return value ? JsonNumber(*value) : std::string();
}

}  // namespace

std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "n/a";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "n/a";
  return std::string(buffer, end);
}

BenchReport MakeBenchReport(const Measurement& measurement, const MachineInfo& machine) {
  BenchReport report;
  report.version = QUIBEX_VERSION;
  report.machine = machine;
  report.run = measurement.run;
  report.repetitions = measurement.repetitions;
  for (const TestKind kind : TestsOfRun(measurement.run)) {
    TestReport test;
    test.kind = kind;
    test.passes = measurement.passes[Index(kind)];
    test.operations = static_cast<std::int64_t>(test.passes) * OpsPerIteration;
    for (const std::int64_t ns : measurement.elapsed_ns[Index(kind)]) {
      test.samples_s.push_back(static_cast<double>(ns) / 1e9);
    }
    test.elapsed_s = SummariseSamples(test.samples_s);
    if (!test.samples_s.empty()) {
      test.rate_median = RateOf(test.operations, test.elapsed_s.median);
      test.rate_min = RateOf(test.operations, test.elapsed_s.max);
      test.rate_max = RateOf(test.operations, test.elapsed_s.min);
    }
    report.tests.push_back(std::move(test));
  }
  bool all_timed = !report.tests.empty();
  for (const TestReport& test : report.tests) all_timed = all_timed && test.elapsed_s.median > 0;
  // The score divides by every median time; the x87 unit traps a zero one.
  if (all_timed) report.score = static_cast<double>(ScoreOf(report.run, MedianElapsed(report)));
  return report;
}

void WriteSheetReport(std::ostream& out, const BenchReport& report, BoxCharset charset,
                      const BoundedString<8>& date_text, const BoundedString<5>& time_text) {
  BenchStateRecord state;
  state.RunMode = report.run;
  state.DateText = date_text;
  state.TimeText = time_text;
  state.Elapsed = MedianElapsed(report);
  for (const TestReport& test : report.tests) {
    state.RateText[Index(test.kind)] = RateTextOf(test.passes, state.Elapsed[Index(test.kind)]);
  }
  state.ScoreText = ScoreTextOf(report.run, state.Elapsed);
  out << FormatResultsSheet(state, charset);

  out << "\r\n";
  out << PaddedRight("ops/s over " + std::to_string(report.repetitions) + " repetitions", 22)
      << PaddedLeft("median", 14) << PaddedLeft("min", 14) << PaddedLeft("max", 14)
      << PaddedLeft("spread", 9) << "\r\n";
  for (const TestReport& test : report.tests) {
    const std::string spread =
        test.elapsed_s.spread ? FixedText(*test.elapsed_s.spread * 100, 2) + "%" : "n/a";
    out << PaddedRight(std::string(Catalogue(test.kind).name), 22)
        << PaddedLeft(OptionalFixed(test.rate_median, 0), 14)
        << PaddedLeft(OptionalFixed(test.rate_min, 0), 14)
        << PaddedLeft(OptionalFixed(test.rate_max, 0), 14) << PaddedLeft(spread, 9) << "\r\n";
  }
  out << PaddedRight(std::string(RunLabel(report.run)) + " score", 22)
      << PaddedLeft(OptionalFixed(report.score, 2), 14) << "\r\n";
}

void WriteCsvReport(std::ostream& out, const BenchReport& report) {
  out << "name,label,passes,operations,repetitions,elapsed_median_s,elapsed_min_s,elapsed_max_s,"
         "rate_median,rate_min,rate_max,spread\n";
  for (const TestReport& test : report.tests) {
    const TestEntry& entry = Catalogue(test.kind);
    out << CsvField(entry.name) << "," << CsvField(entry.file_label) << ","
        << std::to_string(test.passes) << "," << std::to_string(test.operations) << ","
        << std::to_string(report.repetitions) << "," << JsonNumber(test.elapsed_s.median) << ","
        << JsonNumber(test.elapsed_s.min) << "," << JsonNumber(test.elapsed_s.max) << ","
        << CsvNumber(test.rate_median) << "," << CsvNumber(test.rate_min) << ","
        << CsvNumber(test.rate_max) << "," << CsvNumber(test.elapsed_s.spread) << "\n";
  }
  // The score stands in the median rate's column.
  out << "score," << CsvField(RunLabel(report.run)) << ",,,,,,," << CsvNumber(report.score)
      << ",,,\n";
}

std::vector<std::string> MeasurementWarnings(const BenchReport& report,
                                             const FrequencySettings& settings, int cpu) {
  std::vector<std::string> warnings;
  double timed_s = 0;
  for (const TestReport& test : report.tests) {
    for (const double sample : test.samples_s) timed_s += sample;
    if (test.elapsed_s.spread && *test.elapsed_s.spread >= kSpreadWarningLevel) {
      warnings.push_back("warning: " + std::string(Catalogue(test.kind).name) + " spread is " +
                         FixedText(*test.elapsed_s.spread * 100, 1) +
                         " percent (5 or more): the machine is busy or changing its clock");
    }
  }
  if (settings.governor && *settings.governor != "performance") {
    warnings.push_back("warning: the frequency governor of cpu" + std::to_string(cpu) + " is '" +
                       *settings.governor + "', not 'performance': rates may drift");
  }
  if (settings.boost_on.value_or(false)) {
    warnings.push_back(
        "warning: the processor's boost is on: rates depend on temperature and load");
  }
  if (timed_s < kShortMeasurementSeconds) {
    warnings.push_back("warning: the kernels were timed for only " + FixedText(timed_s, 3) +
                       " s in total; --min-time 1 or more gives steadier figures");
  }
  return warnings;
}

}  // namespace quibex::batch
