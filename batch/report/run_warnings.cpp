// The warnings of a run, as records.
#include "batch/report/run_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "batch/measure/statistics.h"
#include "batch/report/thread_report.h"
#include "batch/text/message_text.h"
#include "batch/text/text_table.h"

namespace quibex::batch {

namespace {

using CallMask = std::vector<std::uint8_t>;

// A test's headline figure and its +/-: per reference cycle where the
// reference loop ran, else the level rate.
std::optional<double> Headline(const TestReport& test) {
  return test.per_cycle ? test.per_cycle : test.rate_level;
}
std::optional<double> HeadlineUncertainty(const TestReport& test) {
  return test.per_cycle ? test.normalised.uncertainty : test.level.uncertainty;
}

// The time a call lost to the machine, as a fraction of the time that
// passed: what a cause that shows as waiting does to it.
double LostShare(const TestReport& test, std::size_t i) {
  if (i >= test.wall_samples_s.size() || !(test.wall_samples_s[i] > 0)) return 0;
  return std::max(0.0, 1 - test.samples_s[i] / test.wall_samples_s[i]);
}

// How far the cause moved the test's headline figure. Where some blocks
// are left untouched, the figure without the touched calls against the
// one reported; where it touched every block, the figure stands on
// touched calls, and the dose tells: the median time per reference cycle
// of its more touched half against its less touched half. None where the
// test has no such figure.
std::optional<double> MovedBy(const TestReport& test, const CallMask& touched) {
  const std::optional<double> reported = Headline(test);
  if (!reported || !(*reported > 0)) return std::nullopt;
  CallMask left_out = DisturbedSamples(test);
  for (std::size_t i = 0; i < left_out.size() && i < touched.size(); ++i) {
    left_out[i] = left_out[i] | touched[i];
  }
  if (!BlockMedians(test.samples_s, left_out).empty()) {
    TestReport without = test;
    without.known_disturbed = left_out;
    ComputeTestFigures(without);
    if (test.per_cycle) ApplyClock(test.clock_s, without);
    const std::optional<double> figure = Headline(without);
    if (!figure || !(*figure > 0)) return std::nullopt;
    return std::fabs(*reported / *figure - 1);
  }
  std::vector<std::size_t> calls(test.samples_s.size());
  for (std::size_t i = 0; i < calls.size(); ++i) calls[i] = i;
  if (calls.size() < 4) return std::nullopt;
  std::stable_sort(calls.begin(), calls.end(), [&test](std::size_t x, std::size_t y) {
    return LostShare(test, x) < LostShare(test, y);
  });
  // Per cycle, each call over the run's clock.
  const bool clocked = test.cycle_samples.size() == test.samples_s.size();
  const auto time_of = [&](std::size_t i) {
    return clocked ? test.cycle_samples[i] : test.samples_s[i];
  };
  std::vector<double> less;
  std::vector<double> more;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    (k < calls.size() / 2 ? less : more).push_back(time_of(calls[k]));
  }
  const double less_median = SummariseSamples(less).median;
  if (!(less_median > 0)) return std::nullopt;
  return std::fabs(SummariseSamples(more).median / less_median - 1);
}

// The cause's move over the tests it touched: the largest, with that
// test's +/-; the tests touched into the record.
void Measure(const std::vector<TestReport>& tests, const std::vector<CallMask>& touched,
             RunWarning& warning) {
  for (std::size_t t = 0; t < tests.size() && t < touched.size(); ++t) {
    if (std::none_of(touched[t].begin(), touched[t].end(), [](std::uint8_t x) { return x != 0; })) {
      continue;
    }
    warning.tests.push_back(tests[t].kind);
    const std::optional<double> moved = MovedBy(tests[t], touched[t]);
    if (moved && (!warning.moved || *moved > *warning.moved)) {
      warning.moved = moved;
      warning.allowance = HeadlineUncertainty(tests[t]);
    }
  }
}

// The slow spell of a test that ran slower than its clock explains: per
// call, 1 in the blocks whose time over the run's clock lay beyond the
// warning's level above the fastest block's; and how long those took.
double SlowSpell(const TestReport& test, CallMask& spell) {
  spell.assign(test.samples_s.size(), 0);
  const std::size_t per_block = BlockRepetitions(test.samples_s.size());
  const std::size_t blocks = test.samples_s.size() / per_block;
  if (blocks == 0 || test.cycle_samples.size() != test.samples_s.size()) return 0;
  const CallMask disturbed = DisturbedSamples(test);
  std::vector<double> medians;
  std::vector<double> spans;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t first = b * per_block;
    const std::size_t end = b + 1 == blocks ? test.samples_s.size() : first + per_block;
    // A block the machine disturbed says nothing about the code.
    if (std::any_of(disturbed.begin() + static_cast<std::ptrdiff_t>(first),
                    disturbed.begin() + static_cast<std::ptrdiff_t>(end),
                    [](std::uint8_t out) { return out != 0; })) {
      continue;
    }
    std::vector<double> ratios;
    double span = 0;
    for (std::size_t i = first; i < end; ++i) {
      ratios.push_back(test.cycle_samples[i]);
      span += i < test.wall_samples_s.size() ? test.wall_samples_s[i] : test.samples_s[i];
    }
    medians.push_back(SummariseSamples(ratios).median);
    spans.push_back(span);
    ranges.emplace_back(first, end);
  }
  if (medians.empty()) return 0;
  const double fastest = *std::min_element(medians.begin(), medians.end());
  double seconds = 0;
  for (std::size_t b = 0; b < medians.size(); ++b) {
    if (!(medians[b] > fastest * (1 + kBeyondClockWarningChange))) continue;
    seconds += spans[b];
    for (std::size_t i = ranges[b].first; i < ranges[b].second; ++i) spell[i] = 1;
  }
  return seconds;
}

// What the machine did to one thread's calls, added up over its tests.
struct ThreadConditions {
  double wall_s = 0;
  double cpu_s = 0;
  double wait_s = 0;
  double steal_s = 0;
  double stopped_s = 0;
  std::int64_t throttled = 0;
  std::int64_t periods = 0;
  bool waits_told = false;
  bool steal_told = false;
  std::optional<int> first_allowed;
  std::optional<int> last_allowed;
};

// Time that neither the thread ran nor waited to run nor the hypervisor
// took: the program was stopped.
double Unexplained(const TestReport& test, std::size_t i) {
  const CallConditions& call = test.conditions[i];
  if (!call.runqueue_wait_ns) return 0;
  const double wait = static_cast<double>(*call.runqueue_wait_ns) / 1e9;
  const double steal = static_cast<double>(call.steal_ns.value_or(0)) / 1e9;
  return test.wall_samples_s[i] - test.samples_s[i] - wait - steal;
}

ThreadConditions ConditionsOfThread(const std::vector<TestReport>& tests) {
  ThreadConditions sum;
  for (const TestReport& test : tests) {
    for (std::size_t i = 0; i < test.wall_samples_s.size() && i < test.conditions.size(); ++i) {
      const CallConditions& call = test.conditions[i];
      const double wall = test.wall_samples_s[i];
      sum.wall_s += wall;
      sum.cpu_s += test.samples_s[i];
      sum.wait_s += static_cast<double>(call.runqueue_wait_ns.value_or(0)) / 1e9;
      sum.steal_s += static_cast<double>(call.steal_ns.value_or(0)) / 1e9;
      sum.waits_told = sum.waits_told || call.runqueue_wait_ns.has_value();
      sum.steal_told = sum.steal_told || call.steal_ns.has_value();
      sum.throttled += call.throttled_periods.value_or(0);
      sum.periods += call.quota_periods.value_or(0);
      const double unexplained = Unexplained(test, i);
      if (sum.waits_told && unexplained > kStopWarningSeconds) sum.stopped_s += unexplained;
      if (call.allowed_cpus) {
        if (!sum.first_allowed) sum.first_allowed = call.allowed_cpus;
        sum.last_allowed = call.allowed_cpus;
      }
    }
  }
  return sum;
}

// The threads of a step together: their shares add up over all of them;
// a stop, the cgroup's quota and the affinity mask are the process's, seen
// alike by every thread, so the one that saw the most tells.
ThreadConditions ConditionsOfThreads(const std::vector<ThreadConditions>& threads) {
  ThreadConditions all;
  for (const ThreadConditions& thread : threads) {
    all.wall_s += thread.wall_s;
    all.cpu_s += thread.cpu_s;
    all.wait_s += thread.wait_s;
    all.steal_s += thread.steal_s;
    all.stopped_s = std::max(all.stopped_s, thread.stopped_s);
    if (thread.throttled > all.throttled) {
      all.throttled = thread.throttled;
      all.periods = thread.periods;
    }
    all.waits_told = all.waits_told || thread.waits_told;
    all.steal_told = all.steal_told || thread.steal_told;
    if (!all.first_allowed) all.first_allowed = thread.first_allowed;
    if (thread.last_allowed && thread.first_allowed != thread.last_allowed) {
      all.first_allowed = thread.first_allowed;
      all.last_allowed = thread.last_allowed;
    } else if (!all.last_allowed) {
      all.last_allowed = thread.last_allowed;
    }
  }
  return all;
}

// Per thread, per test, the calls a predicate picks.
using CallPick = bool (*)(const TestReport& test, std::size_t i, const ThreadConditions& all);

std::vector<CallMask> Touched(const std::vector<TestReport>& tests, const ThreadConditions& all,
                              CallPick pick) {
  std::vector<CallMask> masks;
  for (const TestReport& test : tests) {
    CallMask mask(test.samples_s.size(), 0);
    for (std::size_t i = 0; i < mask.size() && i < test.conditions.size() &&
                            i < test.wall_samples_s.size();
         ++i) {
      mask[i] = pick(test, i, all) ? 1 : 0;
    }
    masks.push_back(std::move(mask));
  }
  return masks;
}

// The cause measured over every thread's own tests: the largest move.
void MeasureOverThreads(const std::vector<const std::vector<TestReport>*>& threads,
                        const ThreadConditions& all, CallPick pick, RunWarning& warning) {
  for (const std::vector<TestReport>* tests : threads) {
    RunWarning one;
    Measure(*tests, Touched(*tests, all, pick), one);
    for (TestKind kind : one.tests) {
      if (std::find(warning.tests.begin(), warning.tests.end(), kind) == warning.tests.end()) {
        warning.tests.push_back(kind);
      }
    }
    if (one.moved && (!warning.moved || *one.moved > *warning.moved)) {
      warning.moved = one.moved;
      warning.allowance = one.allowance;
    }
  }
}

RunWarning Record(WarningKind kind, WarningCause cause, double size, std::string text) {
  RunWarning warning;
  warning.kind = kind;
  warning.cause = cause;
  warning.size = size;
  warning.text = std::move(text);
  return warning;
}

// A cause told on a line says how far it moved which figure.
void SayMove(RunWarning& warning) {
  if (!warning.Shown() || warning.kind != WarningKind::Cause || !warning.moved) return;
  warning.text += "; it moved a figure by " + FixedText(*warning.moved * 100, 1) +
                  " %, beyond its +/- of " + FixedText(warning.allowance.value_or(0) * 100, 1) +
                  " %";
}

// The step's slowdowns by their cause; a step of several threads adds its
// threads' shares together and takes a stop, the quota's throttling and a
// change of the processors from the thread that saw the most of it.
std::vector<RunWarning> CauseRecords(const StepReport& step) {
  std::vector<RunWarning> warnings;
  std::vector<const std::vector<TestReport>*> own;
  if (step.per_thread.empty()) {
    own.push_back(&step.tests);
  } else {
    for (const std::vector<TestReport>& thread : step.per_thread) own.push_back(&thread);
  }
  std::vector<ThreadConditions> threads;
  for (const std::vector<TestReport>* tests : own) threads.push_back(ConditionsOfThread(*tests));
  const ThreadConditions all = ConditionsOfThreads(threads);
  if (!(all.wall_s > 0)) return warnings;
  const auto add = [&](WarningCause cause, double size, std::string text, CallPick pick) {
    RunWarning warning = Record(WarningKind::Cause, cause, size, std::move(text));
    warning.threads = step.threads;
    MeasureOverThreads(own, all, pick, warning);
    warnings.push_back(std::move(warning));
  };
  // A quota's throttling shows as waiting too; the quota is then the cause.
  if (all.waits_told && all.throttled == 0 && all.wait_s > kSharedWarningFraction * all.wall_s) {
    add(WarningCause::SharedProcessor, 1 - all.cpu_s / all.wall_s,
        "warning: the processor was shared with other work: this run had " +
            FixedText(100 * all.cpu_s / all.wall_s, 0) + " % of it",
        [](const TestReport& test, std::size_t i, const ThreadConditions&) {
          return static_cast<double>(test.conditions[i].runqueue_wait_ns.value_or(0)) / 1e9 >
                 kSharedWarningFraction * test.wall_samples_s[i];
        });
  }
  if (all.steal_told && all.steal_s > kStealWarningFraction * all.wall_s) {
    add(WarningCause::HypervisorSteal, all.steal_s / all.wall_s,
        "warning: the hypervisor took " + FixedText(100 * all.steal_s / all.wall_s, 0) +
            " % of the time",
        [](const TestReport& test, std::size_t i, const ThreadConditions&) {
          return static_cast<double>(test.conditions[i].steal_ns.value_or(0)) / 1e9 >
                 kStealWarningFraction * test.wall_samples_s[i];
        });
  }
  if (all.throttled > 0) {
    add(WarningCause::QuotaThrottled, static_cast<double>(all.throttled),
        "warning: a CPU quota throttled " + std::to_string(all.throttled) + " of " +
            CountText(all.periods, "period", "periods"),
        [](const TestReport& test, std::size_t i, const ThreadConditions&) {
          return test.conditions[i].throttled_periods.value_or(0) > 0;
        });
  }
  if (all.stopped_s > 0) {
    add(WarningCause::Stopped, all.stopped_s,
        "warning: the program was stopped for " + FixedText(all.stopped_s, 1) + " s",
        [](const TestReport& test, std::size_t i, const ThreadConditions&) {
          return Unexplained(test, i) > kStopWarningSeconds;
        });
  }
  // The clock and the slow spells are each thread's own; a step's threads
  // report them through their figures.
  const std::vector<TestReport>& first = *own.front();
  double clock_change = 0;
  for (const TestReport& test : first) {
    clock_change = std::max(clock_change, test.clock_change.value_or(0));
  }
  if (clock_change > kClockWarningChange) {
    RunWarning fact = Record(WarningKind::Fact, WarningCause::ClockMoved, clock_change,
                             "the processor's clock moved " + FixedText(100 * clock_change, 0) +
                                 " % (the normalised figures allow for it)");
    fact.threads = step.threads;
    warnings.push_back(std::move(fact));
  }
  for (const TestReport& test : first) {
    if (!test.clock_hz || !(test.normalised.speed_change > kBeyondClockWarningChange)) continue;
    CallMask spell;
    const double spell_s = SlowSpell(test, spell);
    if (spell_s < kSpellWarningSeconds) continue;
    RunWarning warning = Record(
        WarningKind::Cause, WarningCause::BeyondClock, test.normalised.speed_change,
        "warning: " + std::string(Catalogue(test.kind).name) + " ran " +
            FixedText(1 + test.normalised.speed_change, 2) +
            " x slower than the clock explains for " + FixedText(spell_s, 1) +
            " s (memory-bound code; a rerun may differ as much)");
    warning.threads = step.threads;
    std::vector<CallMask> masks(first.size());
    for (std::size_t t = 0; t < first.size(); ++t) {
      masks[t] = &first[t] == &test ? spell : CallMask(first[t].samples_s.size(), 0);
    }
    Measure(first, masks, warning);
    warnings.push_back(std::move(warning));
  }
  if (all.first_allowed && all.last_allowed && *all.first_allowed != *all.last_allowed) {
    add(WarningCause::ProcessorsChanged, static_cast<double>(*all.last_allowed),
        "warning: the processors changed during the run: " + std::to_string(*all.first_allowed) +
            " allowed at its start, " + std::to_string(*all.last_allowed) + " at its end",
        [](const TestReport& test, std::size_t i, const ThreadConditions& all) {
          return test.conditions[i].allowed_cpus != all.first_allowed;
        });
  }
  // A container may hide what a cause is told by: say which is missing, so
  // that no warning is not read as no cause.
  std::vector<std::string> hidden;
  if (!all.waits_told) hidden.emplace_back("the time waiting to run (/proc/thread-self/schedstat)");
  if (!all.steal_told) hidden.emplace_back("the hypervisor's steal (/proc/stat)");
  if (!hidden.empty()) {
    std::string line = "warning: this machine does not say " + hidden.front();
    for (std::size_t i = 1; i < hidden.size(); ++i) line += " or " + hidden[i];
    RunWarning setting = Record(WarningKind::Setting, WarningCause::CausesHidden,
                                static_cast<double>(hidden.size()),
                                line + ", so those causes are left out");
    setting.threads = step.threads;
    warnings.push_back(std::move(setting));
  }
  for (RunWarning& warning : warnings) SayMove(warning);
  return warnings;
}

// For a report without the calls' conditions: the change of speed between
// blocks, which the fastest block's level stands beside, measured as a
// cause that touched the blocks slower than the fastest.
std::vector<CallMask> SlowBlocks(const std::vector<TestReport>& tests) {
  std::vector<CallMask> masks;
  for (const TestReport& test : tests) {
    CallMask mask(test.samples_s.size(), 0);
    const std::size_t per_block = BlockRepetitions(test.samples_s.size());
    const std::size_t blocks = test.samples_s.size() / per_block;
    const std::vector<double> medians = BlockMedians(test.samples_s);
    for (std::size_t b = 0; b < blocks && b < medians.size(); ++b) {
      if (!(medians[b] > test.level.level * (1 + kSpeedChangeLevel))) continue;
      const std::size_t first = b * per_block;
      const std::size_t end = b + 1 == blocks ? test.samples_s.size() : first + per_block;
      for (std::size_t i = first; i < end; ++i) mask[i] = 1;
    }
    masks.push_back(std::move(mask));
  }
  return masks;
}

// Why a request for every core or processor came to one thread. The
// topology's text begins with how many processors were allowed.
std::string OneThreadCause(const ThreadsReport& threads) {
  const std::string_view topology = threads.topology;
  const std::size_t digits = topology.find_first_not_of("0123456789");
  if (topology.substr(0, digits) == "1" && topology.substr(digits).starts_with(" of ")) {
    return "only one processor is allowed here (cpus " + std::to_string(threads.single_cpu) + ")";
  }
  return "only one thread fits here (" + EscapedText(topology, 200) + ")";
}

void AddThreadRecords(const BenchReport& report, std::vector<RunWarning>& warnings) {
  // A run of every core that came to one thread: its figures are one
  // thread's alone, which the request does not say.
  const std::string& request = report.threads->request;
  if (report.MultiThreadSteps().empty() && (request == "cores" || request == "all")) {
    warnings.push_back(Record(WarningKind::Setting, WarningCause::OneThread, 1,
                              "warning: --threads " + request + ": " +
                                  OneThreadCause(*report.threads) + "; this is a one-thread run"));
  }
  for (const StepReport& step : report.MultiThreadSteps()) {
    const std::string with = "with " + CountText(step.threads, "thread", "threads") + ", ";
    if (ConditionsMeasured(step)) {
      // Each cause by its name, as for one thread; a change of speed then
      // says nothing more.
      for (RunWarning& cause : CauseRecords(step)) {
        constexpr std::string_view kWarning = "warning: ";
        cause.text = cause.text.starts_with(kWarning)
                         ? std::string(kWarning) + with + cause.text.substr(kWarning.size())
                         : with + cause.text;
        warnings.push_back(std::move(cause));
      }
    } else {
      const TestReport* most_changed = nullptr;
      for (const TestReport& test : step.tests) {
        if (SpeedChanged(test.level) &&
            (most_changed == nullptr || test.level.speed_change > most_changed->level.speed_change)) {
          most_changed = &test;
        }
      }
      if (most_changed != nullptr) {
        RunWarning warning = Record(
            WarningKind::Cause, WarningCause::SpeedChanged, most_changed->level.speed_change,
            "warning: " + with.substr(0, with.size() - 2) +
                " the machine changed speed during the run: " +
                std::string(Catalogue(most_changed->kind).name) + " ran up to " +
                FixedText(most_changed->level.speed_change * 100, 1) +
                " percent slower in some blocks than in its fastest");
        warning.threads = step.threads;
        Measure(step.tests, SlowBlocks(step.tests), warning);
        SayMove(warning);
        warnings.push_back(std::move(warning));
      }
    }
    if (step.start_spread && *step.start_spread > kStartSpreadWarningLevel) {
      RunWarning setting = Record(
          WarningKind::Setting, WarningCause::StartsApart, *step.start_spread,
          "warning: " + with.substr(0, with.size() - 2) +
              " the threads did not start their kernels together: their starts lay " +
              FixedText(*step.start_spread * 100, 1) +
              " percent of a kernel's span apart (median), so the total adds rates "
              "that did not all run at once");
      setting.threads = step.threads;
      warnings.push_back(std::move(setting));
    }
  }
}

}  // namespace

bool RunWarning::Shown() const {
  switch (kind) {
    case WarningKind::Setting:
      return true;
    case WarningKind::Fact:
      return false;
    case WarningKind::Cause:
      break;
  }
  return moved && allowance && *moved > *allowance;
}

RunWarning QuotaUnreadableWarning(std::string text) {
  return Record(WarningKind::Setting, WarningCause::QuotaUnreadable, 0, std::move(text));
}

RunWarning ThreadsBeyondQuotaWarning(std::string_view option, int quota_cpus) {
  return Record(WarningKind::Setting, WarningCause::ThreadsBeyondQuota, quota_cpus,
                "warning: " + std::string(option) + " is beyond the CPU quota of " +
                    std::to_string(quota_cpus) + (quota_cpus == 1 ? " processor" : " processors") +
                    ": the threads take turns on them, and the totals show the quota");
}

RunWarning RepetitionCapWarning(double min_time_s, std::optional<double> timed_s) {
  const std::string cap = std::to_string(kMaxRepetitions);
  if (!timed_s) {
    return Record(WarningKind::Setting, WarningCause::RepetitionCap, min_time_s,
                  "warning: the " + cap +
                      " repetitions a run may record were done before every thread count "
                      "was timed " +
                      FixedText(min_time_s, 1) + " s");
  }
  return Record(WarningKind::Setting, WarningCause::RepetitionCap, *timed_s,
                "warning: the " + cap + " repetitions a run may record were done after " +
                    FixedText(*timed_s, 1) + " s of the " + FixedText(min_time_s, 1) +
                    " s asked");
}

RunWarning RunDisturbedWarning(double undisturbed_s, double min_time_s, double span_s) {
  return Record(WarningKind::Setting, WarningCause::RunDisturbed, undisturbed_s,
                "warning: the machine disturbed the run: " + FixedText(undisturbed_s, 1) +
                    " s of the " + FixedText(min_time_s, 1) + " s asked were undisturbed after " +
                    FixedText(span_s, 1) + " s; the figures stand on what there was");
}

std::vector<RunWarning> ReportWarnings(const BenchReport& report,
                                       const FrequencySettings& settings, int cpu) {
  std::vector<RunWarning> warnings;
  double timed_s = 0;
  const TestReport* most_changed = nullptr;
  const StepReport& single = report.Single();
  for (const TestReport& test : single.tests) {
    for (const double sample : test.samples_s) timed_s += sample;
    if (SpeedChanged(test.level) &&
        (most_changed == nullptr || test.level.speed_change > most_changed->level.speed_change)) {
      most_changed = &test;
    }
  }
  // Where the machine's conditions were measured, each slowdown is named
  // by its cause; the general notes on speed and spread are for runs
  // without them.
  if (ConditionsMeasured(single)) {
    warnings = CauseRecords(single);
  } else if (most_changed != nullptr) {
    RunWarning warning =
        Record(WarningKind::Cause, WarningCause::SpeedChanged, most_changed->level.speed_change,
               "warning: the machine changed speed during the run: " +
                   std::string(Catalogue(most_changed->kind).name) + " ran up to " +
                   FixedText(most_changed->level.speed_change * 100, 1) +
                   " percent slower in some blocks than in its fastest; a rerun may differ "
                   "as much");
    Measure(single.tests, SlowBlocks(single.tests), warning);
    SayMove(warning);
    warnings.push_back(std::move(warning));
  } else {
    // A change of speed explains any spread; without one, a wide spread is
    // noise of its own, which the level of the fastest block stands beside.
    for (const TestReport& test : single.tests) {
      if (!test.elapsed_s.spread || *test.elapsed_s.spread < kSpreadWarningLevel) continue;
      RunWarning warning =
          Record(WarningKind::Cause, WarningCause::WideSpread, *test.elapsed_s.spread,
                 "warning: " + std::string(Catalogue(test.kind).name) + " spread is " +
                     FixedText(*test.elapsed_s.spread * 100, 1) +
                     " percent (5 or more): the machine is busy or changing its clock");
      std::vector<CallMask> masks;
      for (const TestReport& other : single.tests) {
        masks.push_back(&other == &test ? SlowBlocks({test}).front()
                                        : CallMask(other.samples_s.size(), 0));
      }
      Measure(single.tests, masks, warning);
      SayMove(warning);
      warnings.push_back(std::move(warning));
    }
  }
  if (settings.governor && *settings.governor != "performance") {
    warnings.push_back(Record(WarningKind::Setting, WarningCause::Governor, 0,
                              "warning: the frequency governor of cpu" + std::to_string(cpu) +
                                  " is '" + *settings.governor +
                                  "', not 'performance': rates may drift"));
  }
  if (settings.boost_on.value_or(false)) {
    warnings.push_back(
        Record(WarningKind::Setting, WarningCause::Boost, 1,
               "warning: the processor's boost is on: rates depend on temperature and load"));
  }
  if (timed_s < kShortMeasurementSeconds) {
    warnings.push_back(Record(WarningKind::Setting, WarningCause::ShortMeasurement, timed_s,
                              "warning: the kernels were timed for only " +
                                  FixedText(timed_s, 3) +
                                  " s in total; --min-time 1 or more gives steadier figures"));
  }
  if (report.threads) AddThreadRecords(report, warnings);
  return warnings;
}

std::vector<std::string> ShownWarningLines(std::span<const RunWarning> warnings) {
  std::vector<std::string> lines;
  for (const RunWarning& warning : warnings) {
    if (warning.Shown()) lines.push_back(warning.text);
  }
  return lines;
}

}  // namespace quibex::batch
