// The platform of the real programs on Linux: the wall clock and a monotonic
// clock anchored to it, standard output and error, the environment, results
// files in the current directory, waits woken by a quit request, and the
// display back ends that main hands over. Constructing it starts the
// runtime: the trapping x87 control word is loaded, the SIGFPE handler is
// installed, and SIGTERM and SIGHUP become quit requests.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quibex {

class LinuxPlatform : public Platform {
 public:
  // The factories are the back ends of this build; quibex-bench, which opens
  // no display, passes none.
  explicit LinuxPlatform(DisplayFactories factories = {});

  ClockDate ReadDate() override;
  ClockTime ReadTime() override;
  ClockTime ReadSteadyTime() override;
  std::int64_t MonotonicNanoseconds() override;
  std::optional<std::int64_t> ThreadCpuNanoseconds() override;
  void WaitUntil(std::int64_t deadline_ns) override;
  int WakeDescriptor() override;
  void SetInterruptHandling(InterruptHandling handling) override;
  std::ostream& Console() override;
  std::ostream& ErrorConsole() override;
  bool ConsoleIsTerminal() override;
  bool InputAndOutputAreTerminals() override;
  const char* Environment(const char* name) override;
  DisplayOpenResult OpenDisplay() override;
  std::string DescribeDisplayChoice() override;
  std::string FileDirectory() override { return "."; }
  [[noreturn]] void Exit(int code) override;

 private:
  DisplayFactories factories_;
  // Nanoseconds since local midnight at the moment the monotonic clock read
  // anchor_monotonic_ns_.
  std::int64_t anchor_time_of_day_ns_ = 0;
  std::int64_t anchor_monotonic_ns_ = 0;
};

// Loads the trapping control word, installs the SIGFPE handler and makes
// SIGTERM and SIGHUP quit requests; the LinuxPlatform constructor calls it.
void StartRuntime();

}  // namespace quibex
