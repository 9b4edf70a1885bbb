// The pool of pinned worker threads.
#include "batch/measure/worker_pool.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "batch/measure/topology.h"
#include "platform/fpu.h"
#include "platform/quit_signals.h"

namespace quibex::batch {


namespace {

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

}  // namespace

WorkerPool::WorkerPool(std::span<const int> cpus, const PinThread& pin)
    : finished_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const sigset_t quit = QuitSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &quit, &previous);
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    try {
      threads_.emplace_back([this, i, cpu = cpus[i], &pin] { Work(i, cpu, pin); });
    } catch (const std::system_error& failure) {
      std::lock_guard lock(mutex_);
      if (error_.empty()) error_ = std::string("cannot start a thread: ") + failure.what();
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Every worker has used pin by then: the pool keeps no reference to it.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return started_ == threads_.size(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    exit_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  if (finished_ >= 0) ::close(finished_);
}

std::string WorkerPool::Error() {
  std::lock_guard lock(mutex_);
  return error_;
}

bool WorkerPool::Run(std::size_t threads, const Job& job, const StopSource& stop,
                     const std::function<void()>& progress) {
  if (stop.Asked()) return false;
  ClearFinished();
  std::unique_lock lock(mutex_);
  job_ = &job;
  running_ = threads;
  pending_ = threads;
  ++generation_;
  wake_.notify_all();
  const auto all_done = [this] { return pending_ == 0; };
  const int timeout_ms = progress ? static_cast<int>(kProgressInterval.count()) : -1;
  // The wake descriptor stays readable once it was, so after it woke this
  // thread the wait is a plain one.
  bool watch = stop.WakeDescriptor() >= 0 && finished_ >= 0 && !stop.AlreadyAsked();
  while (watch && !all_done()) {
    lock.unlock();
    const DescriptorWait waited =
        WaitForDescriptor(finished_, POLLIN, stop.WakeDescriptor(), timeout_ms);
    if (waited == DescriptorWait::Woken) stop.Asked();
    // A wait that fails for good must not end the waiting.
    watch = waited == DescriptorWait::Ready || waited == DescriptorWait::TimedOut;
    if (progress) progress();
    lock.lock();
  }
  if (progress) {
    while (!done_.wait_for(lock, kProgressInterval, all_done)) {
      lock.unlock();
      progress();
      lock.lock();
    }
  }
  done_.wait(lock, all_done);
  job_ = nullptr;
  return true;
}

void WorkerPool::MarkFinished() {
  const std::uint64_t one = 1;
  if (finished_ >= 0 && ::write(finished_, &one, sizeof one) < 0) return;
}

void WorkerPool::ClearFinished() {
  std::uint64_t ends = 0;
  if (finished_ >= 0 && ::read(finished_, &ends, sizeof ends) < 0) return;
}

void WorkerPool::Work(std::size_t index, int cpu, const PinThread& pin) {
  // A thread starts with the control word of the thread that made it;
  // every kernel here must run under the program's own.
  ClearFpuExceptions();
  LoadFpuControlWord(kFpuControlRun);
  std::string error;
  if (cpu != kAnyProcessor) {
    if (const std::optional<std::string> reason = pin(cpu)) {
      error = "cannot pin a thread to processor " + std::to_string(cpu) + " (" + *reason + ")";
    }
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

}  // namespace quibex::batch
