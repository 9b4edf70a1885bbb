// The console, clock and runtime services the system calls, with decimal
// formatting (formatting.h) and text files (text_files.h), so that the rest
// of the tree includes this one header. Each service that reads a key, waits
// or reads the clock first presents pending drawing, so a label drawn before
// a clock reading is on screen when the clock is read, and nothing is
// presented between a kernel's two readings.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_string.h"
#include "platform/ext80.h"
#include "platform/formatting.h"
#include "platform/platform.h"
#include "platform/text_files.h"

namespace quibex {

// Keyboard. ReadConsoleKey waits for a key; an extended key gives 0 and, on
// the next call, its scan code. After a quit request a read from an empty
// buffer returns Escape at once.
std::uint8_t ReadConsoleKey();
bool ConsoleKeyWaiting();
// A request to quit from outside (a signal, the window's close button): puts
// an Escape in the buffer and stays set, and wakes a blocked wait. Safe to
// call from a signal handler (the Escape is queued on the next poll).
void RequestQuit();
// The same from a quit signal's handler, which also remembers the first such
// signal: quibex-bench ends by it once its output is written.
void RequestQuitBySignal(int signal_number);
// Any thread may ask.
bool QuitRequested();
// The signal of the first quit request that came from one; 0 when none did
// (the window's close button, a test).
int QuitRequestSignal();

// Returns after the milliseconds, or at once when a quit is requested. Keys
// that arrive meanwhile stay in the buffer.
void WaitMilliseconds(std::uint16_t milliseconds);
// The tone of the open display; nothing when none is open.
void ToneOn(std::uint16_t frequency_hz);
void ToneOff();

ClockDate ReadClockDate();
ClockTime ReadClockTime();
// The steady time of day that measurements use; see Platform::ReadSteadyTime.
ClockTime ReadSteadyClockTime();

// 0 when no floating-point unit is present. The environment variable "87":
// a value beginning with Y or y means present, any other absent; unset, the
// unit is probed (x86-64 always has one).
std::uint8_t FpuIndicator();

// The console (standard output) as a text destination.
void WriteConsoleText(std::string_view text);
void WriteConsoleLine();  // CR LF
// The terminal's bold attribute when standard output is a terminal; nothing
// otherwise.
void BrightText();
void NormalText();

// Presents pending drawing; the services above call it themselves.
void PresentPendingDrawing();

// Opens and closes the display back end for the graphics library.
bool OpenDisplayBackend(std::string* failure_reason);
void CloseDisplayBackend();

[[noreturn]] void ExitProgram(int code);
// The runtime error exit: restores the display, writes "Runtime error N at
// PLACE." and CR LF on standard output and exits with N. The place is the
// code offset within the program image, which addr2line resolves.
[[noreturn]] void RuntimeErrorExit(int error_number, const void* place);

inline constexpr int kRuntimeErrorDivisionByZero = 200;
inline constexpr int kRuntimeErrorOverflow = 205;
inline constexpr int kRuntimeErrorInvalidOperation = 207;

}  // namespace quibex
