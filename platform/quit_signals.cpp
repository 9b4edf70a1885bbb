#include "platform/quit_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/services.h"

namespace quibex {

namespace {

volatile std::sig_atomic_t wake_descriptor = -1;

// The disposition each signal had before this program first changed it.
struct StartDisposition {
  bool saved = false;
  struct sigaction action {};
};
std::array<StartDisposition, NSIG> start_dispositions{};

bool KnownSignal(int signal_number) { return signal_number > 0 && signal_number < NSIG; }

void SaveStartDisposition(int signal_number) {
  StartDisposition& start = start_dispositions[static_cast<std::size_t>(signal_number)];
  if (start.saved) return;
  ::sigaction(signal_number, nullptr, &start.action);
  start.saved = true;
}

// RequestQuit makes the descriptor readable itself.
void HandleQuitSignal(int signal_number) { RequestQuitBySignal(signal_number); }

}  // namespace

QuitSignal InstallQuitSignal(int signal_number) {
  OpenQuitWakeDescriptor();
  return InstallSignalHandler(signal_number, HandleQuitSignal);
}

QuitSignal InstallSignalHandler(int signal_number, void (*handler)(int)) {
  if (!KnownSignal(signal_number)) return QuitSignal::IgnoredAtStart;
  SaveStartDisposition(signal_number);
  if (start_dispositions[static_cast<std::size_t>(signal_number)].action.sa_handler == SIG_IGN) {
    return QuitSignal::IgnoredAtStart;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // Restarting keeps ordinary reads and writes whole; the wake does not rely
  // on interrupting anything, and poll(2) is never restarted anyway.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  return QuitSignal::Installed;
}

void RestoreSignalAsAtStart(int signal_number) {
  if (!KnownSignal(signal_number)) return;
  const StartDisposition& start = start_dispositions[static_cast<std::size_t>(signal_number)];
  if (start.saved) ::sigaction(signal_number, &start.action, nullptr);
}

bool SignalIgnoredAtStart(int signal_number) {
  if (!KnownSignal(signal_number)) return false;
  const StartDisposition& start = start_dispositions[static_cast<std::size_t>(signal_number)];
  struct sigaction now {};
  if (!start.saved) ::sigaction(signal_number, nullptr, &now);
  return (start.saved ? start.action : now).sa_handler == SIG_IGN;
}

void EndBySignal(int signal_number) {
  if (!KnownSignal(signal_number)) return;
  struct sigaction uncaught {};
  uncaught.sa_handler = SIG_DFL;
  sigemptyset(&uncaught.sa_mask);
  ::sigaction(signal_number, &uncaught, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
}

PipeSignalHeld::PipeSignalHeld() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask_);
}

PipeSignalHeld::~PipeSignalHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr); }

void PipeSignalHeld::TakeBackRaisedSignal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const timespec no_wait{};
  while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
}

void OpenQuitWakeDescriptor() {
  if (wake_descriptor < 0) wake_descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

int QuitWakeDescriptor() { return wake_descriptor; }

void WakeForQuit() noexcept {
  const int descriptor = wake_descriptor;
  if (descriptor < 0) return;
  const int saved_errno = errno;
  // Never read back: the count only grows, so the descriptor stays readable.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
  errno = saved_errno;
}

namespace {

std::int64_t NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

DescriptorWait WaitForDescriptor(int descriptor, short events, int wake_descriptor,
                                 int timeout_ms) {
  const std::int64_t deadline_ms = timeout_ms < 0 ? -1 : NowMilliseconds() + timeout_ms;
  for (;;) {
    pollfd waits[2] = {{descriptor, events, 0}, {wake_descriptor, POLLIN, 0}};
    const nfds_t count = wake_descriptor >= 0 ? 2 : 1;
    int left_ms = -1;
    if (deadline_ms >= 0)
      left_ms = static_cast<int>(std::max<std::int64_t>(0, deadline_ms - NowMilliseconds()));
    const int ready = ::poll(waits, count, left_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return DescriptorWait::Failed;
    }
    if (ready == 0) return DescriptorWait::TimedOut;
    if (waits[0].revents != 0) return DescriptorWait::Ready;
    if (count == 2 && waits[1].revents != 0) return DescriptorWait::Woken;
  }
}

DescriptorWait WaitForDescriptorOrQuit(int descriptor, short events, int timeout_ms) {
  if (QuitRequested()) return DescriptorWait::Woken;
  const int wake = QuitWakeDescriptor();
  if (wake >= 0) return WaitForDescriptor(descriptor, events, wake, timeout_ms);
  // Without a wake descriptor (no handler installed yet) the request is
  // looked at every second.
  const std::int64_t deadline_ms = timeout_ms < 0 ? -1 : NowMilliseconds() + timeout_ms;
  for (;;) {
    int slice_ms = 1000;
    if (deadline_ms >= 0) {
      slice_ms =
          static_cast<int>(std::clamp<std::int64_t>(deadline_ms - NowMilliseconds(), 0, 1000));
    }
    const DescriptorWait waited = WaitForDescriptor(descriptor, events, -1, slice_ms);
    if (waited != DescriptorWait::TimedOut) return waited;
    if (QuitRequested()) return DescriptorWait::Woken;
    if (deadline_ms >= 0 && NowMilliseconds() >= deadline_ms) return DescriptorWait::TimedOut;
  }
}

}  // namespace quibex
