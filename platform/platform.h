// The seam between the system and the machine it runs on. The console, clock
// and runtime services (services.h) reach the outside world only through the
// Platform installed with InstallPlatform (the Linux one for the programs, the
// headless one for tests) and through the DisplayBackend it opens for the
// graphics library: an SDL2 window, a terminal, or the headless record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The value of a deadline that never comes: wait for a key alone.
inline constexpr std::int64_t kNoDeadline = INT64_MAX;

// The timeout for poll(2) that ends at the deadline: -1 for no deadline, 0
// once it has passed, else the milliseconds left rounded up, so that a wait
// never wakes just short of its deadline and spins on a zero timeout.
int PollTimeoutMilliseconds(std::int64_t deadline_ns, std::int64_t now_ns);

class Platform;

// A display back end: shows the framebuffer, delivers keys and sounds the
// tone. One is open between initgraph and closegraph; the services own it and
// make every call on the program's one thread (RestoreForRuntimeError may come
// from inside a signal handler on that thread). The back end owns its window
// or terminal state and the last frame it keeps for repainting; the key
// buffer and the framebuffer are the services'.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Shows the framebuffer as it is now, palette included. The services call
  // it only when drawing is pending, before they read a key, wait or read the
  // clock, so never between a kernel's two clock readings. The frame changes
  // after the call: a back end that must repaint later (a window uncovered
  // during a wait) keeps its own copy. Blocks at most while the picture goes
  // to the screen.
  virtual void Present(const Framebuffer& frame) = 0;

  // Never waits for new input. Moves every key that has arrived into the
  // buffer (a key the full buffer refuses is dropped, as on a PC) and handles
  // the back end's pending events: repaint, resize, and a close request from
  // outside, for which it calls RequestQuit. A key whose bytes have only
  // partly arrived (a terminal's escape sequence) may be waited for up to
  // the back end's escape delay, so that it is not seen one kernel late.
  // Called whenever the services look for keys: ConsoleKeyWaiting,
  // ReadConsoleKey and after each wait.
  virtual void PollInput(KeyBuffer& keys) = 0;

  // Blocks until a key has arrived (moved into the buffer, or dropped by a
  // full one), a quit has been requested, or the platform's monotonic clock
  // (Platform::MonotonicNanoseconds) reaches deadline_ns; kNoDeadline waits
  // for a key or a quit alone. Pumps the back end's events meanwhile, so a
  // window repaints, moves and closes during a wait. Polls
  // Platform::WakeDescriptor() beside its own input so that a quit requested
  // by a signal wakes it at once, and never waits in a busy loop. May return
  // early: the services call it again until their own condition holds.
  // Called by ReadConsoleKey (no deadline) and WaitMilliseconds.
  virtual void WaitForInput(KeyBuffer& keys, std::int64_t deadline_ns) = 0;

  // Sounds a square wave of the frequency until ToneOff; a second ToneOn
  // changes the frequency. Neither blocks. A back end without sound does
  // nothing. Called by ErrorTone, around a 16 ms wait.
  virtual void ToneOn(std::uint16_t frequency_hz) = 0;
  virtual void ToneOff() = 0;

  // Restores the display as it was before the back end opened: the tone
  // stops, the window closes, the terminal leaves raw mode and the alternate
  // screen and shows its cursor again. Called by closegraph and by every
  // exit, before anything is written to the console; safe to call twice.
  // Only the destructor follows.
  virtual void Close() = 0;

  // The same restore where only async-signal-safe work is allowed: the
  // runtime error exit calls it from inside the SIGFPE handler, at any point
  // of the program's own code. No allocation, no locks, no library call that
  // may take one: write(2) of bytes prepared at open and tcsetattr(3) of the
  // saved terminal settings at most. Nothing of the back end is called
  // afterwards, not even the destructor: the process exits.
  virtual void RestoreForRuntimeError() noexcept = 0;
};

struct DisplayOpenResult {
  std::unique_ptr<DisplayBackend> display;
  // Why no display could open, one line for standard error.
  std::string failure_reason;
};

// Opens a back end of one kind, or says in one line why it cannot ("cannot
// open the X display :0"). Called at most once, from initgraph through
// Platform::OpenDisplay, on the program's thread; the platform outlives the
// back end. A back end whose library starts threads (SDL's audio and event
// threads) initialises that library inside FpuControlScope(kFpuControlMasked),
// so the threads do not inherit the trapping control word. A window back end
// calls SetInterruptHandling(InterruptHandling::QuitRequest) once it is the
// display and InterruptHandling::AsAtStart in Close.
using DisplayFactory = std::function<DisplayOpenResult(Platform& platform)>;

// The back ends built into the program, which main hands to the Linux
// platform. A back end is a folder with its CMake target (platform/sdl/ with
// quibex_sdl, platform/terminal/ with quibex_terminal) and one factory
// function, say DisplayOpenResult OpenSdlDisplay(Platform&), that
// app/quibex_main.cpp puts here when the build has the target. An empty
// factory means the build has no such back end.
struct DisplayFactories {
  DisplayFactory open_window;
  DisplayFactory open_terminal;
};

// A write failure injected by a test: the write that would pass after_bytes
// in a file fails with the error number.
struct FileWriteFault {
  std::size_t after_bytes = 0;
  int error_number = 0;
};

// What SIGINT does: whatever it did when the program started (end the
// program, or nothing if it was ignored), or request a quit, as a window
// back end wants while it is the display. An interrupt ignored at start stays
// ignored either way.
enum class InterruptHandling { AsAtStart, QuitRequest };

class Platform {
 public:
  virtual ~Platform() = default;

  // The wall-clock date and time, for the date and time texts.
  virtual ClockDate ReadDate() = 0;
  virtual ClockTime ReadTime() = 0;
  // The time of day from a monotonic clock anchored to the wall clock at
  // program start, so that a clock step cannot corrupt a measurement.
  virtual ClockTime ReadSteadyTime() = 0;
  // Nanoseconds of a monotonic clock from an arbitrary origin: the clock the
  // deadlines of WaitForInput and WaitUntil count on. The headless platform
  // answers with its scripted clock.
  virtual std::int64_t MonotonicNanoseconds() = 0;
  // Nanoseconds of the calling thread's CPU time: what it ran, without the
  // time others ran on its processor or the hypervisor took. quibex-bench
  // reads it beside MonotonicNanoseconds around every timed loop. None where
  // there is no such clock: the headless platform has one only when a test
  // scripts it.
  virtual std::optional<std::int64_t> ThreadCpuNanoseconds() = 0;

  // Blocks until MonotonicNanoseconds reaches the deadline or a quit is
  // requested; may return early. The services call it for a timed wait while
  // no display is open (with one open they wait through its WaitForInput).
  virtual void WaitUntil(std::int64_t deadline_ns) = 0;
  // A descriptor that becomes readable at the first quit request and stays
  // readable, for a back end to poll beside its own input; -1 where there is
  // none (the headless platform, whose waits are scripted).
  virtual int WakeDescriptor() = 0;
  // See InterruptHandling; called by a window back end as it opens and closes.
  virtual void SetInterruptHandling(InterruptHandling handling) = 0;

  // Standard output and standard error, and whether standard output is a
  // terminal (for the bright text attribute).
  virtual std::ostream& Console() = 0;
  virtual std::ostream& ErrorConsole() = 0;
  virtual bool ConsoleIsTerminal() = 0;
  // Whether standard input and standard output are both terminals, as the
  // terminal back end needs.
  virtual bool InputAndOutputAreTerminals() = 0;

  // The value of an environment variable, or nullptr.
  virtual const char* Environment(const char* name) = 0;

  // Opens the display back end that suits the machine, or says why none can.
  virtual DisplayOpenResult OpenDisplay() = 0;
  // Which display OpenDisplay would open and why, as a sentence for
  // quibex --help; opens nothing and talks to no display.
  virtual std::string DescribeDisplayChoice() = 0;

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
