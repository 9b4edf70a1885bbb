// What /proc tells of another process, for tests that watch a program from
// outside: its processor time, its children, whether it has ended, which
// signals it has a handler for, and the lines of its status file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quibex::testing {

// User and system time of every thread of the process, in nanoseconds; -1
// when the process is gone.
std::int64_t ProcessorNanoseconds(pid_t pid);

// The first living process whose parent is the given one; -1 if there is none.
pid_t ChildOf(pid_t parent);

// Whether the process has ended: gone, or a zombie its parent has not
// collected yet.
bool ProcessGone(pid_t pid);

// Whether the process has installed a handler for the signal.
bool CatchesSignal(pid_t pid, int signal_number);

// The value of one line of the process's status file ("VmHWM", "SigCgt"),
// without its name; empty when the line or the process is not there.
std::string StatusValue(pid_t pid, const std::string& name);

}  // namespace quibex::testing
