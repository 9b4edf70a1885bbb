// The worker threads of quibex-bench's multi-thread runs and of the soak:
// a pool of threads, each pinned to its own processor under the program's
// control word, the meetings where they wait for each other, and the one
// lock every fill from the shared generator takes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "batch/measure/stop_source.h"
#include "batch/measure/topology.h"
#include "batch/verify/generator_lock.h"

namespace quibex::batch {

// How a thread waits for the others. A thread that finishes its kernel
// early keeps its processor busy by spinning, as a process of its own would
// never leave it: a processor left idle between kernels is clocked down or,
// on a virtual machine, handed to someone else by the hypervisor, and its
// next kernel starts slower (doc/quibex-bench.md, "How the threads run",
// gives what that cost measured). A thread whose physical core runs
// another thread of the step sleeps instead, since spinning would take the
// core's execution units from its sibling's timed loop.
//
// The spin reads without the pause instruction, which a hypervisor takes
// for a waiting lock and answers by taking the processor away for a time
// slice, so that the loops would start milliseconds apart; and it yields
// the processor now and then, so that a
// thread pinned to the same processor can run. No wait overlaps this
// thread's own timed loop.
enum class Waiting { Spin, Sleep };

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
    // Spin, as a process of its own would keep its processor busy; but a
    // thread that is not released within kSpinLimit waits for one that is
    // off its processor (a busy machine took it away), and gives its own
    // processor to whoever else needs it meanwhile.
    Spinner spinner;
    const auto give_up = std::chrono::steady_clock::now() + kSpinLimit;
    for (std::uint32_t turn = 1; generation_.load(std::memory_order_acquire) == generation; ++turn) {
      spinner.Turn();
      if (turn % kTurnsBetweenLooks != 0 || std::chrono::steady_clock::now() < give_up) continue;
      while (generation_.load(std::memory_order_acquire) == generation) {
        generation_.wait(generation, std::memory_order_acquire);
      }
      return;
    }
  }

  // How long a spinning thread waits before it sleeps: longer than the
  // kernels of one thread lie apart from another's on a quiet machine, far
  // shorter than a time slice that a busy machine takes a thread away for.
  static constexpr std::chrono::microseconds kSpinLimit{2000};
  static constexpr std::uint32_t kTurnsBetweenLooks = 256;

  void ArriveAndWait(Waiting waiting) {
    ArriveAndWait(waiting, [] {});
  }

 private:
  const std::size_t threads_;
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::uint64_t> generation_{0};
};


// A worker's processor that is none in particular: the worker is not
// pinned, and runs where the system puts it.
inline constexpr int kAnyProcessor = -1;

// Worker threads that wait for a job, run it on the first N of them and
// wait again. Each pins itself to its processor with pin (unless
// kAnyProcessor) and loads the program's control word once, at its start.
class WorkerPool {
 public:
  using Job = std::function<void(std::size_t worker)>;
  // How often Run calls a progress it was given.
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  WorkerPool(std::span<const int> cpus, const PinThread& pin);

  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Empty when every worker runs on its processor.
  std::string Error();

  // Runs job(i) on workers 0 .. threads - 1 and returns true when all are
  // done; false, running nothing, when the stop was asked for already. The
  // stop is asked here before the job is handed out, and the job asks it
  // between its calls. Meanwhile this thread sleeps until the last worker
  // is done or the stop's wake descriptor is readable, when it asks the
  // stop at once, so that the answer is there for the workers. Without a
  // progress it never wakes on a timer: with a worker on every processor
  // each wake would take one off its processor in the middle of its timed
  // loop. A job that times nothing (the soak) may pass a progress, called
  // here every kProgressInterval and after the wake.
  bool Run(std::size_t threads, const Job& job, const StopSource& stop,
           const std::function<void()>& progress = {});

 private:
  // The last worker of a job makes finished_ readable. Only a full counter
  // could refuse the write, and that is readable anyway.
  void MarkFinished();

  // Takes back the end of the last job, which was waited for already.
  void ClearFinished();

  void Work(std::size_t index, int cpu, const PinThread& pin);

  // Readable once the last worker of a job is done, for the calling
  // thread's poll(2).
  const int finished_;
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

}  // namespace quibex::batch
