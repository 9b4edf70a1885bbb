// The pool of pinned worker threads and the rounds of blocks over the
// thread counts.
#include "batch/thread_runner.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "batch/kernel_records.h"
#include "batch/statistics.h"
#include "batch/topology.h"
#include "kernels/generator.h"
#include "kernels/kernel_table.h"
#include "platform/fpu.h"

namespace quibex::batch {

namespace {

// How a thread waits for the others. A thread that finishes its kernel
// early keeps its processor busy by spinning, as a process of its own would
// never leave it: a processor left idle between kernels is clocked down or,
// on a virtual machine, handed to someone else by the hypervisor, and its
// next kernel starts slower (on this machine the threads' rates lay 5 to 13
// percent below those of as many separate processes with sleeping waits,
// and level with them when spinning). A thread whose physical core runs
// another thread of the step sleeps instead, since spinning would take the
// core's execution units from its sibling's timed loop.
//
// The spin reads without the pause instruction, which a hypervisor takes
// for a waiting lock and answers by taking the processor away for a time
// slice (on this machine the loops started 2.6 ms apart with it, a few
// microseconds without), and yields the processor now and then, so that a
// thread pinned to the same processor can run. No wait overlaps this
// thread's own timed loop.
enum class Waiting { Spin, Sleep };

class Spinner {
 public:
  void Turn() {
    asm volatile("" ::: "memory");
    if (++turns_ % kTurnsBeforeYield == 0) std::this_thread::yield();
  }

 private:
  static constexpr std::uint32_t kTurnsBeforeYield = 1u << 14;
  std::uint32_t turns_ = 0;
};

class SpinLock {
 public:
  void lock() {
    Spinner spinner;
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) spinner.Turn();
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// The last thread to arrive runs the completion, then releases the others;
// what the completion did is visible to every thread once it is released.
class Meeting {
 public:
  explicit Meeting(std::size_t threads) : threads_(threads) {}

  template <class Completion>
  void ArriveAndWait(Waiting waiting, Completion&& completion) {
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
      completion();
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(generation + 1, std::memory_order_release);
      generation_.notify_all();
      return;
    }
    if (waiting == Waiting::Sleep) {
      while (generation_.load(std::memory_order_acquire) == generation) {
        generation_.wait(generation, std::memory_order_acquire);
      }
      return;
    }
    Spinner spinner;
    while (generation_.load(std::memory_order_acquire) == generation) spinner.Turn();
  }

  void ArriveAndWait(Waiting waiting) {
    ArriveAndWait(waiting, [] {});
  }

 private:
  const std::size_t threads_;
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::uint64_t> generation_{0};
};

// The kernels' generator is one global that every fill draws from. Each
// worker keeps its own place in the sequence and fills under this lock with
// the global set to that place, so every thread gets the data one thread
// alone would get, whatever the others do meanwhile.
SpinLock generator_lock;

// The signals that are quit requests. A worker blocks them, so that their
// handler runs in the main thread and never inside a timed loop.
sigset_t QuitSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Worker threads that wait for a job, run it on the first N of them and
// wait again. Each pins itself to its processor and loads the program's
// control word once, at its start.
class WorkerPool {
 public:
  using Job = std::function<void(std::size_t worker)>;
  // How often the calling thread asks for a stop when nothing can wake it.
  static constexpr std::chrono::milliseconds kSlowPollInterval{100};

  explicit WorkerPool(std::span<const int> cpus)
      : finished_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    const sigset_t quit = QuitSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &quit, &previous);
    for (std::size_t i = 0; i < cpus.size(); ++i) {
      try {
        threads_.emplace_back([this, i, cpu = cpus[i]] { Work(i, cpu); });
      } catch (const std::system_error& failure) {
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = std::string("cannot start a thread: ") + failure.what();
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return started_ == threads_.size(); });
  }

  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      exit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    if (finished_ >= 0) ::close(finished_);
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Empty when every worker runs on its processor.
  std::string Error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

  // Runs job(i) on workers 0 .. threads - 1 and returns when all are done.
  // Meanwhile this thread sleeps until the last worker is done or the wake
  // descriptor (a quit request's) is readable, calling meanwhile() after
  // each wake. It never wakes on a timer: with a worker on every processor
  // each wake would take one off its processor in the middle of its timed
  // loop. The wake descriptor stays readable once it was, so from then on
  // the wait is a plain one. Without a wake descriptor, meanwhile() is
  // called every kSlowPollInterval.
  void Run(std::size_t threads, const Job& job, const std::function<void()>& meanwhile,
           int wake_descriptor) {
    ClearFinished();
    std::unique_lock lock(mutex_);
    job_ = &job;
    running_ = threads;
    pending_ = threads;
    ++generation_;
    wake_.notify_all();
    const auto all_done = [this] { return pending_ == 0; };
    bool timed = wake_descriptor < 0 || finished_ < 0;
    while (!timed && !woken_ && !all_done()) {
      lock.unlock();
      pollfd waits[2] = {{finished_, POLLIN, 0}, {wake_descriptor, POLLIN, 0}};
      const int ready = ::poll(waits, 2, -1);
      // A poll that fails for good must not end the asking.
      timed = ready < 0 && errno != EINTR;
      woken_ = ready > 0 && waits[1].revents != 0;
      meanwhile();
      lock.lock();
    }
    while (timed && !done_.wait_for(lock, kSlowPollInterval, all_done)) {
      lock.unlock();
      meanwhile();
      lock.lock();
    }
    done_.wait(lock, all_done);
    job_ = nullptr;
  }

 private:
  // The last worker of a job makes finished_ readable. Only a full counter
  // could refuse the write, and that is readable anyway.
  void MarkFinished() {
    const std::uint64_t one = 1;
    if (finished_ >= 0 && ::write(finished_, &one, sizeof one) < 0) return;
  }

  // Takes back the end of the last job, which was waited for already.
  void ClearFinished() {
    std::uint64_t ends = 0;
    if (finished_ >= 0 && ::read(finished_, &ends, sizeof ends) < 0) return;
  }

  void Work(std::size_t index, int cpu) {
    // A thread starts with the control word of the thread that made it;
    // every kernel here must run under the program's own.
    ClearFpuExceptions();
    LoadFpuControlWord(kFpuControlRun);
    std::string error;
    if (const std::optional<std::string> reason = PinCallingThread(cpu)) {
      error = "cannot pin a thread to processor " + std::to_string(cpu) + " (" + *reason + ")";
    }
    std::unique_lock lock(mutex_);
    ++started_;
    if (!error.empty() && error_.empty()) error_ = error;
    done_.notify_all();
    std::uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return exit_ || generation_ != seen; });
      if (exit_) return;
      seen = generation_;
      if (index >= running_) continue;
      const Job* job = job_;
      lock.unlock();
      (*job)(index);
      lock.lock();
      if (--pending_ == 0) {
        done_.notify_all();
        MarkFinished();
      }
    }
  }

  // Readable once the last worker of a job is done, for the calling
  // thread's poll(2).
  const int finished_;
  // The wake descriptor was readable: a stop was asked for.
  bool woken_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const Job* job_ = nullptr;
  std::size_t running_ = 0;
  std::size_t pending_ = 0;
  std::size_t started_ = 0;
  std::uint64_t generation_ = 0;
  bool exit_ = false;
  std::string error_;
};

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
// generator's lock from the worker's own place in the sequence, then the
// meeting with the other threads, then the loop between the two readings.
KernelInterval<std::int64_t> TimeInWorker(TestKind test, std::int32_t passes, BenchClock& clock,
                                          std::uint32_t& seed, Meeting& start,
                                          std::uint16_t& control_word) {
  std::unique_lock lock(generator_lock);
  RandomSeed = seed;
  bool first_reading = true;
  return TimeKernel(test, passes, [&] {
    if (first_reading) {
      // The fill is done: keep the worker's place, free the generator for
      // the others, and start with them.
      first_reading = false;
      seed = RandomSeed;
      lock.unlock();
      if (control_word == 0) control_word = ReadFpuControlWord();
      start.ArriveAndWait(Waiting::Spin);
    }
    return clock.NowNanoseconds();
  });
}

// One kernel with all its passes and no clock, keeping what it computed.
KernelOutcome OutcomeInWorker(TestKind test, std::int32_t passes, std::uint32_t& seed,
                              Meeting& start) {
  return WithKernel(test, [&](const auto& row) {
    typename std::remove_cvref_t<decltype(row)>::Data data;
    {
      std::lock_guard lock(generator_lock);
      RandomSeed = seed;
      FillAsInARun(row, data);
      seed = RandomSeed;
    }
    start.ArriveAndWait(Waiting::Spin);
    row.loop(data, passes);
    return OutcomeOf(data);
  });
}

// The decision taken once per kernel, when the last thread of a step
// arrives at the barrier before it.
struct KernelDecision {
  const ThreadProgress* progress = nullptr;
  const std::vector<TestKind>* tests = nullptr;
  // Set by the calling thread when a stop is asked for.
  const std::atomic<bool>* stop_requested = nullptr;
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
    stop = stop_requested->load(std::memory_order_acquire) ||
           (*progress && !(*progress)(threads, test, repetition, planned));
  }
};

// One worker's readings around one kernel call.
struct KernelSpan {
  std::int64_t start = 0;
  std::int64_t stop = 0;
};

class ThreadMeasurer {
 public:
  ThreadMeasurer(const ThreadRunnerSettings& settings, const WorkerClocks& clocks,
                 const ThreadProgress& progress, const StopRequest& stop_requested,
                 int stop_wake_descriptor)
      : settings_(settings),
        clocks_(clocks),
        progress_(progress),
        ask_stop_(stop_requested),
        stop_wake_descriptor_(stop_wake_descriptor),
        tests_(TestsOfRun(settings.runner.run)),
        seeds_(settings.cpus.size(), 0) {}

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
          samples.start_ns[Index(test)].reserve(reserved);
          samples.seed_after_fill[Index(test)].reserve(reserved + 1);
        }
      }
      m.steps.push_back(std::move(step));
    }
    WorkerPool pool(settings_.cpus);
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
    // repetitions or its time.
    for (;;) {
      bool complete = true;
      bool capped = false;
      for (const ThreadStep& step : m.steps) {
        if (step.repetitions >= cap) {
          capped = true;
        } else if (!timed_by_minimum || step.repetitions < kMinTimeRepetitions ||
                   step.timed_ns < min_time_ns) {
          complete = false;
        }
      }
      if (capped) {
        for (const ThreadStep& step : m.steps) {
          m.cap_reached_first =
              m.cap_reached_first || (timed_by_minimum && step.timed_ns < min_time_ns);
        }
        break;
      }
      if (complete) break;
      for (std::size_t s = 0; s < m.steps.size(); ++s) {
        const std::int32_t block = std::min<std::int32_t>(
            static_cast<std::int32_t>(kBlockRepetitions), cap - m.steps[s].repetitions);
        if (!RunBlock(s, m.steps[s].repetitions + 1, block)) return m;
      }
    }
    CollectOutcomes();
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
    KernelDecision decision{&progress_,   &tests_,          &stop_requested_,
                            step.threads, first_repetition, planned_};
    Meeting ready(threads);
    Meeting start(threads);
    const std::vector<Waiting> waiting = ReadyWaiting(threads);
    AskForStop();
    // Every worker's start and stop of every call, for the time it took.
    std::vector<std::vector<KernelSpan>> intervals(threads);
    for (std::vector<KernelSpan>& worker : intervals) worker.reserve(calls);
    pool_->Run(
        threads,
        [&](std::size_t w) {
          WorkerSamples& samples = step.workers[w];
          BenchClock& clock = clocks_(w);
          std::uint16_t& control_word = measurement_.workers[w].control_word;
          for (std::int32_t r = 0; r < count; ++r) {
            for (const TestKind test : tests_) {
              ready.ArriveAndWait(waiting[w], decision);
              if (decision.stop) return;
              const KernelInterval<std::int64_t> interval =
                  TimeInWorker(test, settings_.runner.passes[Index(test)], clock, seeds_[w], start,
                               control_word);
              samples.seed_after_fill[Index(test)].push_back(interval.seed_after_fill);
              intervals[w].push_back({interval.start, interval.stop});
              if (warm_up) continue;  // the warm-up is not recorded
              samples.elapsed_ns[Index(test)].push_back(interval.stop - interval.start);
              samples.start_ns[Index(test)].push_back(interval.start);
            }
          }
        },
        [this] { AskForStop(); }, stop_wake_descriptor_);
    if (decision.stop) {
      measurement_.stopped = true;
      return false;
    }
    for (std::size_t call = 0; call < calls; ++call) {
      std::int64_t longest = 0;
      for (const std::vector<KernelSpan>& worker : intervals) {
        longest = std::max(longest, worker[call].stop - worker[call].start);
      }
      (warm_up ? step.warm_up_ns : step.timed_ns) += longest;
    }
    if (!warm_up) step.repetitions += count;
    return true;
  }

  // Every worker computes the run's kernels at once, then worker 0 alone.
  void CollectOutcomes() {
    enum class Who { Together, Alone };
    for (const Who who : {Who::Together, Who::Alone}) {
      const std::size_t threads = who == Who::Together ? settings_.cpus.size() : 1;
      KernelDecision decision{&progress_, &tests_, &stop_requested_, static_cast<int>(threads),
                              -1,         planned_};
      Meeting ready(threads);
      Meeting start(threads);
      const std::vector<Waiting> waiting = ReadyWaiting(threads);
      AskForStop();
      std::vector<std::uint32_t> seeds(threads, 0);
      std::vector<std::array<KernelOutcome, kTestCount>> outcomes(threads);
      pool_->Run(
          threads,
          [&](std::size_t w) {
            for (const TestKind test : tests_) {
              ready.ArriveAndWait(waiting[w], decision);
              if (decision.stop) return;
              outcomes[w][Index(test)] =
                  OutcomeInWorker(test, settings_.runner.passes[Index(test)], seeds[w], start);
            }
          },
          [this] { AskForStop(); }, stop_wake_descriptor_);
      if (decision.stop) {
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

  // While the workers run: a stop asked for here reaches them through the
  // atomic flag, read where they decide.
  void AskForStop() {
    if (ask_stop_ && ask_stop_()) stop_requested_.store(true, std::memory_order_release);
  }

  const ThreadRunnerSettings& settings_;
  const WorkerClocks& clocks_;
  const ThreadProgress& progress_;
  const StopRequest& ask_stop_;
  const int stop_wake_descriptor_;
  std::atomic<bool> stop_requested_{false};
  const std::vector<TestKind> tests_;
  std::vector<std::uint32_t> seeds_;
  std::int32_t planned_ = 0;
  WorkerPool* pool_ = nullptr;
  ThreadMeasurement measurement_;
};

}  // namespace

ThreadMeasurement MeasureThreads(const ThreadRunnerSettings& settings, const WorkerClocks& clocks,
                                 const ThreadProgress& progress, const StopRequest& stop_requested,
                                 int stop_wake_descriptor) {
  return ThreadMeasurer(settings, clocks, progress, stop_requested, stop_wake_descriptor).Measure();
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
