// The rounds of blocks over the thread counts, on the pool of pinned
// worker threads.
#include "batch/measure/thread_runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "batch/measure/statistics.h"
#include "batch/measure/worker_pool.h"
#include "batch/verify/kernel_check.h"
#include "batch/verify/kernel_records.h"
#include "kernels/generator.h"
#include "kernels/kernel_table.h"
#include "platform/fpu.h"

namespace quibex::batch {

namespace {

template <class Data>
KernelOutcome OutcomeOf(const Data& data) {
  std::vector<std::uint8_t> bytes;
  KernelOutcome outcome;
  if constexpr (std::is_same_v<Data, StringData>) {
    for (const BoundedString<80>& text : data.Texts) AppendRecord(bytes, text);
    for (const std::int16_t param : data.Params) AppendRecord(bytes, param);
    AppendRecord(bytes, data.SinkText);
    outcome.sink = ValueText(data.SinkText);
  } else {
    for (const auto& operand : data.Operands) AppendRecord(bytes, operand);
    AppendRecord(bytes, data.Sink);
    outcome.sink = ValueText(data.Sink);
  }
  Fnv1a64 hash;
  hash.Add(bytes);
  outcome.checksum = hash.Value();
  return outcome;
}

// One kernel as TimeKernel times it, in a worker: the fill under the
// generator's lock from the worker's own place in the sequence, the probe
// of the machine (its reference loop among it), then the meeting with the
// other threads, then the loop between the two readings, then the probe
// again.
struct TimedCall {
  KernelInterval<ClockReading> interval;
  CallConditions conditions;
};

TimedCall TimeInWorker(TestKind test, std::int32_t passes, BenchClock& clock, CallProbe* probe,
                       std::uint32_t& seed, Meeting& start, std::uint16_t& control_word) {
  std::unique_lock lock(GeneratorLock());
  RandomSeed = seed;
  bool first_reading = true;
  TimedCall call;
  call.interval = TimeKernel(test, passes, [&] {
    if (first_reading) {
      // The fill is done: keep the worker's place, free the generator for
      // the others, and start with them.
      first_reading = false;
      seed = RandomSeed;
      lock.unlock();
      if (probe != nullptr) probe->BeforeCall();
      if (control_word == 0) control_word = ReadFpuControlWord();
      start.ArriveAndWait(Waiting::Spin);
    }
    return clock.Read();
  });
  if (probe != nullptr) call.conditions = probe->AfterCall();
  return call;
}

// One kernel with all its passes and no clock, keeping what it computed.
KernelOutcome OutcomeInWorker(TestKind test, std::int32_t passes, std::uint32_t& seed,
                              Meeting& start) {
  return WithKernel(test, [&](const auto& row) {
    typename std::remove_cvref_t<decltype(row)>::Data data;
    {
      std::lock_guard lock(GeneratorLock());
      RandomSeed = seed;
      FillAsInARun(row, data);
      seed = RandomSeed;
    }
    start.ArriveAndWait(Waiting::Spin);
    const std::int32_t passes_run = row.loop(data, passes);
    KernelOutcome outcome = OutcomeOf(data);
    outcome.passes_run = passes_run;
    return outcome;
  });
}

// The decision taken once per kernel, when the last thread of a step
// arrives at the barrier before it.
struct KernelDecision {
  const ThreadProgress* progress = nullptr;
  const std::vector<TestKind>* tests = nullptr;
  // Asked before every kernel but the first, which the pool asked for.
  const StopSource* stop_source = nullptr;
  int threads = 0;
  std::int32_t first_repetition = 0;
  std::int32_t planned = 0;
  std::size_t phase = 0;
  bool stop = false;

  void operator()() {
    const std::size_t at = phase++;
    const TestKind test = (*tests)[at % tests->size()];
    const std::int32_t repetition =
        first_repetition < 0 ? first_repetition
                             : first_repetition + static_cast<std::int32_t>(at / tests->size());
    stop = (at > 0 && stop_source->Asked()) ||
           (*progress && !(*progress)(threads, test, repetition, planned));
  }
};

// One worker's readings around one kernel call.
struct KernelSpan {
  std::int64_t start = 0;
  std::int64_t stop = 0;
  bool lost_time = false;
};

class ThreadMeasurer {
 public:
  ThreadMeasurer(const ThreadRunnerSettings& settings, const WorkerClocks& clocks,
                 const ThreadProgress& progress, const StopSource& stop)
      : settings_(settings),
        clocks_(clocks),
        progress_(progress),
        stop_(stop),
        tests_(TestsOfRun(settings.runner.run)),
        seeds_(settings.cpus.size(), 0),
        probes_(settings.cpus.size()) {}

  ThreadMeasurement Measure() {
    ThreadMeasurement& m = measurement_;
    m.run = settings_.runner.run;
    m.passes = settings_.runner.passes;
    for (const int cpu : settings_.cpus) m.workers.push_back(WorkerFacts{cpu, 0, {}});
    const bool timed_by_minimum = settings_.runner.min_time_s.has_value();
    const std::int32_t cap = settings_.runner.repetitions;
    planned_ = timed_by_minimum ? 0 : cap;
    const std::size_t reserved = timed_by_minimum ? 1024 : static_cast<std::size_t>(cap);
    for (const int count : settings_.counts) {
      ThreadStep step;
      step.threads = count;
      step.workers.resize(static_cast<std::size_t>(count));
      for (WorkerSamples& samples : step.workers) {
        for (const TestKind test : tests_) {
          samples.elapsed_ns[Index(test)].reserve(reserved);
          samples.cpu_ns[Index(test)].reserve(reserved);
          samples.start_ns[Index(test)].reserve(reserved);
          if (settings_.probes) samples.conditions[Index(test)].reserve(reserved);
          samples.seed_after_fill[Index(test)].reserve(reserved + 1);
        }
      }
      m.steps.push_back(std::move(step));
    }
    WorkerPool pool(settings_.cpus, settings_.pin);
    m.error = pool.Error();
    if (!m.error.empty()) return m;
    pool_ = &pool;

    for (std::size_t s = 0; s < m.steps.size(); ++s) {
      if (!RunBlock(s, 0, 1)) return m;
    }
    const std::int64_t min_time_ns =
        timed_by_minimum ? static_cast<std::int64_t>(*settings_.runner.min_time_s * 1e9) : 0;
    if (timed_by_minimum) {
      for (const ThreadStep& step : m.steps) {
        if (step.warm_up_ns > 0 &&
            static_cast<double>(min_time_ns) / static_cast<double>(step.warm_up_ns) >
                static_cast<double>(cap)) {
          m.min_time_beyond_cap = true;
          return m;
        }
      }
    }
    // Rounds of one block per count, until every count has its
    // repetitions or its time. A single count takes its repetitions one at
    // a time, so that it stops as soon as it has measured enough; several
    // take turns in blocks, so that each sees the same spells of the
    // machine's speed.
    const std::int32_t round_size =
        m.steps.size() == 1 ? 1 : static_cast<std::int32_t>(kBlockRepetitions);
    // How long the last round took: the limit holds for the round to come
    // too, which on a machine of many threads is seconds long.
    std::int64_t last_round_ns = 0;
    for (;;) {
      bool complete = true;
      bool capped = false;
      for (const ThreadStep& step : m.steps) {
        if (step.repetitions >= cap) {
          capped = true;
        } else if (!timed_by_minimum || step.repetitions < kMinTimeRepetitions ||
                   step.undisturbed_ns < min_time_ns) {
          complete = false;
        }
      }
      // A machine that keeps disturbing the calls gets this long, no more:
      // once every count has its repetitions and some lost time to the
      // machine, the run ends before a round that would take it beyond
      // kRunLengthLimit times its planned length (each count's minimum
      // time, in turns), with what it has.
      const double planned_ns =
          static_cast<double>(min_time_ns) * static_cast<double>(m.steps.size());
      const bool repeated = std::all_of(m.steps.begin(), m.steps.end(), [](const ThreadStep& step) {
        return step.repetitions >= kMinTimeRepetitions;
      });
      const bool disturbed = std::any_of(m.steps.begin(), m.steps.end(), [](const ThreadStep& step) {
        return step.undisturbed_ns < step.timed_ns;
      });
      if (!complete && timed_by_minimum && repeated && disturbed &&
          static_cast<double>(m.measured_span_ns + last_round_ns) > kRunLengthLimit * planned_ns) {
        m.run_length_limit_reached = true;
        break;
      }
      if (capped) {
        for (const ThreadStep& step : m.steps) {
          m.cap_reached_first =
              m.cap_reached_first || (timed_by_minimum && step.undisturbed_ns < min_time_ns);
        }
        break;
      }
      if (complete) break;
      const std::int64_t span_before_ns = m.measured_span_ns;
      for (std::size_t s = 0; s < m.steps.size(); ++s) {
        const std::int32_t block = std::min<std::int32_t>(round_size, cap - m.steps[s].repetitions);
        if (!RunBlock(s, m.steps[s].repetitions + 1, block)) return m;
      }
      last_round_ns = m.measured_span_ns - span_before_ns;
    }
    // One thread alone has nobody to compare with.
    if (settings_.cpus.size() > 1) CollectOutcomes();
    return m;
  }

 private:
  // Runs count repetitions of the step from first_repetition on (0: the
  // warm-up). False when a quit request stopped it.
  bool RunBlock(std::size_t step_index, std::int32_t first_repetition, std::int32_t count) {
    ThreadStep& step = measurement_.steps[step_index];
    const std::size_t threads = static_cast<std::size_t>(step.threads);
    const bool warm_up = first_repetition == 0;
    const std::size_t calls = tests_.size() * static_cast<std::size_t>(count);
    KernelDecision decision{&progress_, &tests_, &stop_, step.threads, first_repetition, planned_};
    Meeting ready(threads);
    Meeting start(threads);
    const std::vector<Waiting> waiting = ReadyWaiting(threads);
    // Every worker's start and stop of every call, for the time it took.
    std::vector<std::vector<KernelSpan>> intervals(threads);
    for (std::vector<KernelSpan>& worker : intervals) worker.reserve(calls);
    const bool ran = pool_->Run(
        threads,
        [&](std::size_t w) {
          WorkerSamples& samples = step.workers[w];
          BenchClock& clock = clocks_(w);
          std::uint16_t& control_word = measurement_.workers[w].control_word;
          auto& passes_miscounted = measurement_.workers[w].passes_miscounted;
          // The probe reads the thread's own counters: it is made in it.
          if (settings_.probes && !probes_[w]) probes_[w] = settings_.probes();
          CallProbe* probe = probes_[w].get();
          for (std::int32_t r = 0; r < count; ++r) {
            for (const TestKind test : tests_) {
              ready.ArriveAndWait(waiting[w], decision);
              if (decision.stop) return;
              const std::int32_t passes = settings_.runner.passes[Index(test)];
              const TimedCall call =
                  TimeInWorker(test, passes, clock, probe, seeds_[w], start, control_word);
              const KernelInterval<ClockReading>& interval = call.interval;
              std::optional<std::int32_t>& miscounted = passes_miscounted[Index(test)];
              const std::int32_t passes_run =
                  PassesRunSeen(settings_.seams, test, interval.passes_run);
              if (!miscounted && !LoopDidItsPasses(passes, passes_run)) miscounted = passes_run;
              samples.seed_after_fill[Index(test)].push_back(interval.seed_after_fill);
              intervals[w].push_back(
                  {interval.start.wall_ns, interval.stop.wall_ns,
                   LostTime(interval.stop.wall_ns - interval.start.wall_ns,
                            interval.stop.cpu_ns - interval.start.cpu_ns)});
              if (warm_up) continue;  // the warm-up is not recorded
              const std::size_t k = Index(test);
              samples.elapsed_ns[k].push_back(interval.stop.wall_ns - interval.start.wall_ns);
              samples.cpu_ns[k].push_back(interval.stop.cpu_ns - interval.start.cpu_ns);
              samples.start_ns[k].push_back(interval.start.wall_ns);
              if (probe != nullptr) samples.conditions[k].push_back(call.conditions);
            }
          }
        },
        stop_);
    if (!ran || decision.stop) {
      measurement_.stopped = true;
      return false;
    }
    for (std::size_t call = 0; call < calls; ++call) {
      std::int64_t longest = 0;
      bool lost_time = false;
      for (const std::vector<KernelSpan>& worker : intervals) {
        longest = std::max(longest, worker[call].stop - worker[call].start);
        lost_time = lost_time || worker[call].lost_time;
        if (warm_up) continue;
        first_start_ns_ = std::min(first_start_ns_.value_or(worker[call].start), worker[call].start);
        last_stop_ns_ = std::max(last_stop_ns_.value_or(worker[call].stop), worker[call].stop);
      }
      (warm_up ? step.warm_up_ns : step.timed_ns) += longest;
      if (!warm_up && !lost_time) step.undisturbed_ns += longest;
    }
    if (first_start_ns_ && last_stop_ns_) {
      measurement_.measured_span_ns = *last_stop_ns_ - *first_start_ns_;
    }
    if (!warm_up) step.repetitions += count;
    return true;
  }

  // Every worker computes the run's kernels at once, then worker 0 alone.
  void CollectOutcomes() {
    enum class Who { Together, Alone };
    for (const Who who : {Who::Together, Who::Alone}) {
      const std::size_t threads = who == Who::Together ? settings_.cpus.size() : 1;
      KernelDecision decision{&progress_, &tests_, &stop_, static_cast<int>(threads), -1, planned_};
      Meeting ready(threads);
      Meeting start(threads);
      const std::vector<Waiting> waiting = ReadyWaiting(threads);
      std::vector<std::uint32_t> seeds(threads, 0);
      std::vector<std::array<KernelOutcome, kTestCount>> outcomes(threads);
      const bool ran = pool_->Run(
          threads,
          [&](std::size_t w) {
            for (const TestKind test : tests_) {
              ready.ArriveAndWait(waiting[w], decision);
              if (decision.stop) return;
              const std::int32_t passes = settings_.runner.passes[Index(test)];
              KernelOutcome& outcome = outcomes[w][Index(test)];
              outcome = OutcomeInWorker(test, passes, seeds[w], start);
              std::optional<std::int32_t>& miscounted =
                  measurement_.workers[w].passes_miscounted[Index(test)];
              const std::int32_t passes_run =
                  PassesRunSeen(settings_.seams, test, outcome.passes_run);
              if (!miscounted && !LoopDidItsPasses(passes, passes_run)) miscounted = passes_run;
            }
          },
          stop_);
      if (!ran || decision.stop) {
        measurement_.stopped = true;
        return;
      }
      if (who == Who::Alone) {
        measurement_.single_outcomes = outcomes[0];
      } else {
        for (std::size_t w = 0; w < threads; ++w) measurement_.workers[w].outcomes = outcomes[w];
      }
    }
  }

  // How each of the first `threads` workers waits before a kernel: asleep
  // where another of them shares its physical core.
  std::vector<Waiting> ReadyWaiting(std::size_t threads) const {
    auto core = [this](std::size_t w) {
      return settings_.cores.empty() ? settings_.cpus[w] : settings_.cores[w];
    };
    std::vector<Waiting> waiting(threads, Waiting::Spin);
    for (std::size_t w = 0; w < threads; ++w) {
      for (std::size_t other = 0; other < threads; ++other) {
        if (other != w && core(other) == core(w)) waiting[w] = Waiting::Sleep;
      }
    }
    return waiting;
  }

  const ThreadRunnerSettings& settings_;
  const WorkerClocks& clocks_;
  const ThreadProgress& progress_;
  const StopSource& stop_;
  const std::vector<TestKind> tests_;
  std::vector<std::uint32_t> seeds_;
  // The first recorded call's start and the last one's end, on the
  // workers' clocks.
  std::optional<std::int64_t> first_start_ns_;
  std::optional<std::int64_t> last_stop_ns_;
  // Each worker's probe, made in its thread at its first block.
  std::vector<std::unique_ptr<CallProbe>> probes_;
  std::int32_t planned_ = 0;
  WorkerPool* pool_ = nullptr;
  ThreadMeasurement measurement_;
};

}  // namespace

ThreadMeasurement MeasureThreads(const ThreadRunnerSettings& settings, const WorkerClocks& clocks,
                                 const ThreadProgress& progress, const StopSource& stop) {
  return ThreadMeasurer(settings, clocks, progress, stop).Measure();
}

std::vector<std::string> PassesNotRun(const ThreadMeasurement& measurement) {
  std::vector<std::string> lines;
  const bool several = measurement.workers.size() > 1;
  for (const TestKind test : TestsOfRun(measurement.run)) {
    for (const WorkerFacts& worker : measurement.workers) {
      const std::optional<std::int32_t>& miscounted = worker.passes_miscounted[Index(test)];
      if (!miscounted) continue;
      lines.push_back(std::string(Catalogue(test).name) + ": " +
                      (several ? "on cpu " + std::to_string(worker.cpu) + " " : std::string()) +
                      LoopPassesText(PassesExpected(measurement.passes[Index(test)]), *miscounted) +
                      "; no rate");
      break;
    }
  }
  return lines;
}

std::vector<std::string> OutcomeDifferences(const ThreadMeasurement& measurement) {
  std::vector<std::string> differences;
  for (const WorkerFacts& worker : measurement.workers) {
    for (const TestKind test : TestsOfRun(measurement.run)) {
      const KernelOutcome& got = worker.outcomes[Index(test)];
      const KernelOutcome& alone = measurement.single_outcomes[Index(test)];
      if (got == alone) continue;
      differences.push_back("the thread on cpu " + std::to_string(worker.cpu) + " computed " +
                            std::string(Catalogue(test).name) +
                            " differently from one thread alone (sink " + got.sink + ", checksum " +
                            ChecksumText(got.checksum) + "; alone " + alone.sink + ", " +
                            ChecksumText(alone.checksum) + ")");
    }
  }
  return differences;
}

}  // namespace quibex::batch
