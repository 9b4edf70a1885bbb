// The console, clock and runtime services over the installed platform: the
// key buffer and quit request, presenting pending drawing, waits, the tone,
// the clock, the console, and the program's exits.
#include "platform/services.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/framebuffer.h"
#include "platform/quit_signals.h"

extern "C" char __executable_start;  // the linker's start of the program image

namespace quibex {

namespace {

Platform* installed_platform = nullptr;
KeyBuffer key_buffer;
// Set by a signal's handler and read from any thread (quibex-bench's
// workers ask it between their calls): an atomic that takes no lock, which a
// handler may set.
std::atomic<bool> quit_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
volatile std::sig_atomic_t quit_signal = 0;
bool quit_escape_queued = false;
std::unique_ptr<DisplayBackend> display;
// A display given up by the runtime error exit: kept, never destroyed, since
// its destructor may do what a signal handler must not.
DisplayBackend* abandoned_display = nullptr;

// Moves keys that have arrived into the buffer, and the Escape of a quit
// request that came in since the last look. A full buffer refuses that
// Escape like any key, so it is offered again at each look until it fits.
void GatherKeys() {
  if (display) display->PollInput(key_buffer);
  if (quit_requested && !quit_escape_queued) {
    quit_escape_queued = key_buffer.Push(KeyCode::Ordinary(kKeyEscape));
  }
}

}  // namespace

void InstallPlatform(Platform* platform) { installed_platform = platform; }

Platform& CurrentPlatform() { return *installed_platform; }

Platform* InstalledPlatform() { return installed_platform; }

void PresentPendingDrawing() {
  if (display && TakeFramebufferChanged()) display->Present(DisplayFramebuffer());
}

std::uint8_t ReadConsoleKey() {
  PresentPendingDrawing();
  for (;;) {
    GatherKeys();
    if (key_buffer.CharacterWaiting()) return key_buffer.ReadCharacter();
    if (quit_requested || !display) return kKeyEscape;
    display->WaitForInput(key_buffer, kNoDeadline);
  }
}

bool ConsoleKeyWaiting() {
  PresentPendingDrawing();
  GatherKeys();
  return key_buffer.CharacterWaiting();
}

void RequestQuit() {
  quit_requested.store(true);
  WakeForQuit();
}

void RequestQuitBySignal(int signal_number) {
  if (quit_signal == 0) quit_signal = signal_number;
  RequestQuit();
}

bool QuitRequested() { return quit_requested.load(); }

int QuitRequestSignal() { return quit_signal; }

// The wait goes through the display's WaitForInput, so that a window keeps
// repainting, moving and closing; keys that arrive meanwhile stay in the
// buffer. A quit request ends it early.
void WaitMilliseconds(std::uint16_t milliseconds) {
  PresentPendingDrawing();
  Platform& platform = CurrentPlatform();
  const std::int64_t deadline_ns =
      platform.MonotonicNanoseconds() + static_cast<std::int64_t>(milliseconds) * 1000000;
  while (!quit_requested && platform.MonotonicNanoseconds() < deadline_ns) {
    if (display) {
      display->WaitForInput(key_buffer, deadline_ns);
    } else {
      platform.WaitUntil(deadline_ns);
    }
  }
  GatherKeys();
}

// The speaker is the display's: a window sounds it, and with no display open
// there is nothing to sound it on.
void ToneOn(std::uint16_t frequency_hz) {
  if (display) display->ToneOn(frequency_hz);
}

void ToneOff() {
  if (display) display->ToneOff();
}

ClockDate ReadClockDate() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadDate();
}

ClockTime ReadClockTime() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadTime();
}

ClockTime ReadSteadyClockTime() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadSteadyTime();
}

std::uint8_t FpuIndicator() {
  const char* setting = CurrentPlatform().Environment("87");
  if (setting != nullptr) return (setting[0] == 'Y' || setting[0] == 'y') ? 3 : 0;
  // Every x86-64 processor has the unit (an 80387 or later).
  return 3;
}

// ---------------------------------------------------------------------------
// Console and exits.

void WriteConsoleText(std::string_view text) {
  CurrentPlatform().Console().write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteConsoleLine() { WriteConsoleText("\r\n"); }

void BrightText() {
  if (CurrentPlatform().ConsoleIsTerminal()) WriteConsoleText("\x1b[1m");
}

void NormalText() {
  if (CurrentPlatform().ConsoleIsTerminal()) WriteConsoleText("\x1b[0m");
  CurrentPlatform().Console().flush();
}

bool OpenDisplayBackend(std::string* failure_reason) {
  DisplayOpenResult opened = CurrentPlatform().OpenDisplay();
  if (!opened.display) {
    if (failure_reason != nullptr) *failure_reason = opened.failure_reason;
    return false;
  }
  display = std::move(opened.display);
  return true;
}

void CloseDisplayBackend() {
  if (display) {
    display->Close();
    display.reset();
  }
}

void ExitProgram(int code) {
  CloseDisplayBackend();
  CurrentPlatform().Console().flush();
  CurrentPlatform().Exit(code);
  std::abort();  // a platform's Exit does not return
}

void RuntimeErrorExit(int error_number, const void* place) {
  // The display first, so the message lands on a usable console. This may
  // run inside the SIGFPE handler: the back end's async-signal-safe restore.
  if (display) {
    display->RestoreForRuntimeError();
    abandoned_display = display.release();
  }
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(place) -
                                reinterpret_cast<std::uintptr_t>(&__executable_start);
  char line[64];
  const int length = std::snprintf(line, sizeof line, "Runtime error %d at %08lX.\r\n",
                                   error_number, static_cast<unsigned long>(offset));
  std::ostream& console = CurrentPlatform().Console();
  console.write(line, length);
  console.flush();
  CurrentPlatform().Exit(error_number);
  std::abort();
}

void ResetServicesForTest() {
  key_buffer.Clear();
  quit_requested.store(false);
  quit_signal = 0;
  quit_escape_queued = false;
  if (display) {
    display->Close();
    display.reset();
  }
  ResetTextFilesForTest();
}

}  // namespace quibex
