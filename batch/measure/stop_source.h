// The one way a stop reaches the worker pool's users (the measuring engine
// and the soak): a question any thread may ask, whose yes stays yes, and a
// descriptor that becomes readable once the answer may be yes, so that a
// thread asleep meanwhile wakes at once. The pool asks before it hands out a
// job, the job asks between its calls, so that a stop asked for at once
// runs no call and one asked during a call ends after that call.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace quibex::batch {

class StopSource {
 public:
  // Never asks for a stop.
  StopSource() = default;
  // asked says whether a stop was asked for; it is called from any thread,
  // at once from several, and never again once it said yes.
  // wake_descriptor, when not -1, is readable from the moment a stop is
  // asked for (the quit requests' eventfd).
  StopSource(std::function<bool()> asked, int wake_descriptor)
      : asked_(std::move(asked)), wake_descriptor_(wake_descriptor) {}

  StopSource(const StopSource&) = delete;
  StopSource& operator=(const StopSource&) = delete;

  // True once a stop was asked for, and from then on.
  bool Asked() const {
    if (stopped_.load(std::memory_order_acquire)) return true;
    if (!asked_ || !asked_()) return false;
    stopped_.store(true, std::memory_order_release);
    return true;
  }

  // What Asked() last said, without asking.
  bool AlreadyAsked() const { return stopped_.load(std::memory_order_acquire); }

  int WakeDescriptor() const { return wake_descriptor_; }

 private:
  std::function<bool()> asked_;
  int wake_descriptor_ = -1;
  // The answer was yes: the question is not asked again.
  mutable std::atomic<bool> stopped_{false};
};

}  // namespace quibex::batch
