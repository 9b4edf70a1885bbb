// quibex-bench as a whole, over the installed platform: parse the command
// line, check before any work, do what it asks, print or write the result,
// and say how the program ends. It never opens a display.
//
// The exit code, the first of these that holds (ExitCodeOf in
// action_outcome.h states it as one table):
//   2  a wrong option or value, or input that failed, before the output
//      was made, or a request to quit that stopped the work
//   1  a run's figures that cannot stand (nothing is written)
//   2  an output that could not be written, or an action that did not end
//      as asked after its output was made (a baseline that the run cannot
//      be compared with, a soak stopped by a request to quit)
//   1  --verify or --soak found differences, a thread computed differently
//      from one thread alone, or --verify-first found a kernel differing
//   3  --fleet: a node lies outside the fleet or computed wrongly;
//      --fail-if-slower: a figure significantly slower than allowed
//   0  done
// After a quit signal, or on a caller's pipe whose reader went away, the
// program ends by that signal instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>

#include "batch/cli/action_outcome.h"
#include "batch/history/history_location.h"
#include "batch/measure/machine_info.h"
#include "batch/measure/runner.h"
#include "batch/measure/thread_runner.h"
#include "batch/measure/topology.h"
#include "batch/verify/kernel_check.h"

namespace quibex::batch {

struct BenchEnvironment {
  std::ostream* out = nullptr;
  // The descriptor behind out when it is standard output, -1 otherwise. It
  // is checked before any work: open for writing, and no file that an output
  // replaces or an input that the output would destroy.
  int out_descriptor = -1;
  std::ostream* err = nullptr;
  // Progress lines go to err only when it is a terminal.
  bool err_is_terminal = false;
  // Where the machine's facts are read: the host's for the program, a
  // fixture tree for a test.
  MachineRoots roots;
  // The processors the program may run on and how a thread is pinned: the
  // system's for the program, a fixture machine's for a test.
  Processors processors;
  // What reads the machine around every kernel call (the reference loop,
  // the counters of switches, waits, steal and quota): the machine's own
  // for the program; none, or a script, for a test.
  CallProbeFactory probes;
  // Tests only: results changed as a faulty unit would, for --verify and
  // --soak.
  CheckSeams seams;
  // Where the history is and whether it records: the environment's for the
  // program; by default no store and no recording, so that a test records
  // only into a store it names.
  HistorySettings history;
  // The time of day in UTC as seconds since 1970, for a report's time: the
  // system's clock unless a test fixes it.
  std::function<std::int64_t()> utc_seconds = [] {
    return static_cast<std::int64_t>(std::time(nullptr));
  };
  // The clock the progress line tells the time that passed by, in
  // nanoseconds of a monotonic clock: the system's unless a test scripts
  // it. It is not the measuring clock, so that showing progress reads
  // nothing a measurement counts; it may be read from any thread.
  std::function<std::int64_t()> progress_ns = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
  };
};

// How quibex-bench ends. A program that a signal stopped ends by that
// signal, as the shell expects (a loop stops on Ctrl+C): a quit signal once
// everything is cleaned up and the outputs are written, SIGPIPE when the
// reader of the caller's pipe went away. The exit code stands where the
// signal does not end the program.
struct BenchEnding {
  int exit_code = kExitSuccess;
  // 0: the exit code alone.
  int signal_number = 0;
};

// arguments: the command line after the program's name. It ends nothing
// itself: QuibexBenchMain does, so that a test may run it in its own process.
BenchEnding RunQuibexBench(std::span<const std::string_view> arguments,
                           const BenchEnvironment& env);

// The program's entry: installs the Linux platform (the trapping control word
// and the runtime's signal handlers), runs over standard output and error,
// and ends as RunQuibexBench says.
int QuibexBenchMain(int argc, char** argv);

}  // namespace quibex::batch
