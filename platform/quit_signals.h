// Signals as quit requests, for both programs. The handler requests the quit
// (services.h) and makes the wake descriptor readable, both async-signal-safe,
// so a wait blocked in poll(2) returns at once. A signal that was ignored when
// the program started (nohup ignores SIGHUP, a shell ignores SIGINT for a
// background job) stays ignored: whoever started the program asked for that.
#pragma once

#include <signal.h>

namespace quibex {

enum class QuitSignal { Installed, IgnoredAtStart };

// Makes the signal a quit request, unless it was ignored at start.
QuitSignal InstallQuitSignal(int signal_number);
// Gives the signal a handler of its own (restarting interrupted calls),
// unless it was ignored at start.
QuitSignal InstallSignalHandler(int signal_number, void (*handler)(int));
// Gives the signal back the disposition it had before this program first
// changed it; async-signal-safe.
void RestoreSignalAsAtStart(int signal_number);
// Whether the signal was ignored when the program started: as it stood
// before this program first changed it, or as it stands when it never did.
bool SignalIgnoredAtStart(int signal_number);
// Ends the program by the signal as if it had never been caught: its default
// disposition back, unblocked in the calling thread, raised. A shell then
// sees a program that the signal ended. Returns only if the signal did not
// end the program.
void EndBySignal(int signal_number);

// While it lives, SIGPIPE is blocked in the calling thread, so that a write
// into a pipe whose reader went away fails with EPIPE for the caller to
// handle instead of ending the program.
class PipeSignalHeld {
 public:
  PipeSignalHeld();
  // Unblocks it: a SIGPIPE that is still pending (one sent from outside) is
  // delivered then.
  ~PipeSignalHeld();
  // After a write failed with EPIPE: takes back the SIGPIPE it raised, so
  // that it is never delivered.
  void TakeBackRaisedSignal();
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t previous_mask_{};
};

// The wake descriptor (an eventfd), made once; readable from the first quit
// request on, for good. -1 until OpenQuitWakeDescriptor.
void OpenQuitWakeDescriptor();
int QuitWakeDescriptor();
// Makes the descriptor readable; async-signal-safe, keeps errno.
void WakeForQuit() noexcept;

// What a wait for a descriptor came to.
enum class DescriptorWait { Ready, Woken, TimedOut, Failed };

// The one way to wait for a descriptor that a quit request must be able to
// end: until it is ready for the events (POLLIN, POLLOUT), the wake
// descriptor (when not -1) is readable, or timeout_ms pass (-1: no limit).
// Ready wins when both are. An interrupted wait is taken up again with what
// is left of the time; Failed carries poll's errno.
DescriptorWait WaitForDescriptor(int descriptor, short events, int wake_descriptor, int timeout_ms);
// The same with the quit requests' wake descriptor: Woken means a quit was
// requested.
DescriptorWait WaitForDescriptorOrQuit(int descriptor, short events, int timeout_ms);

}  // namespace quibex
