// The platform of the real programs on Linux: the wall clock and a monotonic
// clock anchored to it, standard output and error, the environment, results
// files in the current directory, and the display back end that suits the
// machine. Constructing it starts the runtime: the trapping x87 control word
// is loaded and the SIGFPE, SIGTERM and SIGHUP handlers are installed.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace quibex {

class LinuxPlatform : public Platform {
 public:
  LinuxPlatform();

  ClockDate ReadDate() override;
  ClockTime ReadTime() override;
  ClockTime ReadSteadyTime() override;
  void Wait(std::uint16_t milliseconds) override;
  void ToneOn(std::uint16_t frequency_hz) override;
  void ToneOff() override;
  std::ostream& Console() override;
  std::ostream& ErrorConsole() override;
  bool ConsoleIsTerminal() override;
  const char* Environment(const char* name) override;
  DisplayOpenResult OpenDisplay() override;
  std::string FileDirectory() override { return "."; }
  [[noreturn]] void Exit(int code) override;

 private:
  // Nanoseconds since local midnight at the moment the monotonic clock read
  // anchor_monotonic_ns_.
  std::int64_t anchor_time_of_day_ns_ = 0;
  std::int64_t anchor_monotonic_ns_ = 0;
};

// Loads the trapping control word and installs the runtime's signal
// handlers; the LinuxPlatform constructor calls it.
void StartRuntime();

// The chosen back end from the variable QUIBEX_DISPLAY and what the machine
// offers, as a name for messages: "window", "terminal" or none.
enum class DisplayChoice { Window, Terminal, None };
DisplayChoice ChooseDisplay(const char* forced, bool graphical_display, bool terminal);

}  // namespace quibex
