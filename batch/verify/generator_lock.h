// The spinning wait of quibex-bench's threads, and the lock that every fill
// from the kernels' generator takes: the generator is one global of the
// kernels, and threads that fill at once must not draw from it together.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace quibex::batch {

// One turn of a wait that keeps its processor busy: why the threads spin
// rather than sleep is said at their meetings (measure/worker_pool.h).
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

// The kernels' generator is one global that every fill draws from. Each
// worker keeps its own place in the sequence and fills under this lock with
// the global set to that place, so every thread gets the data one thread
// alone would get, whatever the others do meanwhile.
SpinLock& GeneratorLock();

}  // namespace quibex::batch
