// A run's warnings as records: each says its cause, its size, the tests
// whose calls it touched and how far it moved their figures, and whether
// it is worth a line on standard error. The program prints the lines of
// the records in one place; a page and a fleet show the same ones.
//
// Three kinds: a setting (how the run was set up or cut short: the
// governor, the boost, a short measurement, a CPU quota, the repetitions'
// cap) is always told. A cause that the calls show (the processor shared,
// the hypervisor's steal, a quota's throttling, a stop, a spell slower than
// the clock explains, the processors changing, a change of speed) is told
// only where it measurably moved a figure beyond its +/-: the figure with
// the calls it touched left out lies that far from the reported one, or,
// where it touched every block, its most touched calls ran that much slower
// than its least touched. A fact that the normalised figures already allow
// for (the clock moved) is never a line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/measure/machine_info.h"
#include "batch/report/report.h"

namespace quibex::batch {

enum class WarningKind { Setting, Cause, Fact };

enum class WarningCause {
  QuotaUnreadable,
  ThreadsBeyondQuota,
  RepetitionCap,
  RunDisturbed,
  SharedProcessor,
  HypervisorSteal,
  QuotaThrottled,
  Stopped,
  ClockMoved,
  BeyondClock,
  ProcessorsChanged,
  CausesHidden,
  SpeedChanged,
  WideSpread,
  Governor,
  Boost,
  ShortMeasurement,
  StartsApart,
  OneThread,
};

struct RunWarning {
  WarningKind kind = WarningKind::Setting;
  WarningCause cause = WarningCause::QuotaUnreadable;
  // The thread count of the step it concerns (1 for one thread).
  int threads = 1;
  // The cause's size as the line says it: a fraction of the time, seconds,
  // a count of periods, a fraction of change.
  double size = 0;
  // The tests whose calls it touched; empty for the whole run.
  std::vector<TestKind> tests;
  // The largest move of a touched test's headline figure (per reference
  // cycle where measured, else its level rate), as a fraction, and that
  // figure's +/-; none where it could not be measured.
  std::optional<double> moved;
  std::optional<double> allowance;
  // The line without the program's name.
  std::string text;

  // Whether it is a line on standard error: a setting, or a cause that
  // moved a figure beyond its +/-.
  bool Shown() const;
};

// What the program alone knows of a run: where its threads went and
// how its measurement ended.
RunWarning QuotaUnreadableWarning(std::string text);
RunWarning ThreadsBeyondQuotaWarning(std::string_view option, int quota_cpus);
// The cap of repetitions came before the time asked: after timed_s of it,
// or for several threads before every count was timed.
RunWarning RepetitionCapWarning(double min_time_s, std::optional<double> timed_s);
RunWarning RunDisturbedWarning(double undisturbed_s, double min_time_s, double span_s);

// Every warning the report's figures give: per step of the run, its causes
// (or, for a report without the calls' conditions, its change of speed or
// spread), the clock as a fact; the governor and the boost of the
// settings (read for processor cpu); a short measurement; for several
// threads, starts that lay apart; a run of --threads cores or all that
// came to one thread.
std::vector<RunWarning> ReportWarnings(const BenchReport& report,
                                       const FrequencySettings& settings, int cpu);

// The lines of the records that are shown, in order.
std::vector<std::string> ShownWarningLines(std::span<const RunWarning> warnings);

}  // namespace quibex::batch
