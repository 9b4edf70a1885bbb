// The seam between the system and the machine it runs on. The console, clock
// and runtime services (services.h) reach the outside world only through the
// Platform installed with InstallPlatform: the Linux one for the programs, the
// headless one for tests and the batch front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/framebuffer.h"
#include "platform/keys.h"

namespace quibex {

struct ClockDate {
  std::uint16_t year = 0;  // four digits
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t day_of_week = 0;  // 0 = Sunday
};

struct ClockTime {
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t hundredths = 0;
  // Microseconds within the current hundredth, 0..9999: the resolution the
  // seconds-of-day clock adds beyond the hundredths.
  std::uint16_t microseconds = 0;
};

// The time of day of a count of microseconds since some midnight, taken
// modulo one day (negative counts from the day before).
ClockTime TimeOfDayFromMicroseconds(std::int64_t microseconds);

// A display back end: shows the framebuffer and delivers keys. One is open
// between initgraph and closegraph.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // Shows the framebuffer as it is now, palette included. Called by the
  // services only when drawing is pending, before they read a key, wait or
  // read the clock; never between a kernel's two clock readings otherwise.
  // The frame is the caller's; it is not kept past the call.
  virtual void Present(const Framebuffer& frame) = 0;
  // Moves every key that has arrived into the buffer, without waiting.
  // Calls RequestQuit for a close request from outside.
  virtual void PollInput(KeyBuffer& keys) = 0;
  // Blocks until at least one key has been moved into the buffer or a quit
  // has been requested; may return early, the caller polls again.
  virtual void WaitForInput(KeyBuffer& keys) = 0;
  // Restores the display as it was before the back end opened: the window
  // closes, the terminal leaves raw mode. Safe to call more than once, and
  // from the runtime error exit.
  virtual void Close() = 0;
};

struct DisplayOpenResult {
  std::unique_ptr<DisplayBackend> display;
  // Why no display could open, for the one line on standard error.
  std::string failure_reason;
};

// A write failure injected by a test: the write that would pass after_bytes
// in a file fails with the error number.
struct FileWriteFault {
  std::size_t after_bytes = 0;
  int error_number = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The wall-clock date and time, for the date and time texts.
  virtual ClockDate ReadDate() = 0;
  virtual ClockTime ReadTime() = 0;
  // The time of day from a monotonic clock anchored to the wall clock at
  // program start, so that a clock step cannot corrupt a measurement.
  virtual ClockTime ReadSteadyTime() = 0;
  // Blocks for the given milliseconds.
  virtual void Wait(std::uint16_t milliseconds) = 0;
  virtual void ToneOn(std::uint16_t frequency_hz) = 0;
  virtual void ToneOff() = 0;

  // Standard output and standard error, and whether standard output is a
  // terminal (for the bright text attribute).
  virtual std::ostream& Console() = 0;
  virtual std::ostream& ErrorConsole() = 0;
  virtual bool ConsoleIsTerminal() = 0;

  // The value of an environment variable, or nullptr.
  virtual const char* Environment(const char* name) = 0;

  // Opens the display back end that suits the machine, or says why none can.
  virtual DisplayOpenResult OpenDisplay() = 0;

  // The directory results files go to ("." for the programs) and an injected
  // write failure, if any.
  virtual std::string FileDirectory() = 0;
  virtual std::optional<FileWriteFault> WriteFault() { return std::nullopt; }

  // Ends the program with the exit code after restoring the display. The
  // headless platform throws HeadlessExit instead, so a test can go on.
  [[noreturn]] virtual void Exit(int code) = 0;
};

// Installs the platform the services use; the caller keeps ownership and
// keeps it alive while the services run.
void InstallPlatform(Platform* platform);
Platform& CurrentPlatform();
// The installed platform, or nullptr before the first InstallPlatform.
Platform* InstalledPlatform();

}  // namespace quibex
