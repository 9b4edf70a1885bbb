// The Linux platform and the runtime start: x87 control word, the SIGFPE
// handler that turns a trapped floating-point fault into the runtime error
// exit, and the quit request from SIGTERM and SIGHUP.
#include "platform/linux_platform.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "platform/display_choice.h"
#include "platform/fpu.h"
#include "platform/quit_signals.h"
#include "platform/services.h"
#include "platform/standard_descriptors.h"

namespace quibex {

namespace {

std::int64_t ReadMonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

ClockTime TimeOfDay(std::int64_t nanoseconds) {
  return TimeOfDayFromMicroseconds(nanoseconds / 1000);
}

// A trapped x87 exception, or the processor's divide error. An integer
// division by zero leaves the x87 status untouched (it may even hold a masked
// flag from earlier), so it is told by its signal code first. Otherwise the
// status word in the saved context says which unmasked exception is pending,
// and the unit's last instruction pointer is the place of the fault.
void HandleFloatingPointFault(int, siginfo_t* info, void* context) {
  // quibex-bench's threads may trap together: the first ends the program,
  // the others wait here for that instead of writing and exiting as well.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  int error_number = kRuntimeErrorInvalidOperation;
  const void* place = info->si_addr;
  const auto* user_context = static_cast<const ucontext_t*>(context);
  if (info->si_code == FPE_INTDIV) {
    error_number = kRuntimeErrorDivisionByZero;
  } else if (user_context != nullptr && user_context->uc_mcontext.fpregs != nullptr) {
    const auto& fpu = *user_context->uc_mcontext.fpregs;
    const unsigned pending = fpu.swd & ~fpu.cwd & 0x3F;
    if (pending & 0x01) {
      error_number = kRuntimeErrorInvalidOperation;
    } else if (pending & 0x04) {
      error_number = kRuntimeErrorDivisionByZero;
    } else if (pending & 0x08) {
      error_number = kRuntimeErrorOverflow;
    }
    if (fpu.rip != 0) place = reinterpret_cast<const void*>(fpu.rip);
  } else if (info->si_code == FPE_FLTDIV) {
    error_number = kRuntimeErrorDivisionByZero;
  } else if (info->si_code == FPE_FLTOVF) {
    error_number = kRuntimeErrorOverflow;
  }
  // The unit must not trap again while the exit formats its message.
  ClearFpuExceptions();
  LoadFpuControlWord(kFpuControlMasked);
  RuntimeErrorExit(error_number, place);
}

}  // namespace

void StartRuntime() {
  // Before the runtime opens its first descriptor (the quit wake one).
  OccupyClosedStandardDescriptors();
  struct sigaction fault {};
  fault.sa_sigaction = HandleFloatingPointFault;
  fault.sa_flags = SA_SIGINFO;
  sigemptyset(&fault.sa_mask);
  ::sigaction(SIGFPE, &fault, nullptr);

  OpenQuitWakeDescriptor();
  InstallQuitSignal(SIGTERM);
  InstallQuitSignal(SIGHUP);

  ClearFpuExceptions();
  LoadFpuControlWord(kFpuControlRun);
}

LinuxPlatform::LinuxPlatform(DisplayFactories factories) : factories_(std::move(factories)) {
  StartRuntime();
  // Anchor the monotonic clock to the local time of day, once.
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  anchor_monotonic_ns_ = ReadMonotonicNanoseconds();
  tm local{};
  ::localtime_r(&wall.tv_sec, &local);
  anchor_time_of_day_ns_ =
      (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) *
          1000000000LL +
      wall.tv_nsec;
}

ClockDate LinuxPlatform::ReadDate() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint16_t>(local.tm_mon + 1), static_cast<std::uint16_t>(local.tm_mday),
          static_cast<std::uint16_t>(local.tm_wday)};
}

ClockTime LinuxPlatform::ReadTime() {
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  tm local{};
  ::localtime_r(&wall.tv_sec, &local);
  return TimeOfDay(
      (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) *
          1000000000LL +
      wall.tv_nsec);
}

ClockTime LinuxPlatform::ReadSteadyTime() {
  return TimeOfDay(anchor_time_of_day_ns_ + (ReadMonotonicNanoseconds() - anchor_monotonic_ns_));
}

std::int64_t LinuxPlatform::MonotonicNanoseconds() { return ReadMonotonicNanoseconds(); }

std::optional<std::int64_t> LinuxPlatform::ThreadCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A quit request that comes during the poll makes the wake descriptor
// readable, which ends the poll at once; one that came before is seen here.
void LinuxPlatform::WaitUntil(std::int64_t deadline_ns) {
  if (QuitRequested()) return;
  const int timeout_ms = PollTimeoutMilliseconds(deadline_ns, ReadMonotonicNanoseconds());
  if (timeout_ms == 0) return;
  pollfd wake{QuitWakeDescriptor(), POLLIN, 0};
  ::poll(&wake, 1, timeout_ms);
}

int LinuxPlatform::WakeDescriptor() { return QuitWakeDescriptor(); }

void LinuxPlatform::SetInterruptHandling(InterruptHandling handling) {
  switch (handling) {
    case InterruptHandling::QuitRequest:
      InstallQuitSignal(SIGINT);
      return;
    case InterruptHandling::AsAtStart:
      RestoreSignalAsAtStart(SIGINT);
      return;
  }
}

std::ostream& LinuxPlatform::Console() { return std::cout; }
std::ostream& LinuxPlatform::ErrorConsole() { return std::cerr; }
bool LinuxPlatform::ConsoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool LinuxPlatform::InputAndOutputAreTerminals() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}
const char* LinuxPlatform::Environment(const char* name) { return std::getenv(name); }

DisplayOpenResult LinuxPlatform::OpenDisplay() { return OpenChosenDisplay(*this, factories_); }

std::string LinuxPlatform::DescribeDisplayChoice() {
  return quibex::DescribeDisplayChoice(*this, factories_);
}

void LinuxPlatform::Exit(int code) {
  std::cout.flush();
  std::cerr.flush();
  // From any thread but the main one (a worker whose kernel trapped), exit's
  // destructors would run under the threads that still work.
  if (::gettid() != ::getpid()) ::_exit(code);
  std::exit(code);
}

}  // namespace quibex
