// The figures of a multi-thread measurement and their text forms.
#include "batch/report/thread_report.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "batch/text/message_text.h"

namespace quibex::batch {

namespace {

constexpr std::size_t kNameColumn = 26;

struct CallTiming {
  // The part of the call's span in which all threads ran, and the part by
  // which their starts lay apart.
  double overlap = 1;
  double start_spread = 0;
};

CallTiming TimingOf(std::span<const std::int64_t> starts, std::span<const std::int64_t> stops) {
  const auto [first_start, last_start] = std::minmax_element(starts.begin(), starts.end());
  const auto [first_stop, last_stop] = std::minmax_element(stops.begin(), stops.end());
  CallTiming timing;
  if (*last_stop <= *first_start) return timing;
  const double span = static_cast<double>(*last_stop - *first_start);
  timing.overlap = static_cast<double>(std::max<std::int64_t>(0, *first_stop - *last_start)) / span;
  timing.start_spread = static_cast<double>(*last_start - *first_start) / span;
  return timing;
}

// The medians over the step's recorded kernel calls.
void SummariseTiming(const ThreadStep& step, const std::vector<TestKind>& tests,
                     StepReport& report) {
  std::vector<double> overlaps;
  std::vector<double> start_spreads;
  std::vector<std::int64_t> starts(step.workers.size());
  std::vector<std::int64_t> stops(step.workers.size());
  for (const TestKind test : tests) {
    const std::size_t k = Index(test);
    for (std::size_t r = 0; r < step.workers[0].start_ns[k].size(); ++r) {
      for (std::size_t w = 0; w < step.workers.size(); ++w) {
        starts[w] = step.workers[w].start_ns[k][r];
        stops[w] = starts[w] + step.workers[w].elapsed_ns[k][r];
      }
      const CallTiming timing = TimingOf(starts, stops);
      overlaps.push_back(timing.overlap);
      start_spreads.push_back(timing.start_spread);
    }
  }
  if (overlaps.empty()) return;
  report.overlap = SummariseSamples(overlaps).median;
  report.start_spread = SummariseSamples(start_spreads).median;
}


// The time in which the threads did one thread's work between them at
// repetition r: the call's span, from the first thread's start to the last
// one's stop, over the threads. Threads that did not run together (one
// preempted, one slower, one started late) get less done together than
// their rates add up to, and the span shows it; the sum of each thread's
// rate on its own CPU time would count every thread at its full speed
// however little they overlapped, which is no multi-core rate. A span
// longer than all the threads' times one after another says the starts
// are not on one clock (or nobody ran for a while): the slowest thread's
// time then bounds the call, as the next call waits for it. Where the
// time that passed was not recorded, the sum of the rates.
double TogetherSeconds(const ThreadStep& step, TestKind kind, std::size_t r) {
  const std::size_t k = Index(kind);
  double rate_sum = 0;  // in units of one thread's work per second
  std::int64_t slowest_ns = 0;
  std::int64_t walls_ns = 0;
  std::optional<std::int64_t> first_start;
  std::optional<std::int64_t> last_stop;
  for (const WorkerSamples& worker : step.workers) {
    const bool cpu_measured = worker.cpu_ns[k].size() > r;
    const std::vector<std::int64_t>& times = cpu_measured ? worker.cpu_ns[k] : worker.elapsed_ns[k];
    rate_sum += 1e9 / static_cast<double>(times[r]);
    if (worker.elapsed_ns[k].size() <= r) continue;
    const std::int64_t wall = worker.elapsed_ns[k][r];
    slowest_ns = std::max(slowest_ns, wall);
    walls_ns += wall;
    if (worker.start_ns[k].size() <= r) continue;
    const std::int64_t start = worker.start_ns[k][r];
    first_start = std::min(first_start.value_or(start), start);
    last_stop = std::max(last_stop.value_or(start + wall), start + wall);
  }
  std::int64_t together_ns = slowest_ns;
  if (first_start && last_stop) {
    const std::int64_t span_ns = *last_stop - *first_start;
    if (span_ns >= slowest_ns && span_ns <= walls_ns) together_ns = span_ns;
  }
  const double together_s =
      static_cast<double>(together_ns) / 1e9 / static_cast<double>(step.workers.size());
  return std::max(1 / rate_sum, together_s);
}

}  // namespace

std::string MultiCoreScoreName(RunMode run) { return std::string(RunLabel(run)) + " multi-core"; }

BenchReport MakeThreadsBenchReport(const ThreadMeasurement& measurement, const MachineInfo& machine,
                                   const Topology& topology, const std::string& request) {
  BenchReport report = MakeBenchReport(measurement, machine);
  ThreadsReport threads;
  threads.request = request;
  threads.topology = TopologyText(topology);
  threads.single_cpu = measurement.workers.front().cpu;
  const std::vector<TestKind> tests = TestsOfRun(measurement.run);
  for (std::size_t s = 1; s < measurement.steps.size(); ++s) {
    const ThreadStep& measured = measurement.steps[s];
    StepReport step;
    step.threads = measured.threads;
    for (int w = 0; w < measured.threads; ++w) {
      step.cpus.push_back(measurement.workers[static_cast<std::size_t>(w)].cpu);
    }
    const ThreadPlacement placement = PlacementOf(topology, step.cpus);
    step.cores = placement.cores;
    step.siblings = placement.siblings;
    step.placement = PlacementText(topology, placement);
    step.shared_caches = SharedCacheTexts(topology, step.cpus);
    step.repetitions = measured.repetitions;
    SummariseTiming(measured, tests, step);
    step.per_thread.resize(measured.workers.size());
    for (const TestKind kind : tests) {
      TestReport total;
      total.kind = kind;
      total.passes = measurement.passes[Index(kind)];
      for (std::size_t r = 0; r < static_cast<std::size_t>(measured.repetitions); ++r) {
        total.samples_s.push_back(TogetherSeconds(measured, kind, r));
      }
      step.tests.push_back(std::move(total));
      for (std::size_t w = 0; w < measured.workers.size(); ++w) {
        TestReport own;
        own.kind = kind;
        own.passes = measurement.passes[Index(kind)];
        FillSamples(measured.workers[w], kind, own);
        step.per_thread[w].push_back(std::move(own));
      }
    }
    ComputeStepFigures(report.run, &report.Single(), step);
    report.steps.push_back(std::move(step));
  }
  report.threads = std::move(threads);
  return report;
}

BenchReport StepAsReport(const BenchReport& report, const StepReport& step) {
  BenchReport total;
  total.version = report.version;
  total.machine = report.machine;
  total.run = report.run;
  total.steps = {step};
  return total;
}

void WriteThreadsSheet(std::ostream& out, const BenchReport& report, TableWidth width) {
  if (!report.threads) return;
  const ThreadsReport& threads = *report.threads;
  const bool wide = width == TableWidth::Wide;
  // In 80 columns a rate takes at most 10 characters (k, M or G beyond),
  // and the threads' lowest and highest rates and the processors of each
  // count are left to --wide.
  const std::size_t rate_width = wide ? 14 : 11;
  const std::size_t rate_characters = rate_width - 1;
  const auto rate = [&](const std::optional<double>& value, int decimals) {
    return wide ? OptionalFixed(value, decimals) : FittedNumber(value, decimals, rate_characters);
  };
  const std::size_t uncertainty_width = wide ? 8 : 7;
  const std::size_t efficiency_width = wide ? 12 : 11;
  const std::size_t change_width = wide ? 9 : 8;
  out << "\n";
  WriteWrappedLine(out, "Processors: ", threads.topology, width);
  out << "One thread: on cpu " << threads.single_cpu
      << ", measured in the same rounds as every step\n";
  const StepReport& single = report.Single();
  for (const StepReport& step : report.MultiThreadSteps()) {
    out << "\n";
    WriteWrappedLine(out, "", step.placement, width);
    if (step.overlap && step.start_spread) {
      WriteWrappedLine(out, "",
                       "all threads ran at once for " + Percent(step.overlap, 1) +
                           " of a kernel's span, their starts " + Percent(step.start_spread, 2) +
                           " of it apart (medians)",
                       width);
    }
    if (!step.shared_caches.empty()) {
      std::string shared;
      for (std::size_t i = 0; i < step.shared_caches.size(); ++i) {
        shared += (i == 0 ? "" : "; ") + step.shared_caches[i];
      }
      WriteWrappedLine(out, "shared: ", shared, width);
    }
    // In 80 columns a column that repeats another in every row is left to
    // --wide, and a column of rates keeps one unit.
    std::vector<std::optional<double>> totals;
    bool change_repeats = true;
    for (const TestReport& total : step.tests) {
      totals.push_back(total.rate_level);
      change_repeats = change_repeats && Percent(total.level.speed_change, 1) ==
                                             Percent(total.level.uncertainty, 1);
    }
    const bool change_shown = wide || !change_repeats;
    const ColumnScale total_scale = wide ? ColumnScale{0, 1, ""}
                                         : FittedColumnScale(totals, 0, rate_characters);
    out << PaddedRight("ops/s over " + CountText(step.repetitions, "repetition", "repetitions"),
                       kNameColumn)
        << PaddedLeft("total level", rate_width) << PaddedLeft("+/-", uncertainty_width)
        << PaddedLeft("efficiency", efficiency_width) << PaddedLeft("+/-", uncertainty_width);
    if (wide) out << PaddedLeft("thread min", rate_width) << PaddedLeft("thread max", rate_width);
    if (change_shown) out << PaddedLeft("change", change_width);
    out << "\n";
    for (std::size_t i = 0; i < step.tests.size(); ++i) {
      const TestReport& total = step.tests[i];
      std::optional<double> lowest;
      std::optional<double> highest;
      for (const std::vector<TestReport>& thread : step.per_thread) {
        const std::optional<double>& thread_rate = thread[i].rate_level;
        if (!thread_rate) continue;
        lowest = lowest ? std::min(*lowest, *thread_rate) : *thread_rate;
        highest = highest ? std::max(*highest, *thread_rate) : *thread_rate;
      }
      const ThreadEfficiency& efficiency = step.efficiency[i];
      out << PaddedRight(std::string(Catalogue(total.kind).name), kNameColumn)
          << PaddedLeft(ScaledNumber(total.rate_level, total_scale), rate_width)
          << PaddedLeft(Percent(total.level.uncertainty, 1), uncertainty_width)
          << PaddedLeft(Percent(efficiency.value, 1), efficiency_width)
          << PaddedLeft(Percent(efficiency.uncertainty, 1), uncertainty_width);
      if (wide) {
        out << PaddedLeft(OptionalFixed(lowest, 0), rate_width)
            << PaddedLeft(OptionalFixed(highest, 0), rate_width);
      }
      if (change_shown) out << PaddedLeft(Percent(total.level.speed_change, 1), change_width);
      out << "\n";
    }
    const std::optional<double> score_efficiency = ScoreEfficiency(single, step);
    out << PaddedRight(MultiCoreScoreName(report.run) + " score", kNameColumn)
        << PaddedLeft(rate(step.score_level, 2), rate_width) << PaddedLeft("", uncertainty_width)
        << PaddedLeft(Percent(score_efficiency, 1), efficiency_width) << "\n";
    if (step.per_thread.empty()) continue;
    // Six tests' columns beside the thread's processor: in 80 columns the
    // processor's column is narrow and the table's name stands above it.
    const std::size_t cpu_width = wide ? kNameColumn : 10;
    if (wide) {
      out << PaddedRight("level ops/s per thread", cpu_width);
    } else {
      out << "level ops/s per thread:\n" << PaddedRight("cpu", cpu_width);
    }
    for (const TestReport& total : step.tests) {
      out << PaddedLeft(std::string(Catalogue(total.kind).name), rate_width);
    }
    out << "\n";
    // Each test's column over the threads in one unit.
    std::vector<ColumnScale> scales;
    for (std::size_t i = 0; i < step.tests.size(); ++i) {
      std::vector<std::optional<double>> column;
      for (const std::vector<TestReport>& thread : step.per_thread) {
        column.push_back(thread[i].rate_level);
      }
      scales.push_back(wide ? ColumnScale{0, 1, ""}
                            : FittedColumnScale(column, 0, rate_characters));
    }
    for (std::size_t w = 0; w < step.per_thread.size(); ++w) {
      out << PaddedRight((wide ? "cpu " : "") + std::to_string(step.cpus[w]), cpu_width);
      for (std::size_t i = 0; i < step.per_thread[w].size(); ++i) {
        out << PaddedLeft(ScaledNumber(step.per_thread[w][i].rate_level, scales[i]), rate_width);
      }
      out << "\n";
    }
  }
  if (report.MultiThreadSteps().size() < 2) return;
  // The curve: every count's efficiency, one thread's included.
  const std::size_t count_width = wide ? 22 : 8;
  const std::size_t cell_width = wide ? 11 : 10;
  out << "\n";
  if (!wide) out << "efficiency by threads:\n";
  out << PaddedRight(wide ? "efficiency by threads" : "threads", count_width);
  if (wide) out << PaddedLeft("cpus", 10);
  for (const TestReport& test : single.tests) {
    out << PaddedLeft(std::string(Catalogue(test.kind).name), cell_width);
  }
  out << PaddedLeft("score", cell_width) << "\n";
  out << PaddedRight("1", count_width);
  if (wide) out << PaddedLeft(std::to_string(threads.single_cpu), 10);
  for (const TestReport& test : single.tests) {
    out << PaddedLeft(test.rate_level ? "100.0%" : "n/a", cell_width);
  }
  out << PaddedLeft(single.score_level ? "100.0%" : "n/a", cell_width) << "\n";
  for (const StepReport& step : report.MultiThreadSteps()) {
    std::vector<int> sorted = step.cpus;
    std::sort(sorted.begin(), sorted.end());
    out << PaddedRight(std::to_string(step.threads), count_width);
    if (wide) out << PaddedLeft(CpuListText(sorted), 10);
    for (const ThreadEfficiency& efficiency : step.efficiency) {
      out << PaddedLeft(Percent(efficiency.value, 1), cell_width);
    }
    out << PaddedLeft(Percent(ScoreEfficiency(single, step), 1), cell_width) << "\n";
  }
}

void WriteThreadsCsv(std::ostream& out, const BenchReport& report) {
  if (!report.threads) {
    WriteCsvReport(out, report);
    return;
  }
  const ThreadsReport& threads = *report.threads;
  std::string single = ",1,";
  single += std::to_string(threads.single_cpu);
  single += ",,";
  const StepReport& alone = report.Single();
  out << kCsvHeader << ",threads,cpu,efficiency,efficiency_uncertainty\n";
  for (const TestReport& test : alone.tests) {
    out << CsvTestFields(test, alone.repetitions) << single << "\n";
  }
  out << CsvScoreFields(RunLabel(report.run), alone.score, alone.score_level) << single << "\n";
  for (const StepReport& step : report.MultiThreadSteps()) {
    std::string count = ",";
    count += std::to_string(step.threads);
    count += ",";
    for (std::size_t i = 0; i < step.tests.size(); ++i) {
      out << CsvTestFields(step.tests[i], step.repetitions) << count << "all,"
          << CsvNumber(step.efficiency[i].value) << "," << CsvNumber(step.efficiency[i].uncertainty)
          << "\n";
    }
    out << CsvScoreFields(MultiCoreScoreName(report.run), step.score, step.score_level) << count
        << "all,,\n";
    for (std::size_t w = 0; w < step.per_thread.size(); ++w) {
      for (const TestReport& own : step.per_thread[w]) {
        out << CsvTestFields(own, step.repetitions) << count << std::to_string(step.cpus[w])
            << ",,\n";
      }
    }
  }
}

}  // namespace quibex::batch
