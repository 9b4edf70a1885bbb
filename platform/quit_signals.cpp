#include "platform/quit_signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
void HandleQuitSignal(int) { RequestQuit(); }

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

}  // namespace quibex
