// The measuring engine of quibex-bench: the run's kernels on one or more
// processors at once. A pool of worker threads, each pinned to its own
// logical processor (or, for a run of one thread without --pin, left where
// the system puts it) and each setting the program's x87 control word
// itself (a thread starts with the word of the thread that made it), runs
// the kernels exactly as the interactive program does: every thread fills
// its own data on its own stack and times only the loop with TimeKernel.
// Before every kernel the threads meet at a barrier, where one decision is
// taken for all of them (go on, or stop for a quit request); after their
// fills they meet again and start their loops together, so that the
// kernels overlap.
//
// One measurement covers one or several thread counts: a run of one
// thread is the count 1 alone; 1 and N, or a scaling curve. Their blocks of
// repetitions take turns, round after round, so that every count sees the
// same spells of a machine that changes speed, and the single-thread figure
// that the others are divided by comes from the same time and the same
// first processor. After a measurement of several threads every worker
// runs the kernels once more, all at once, keeping what each computed, and
// worker 0 alone does the same: the evidence that every thread did the work
// of one thread alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/measure/call_probe.h"
#include "batch/measure/runner.h"
#include "batch/measure/stop_source.h"
#include "batch/measure/topology.h"
#include "batch/verify/kernel_check.h"
#include "core/catalogue.h"

namespace quibex::batch {

// The clock of each worker. The program gives every worker the same
// monotonic clock, which any thread may read at once; a test scripts one per
// worker. The overlap of the kernels in a report compares the workers'
// readings, which is only meaningful when they count on one time line.
using WorkerClocks = std::function<BenchClock&(std::size_t worker)>;

struct ThreadRunnerSettings {
  // The run, passes, and repetitions: a fixed number per thread count, or
  // with min_time_s the cap while every count is timed at least that long.
  RunnerSettings runner;
  // The processor of each worker, in the order threads are added; the
  // first count threads of it run a step of count threads. kAnyProcessor
  // leaves a worker unpinned.
  std::vector<int> cpus;
  // The physical core of each worker's processor, any number that is equal
  // for SMT siblings; empty when every processor is a core of its own.
  std::vector<int> cores;
  // Makes each worker's probe of the machine around its calls, in the
  // worker; none for no probe.
  CallProbeFactory probes;
  // The thread counts, ascending and each at most cpus.size(); the first
  // is 1, the baseline of the others.
  std::vector<int> counts;
  // How each worker pins itself to its processor: the system's, or a
  // fixture machine's for a test of the program.
  PinThread pin = PinCallingThread;
  // Tests only: the passes a faulty loop counts.
  CheckSeams seams;
};

// What one worker timed in one step, per test in TestKind order, one entry
// per recorded repetition.
struct WorkerSamples {
  // The time that passed between the two readings, and the thread's CPU
  // time in it.
  std::array<std::vector<std::int64_t>, kTestCount> elapsed_ns{};
  std::array<std::vector<std::int64_t>, kTestCount> cpu_ns{};
  // What the machine did around each call; empty without a probe.
  std::array<std::vector<CallConditions>, kTestCount> conditions{};
  // When each timed loop started, on the worker's clock.
  std::array<std::vector<std::int64_t>, kTestCount> start_ns{};
  // The seed after each fill, the warm-up's included.
  std::array<std::vector<std::uint32_t>, kTestCount> seed_after_fill{};
};

struct ThreadStep {
  int threads = 0;
  std::int32_t repetitions = 0;
  // One per thread, worker 0 first.
  std::vector<WorkerSamples> workers;
  // The longest of the threads' loops of each kernel call (they start
  // together), summed over the recorded repetitions and over the warm-up;
  // and over the recorded calls in which no thread lost time to the
  // machine, which --min-time counts.
  std::int64_t timed_ns = 0;
  std::int64_t warm_up_ns = 0;
  std::int64_t undisturbed_ns = 0;
};

// What a kernel left in its data after all its passes: a checksum of all of
// it (operands or texts, and the sink) and the sink as --dump writes it.
struct KernelOutcome {
  std::uint64_t checksum = 0;
  std::string sink;
  // The passes the loop counted.
  std::int32_t passes_run = 0;
  bool operator==(const KernelOutcome&) const = default;
};

struct WorkerFacts {
  int cpu = 0;
  // Read in the thread just before its first timed loop.
  std::uint16_t control_word = 0;
  // Per test of the run, computed while every worker computed its own.
  std::array<KernelOutcome, kTestCount> outcomes{};
  // Per test, the first count of passes that one of this worker's timed
  // loops returned other than the passes asked for (the warm-up's and the
  // check's included); none where every loop did its passes.
  std::array<std::optional<std::int32_t>, kTestCount> passes_miscounted{};
};

struct ThreadMeasurement {
  RunMode run = RunMode::FullRun;
  std::array<std::int32_t, kTestCount> passes{};
  // One per count, in the order of the settings.
  std::vector<ThreadStep> steps;
  // One per processor of the settings.
  std::vector<WorkerFacts> workers;
  // Worker 0 alone, after the others' outcomes.
  std::array<KernelOutcome, kTestCount> single_outcomes{};
  bool stopped = false;
  // As for one thread: the warm-up's pace of some count says the cap comes
  // first, or the cap came first all the same.
  bool min_time_beyond_cap = false;
  bool cap_reached_first = false;
  // For a minimum time: the machine kept disturbing the calls, and the run
  // ended at kRunLengthLimit times its planned length with less undisturbed
  // time than asked.
  bool run_length_limit_reached = false;
  // The time from the first recorded call's start to the last one's end.
  std::int64_t measured_span_ns = 0;
  // A worker that could not be pinned or started: one line.
  std::string error;
};

// Called before each kernel of every step, in one of the step's threads
// while the others wait, outside every timed interval. repetition 0 is the
// warm-up, -1 the check of the results after the measurement; planned as
// for one thread. Returning false stops every thread before that kernel.
using ThreadProgress =
    std::function<bool(int threads, TestKind test, std::int32_t repetition, std::int32_t planned)>;

// The stop (a quit request) is asked before each block of kernels and then
// before each kernel but the block's first, where the threads meet; a yes
// stops every thread before that kernel. Its wake descriptor has the
// calling thread ask at once, so that the answer waits for the workers.
ThreadMeasurement MeasureThreads(const ThreadRunnerSettings& settings, const WorkerClocks& clocks,
                                 const ThreadProgress& progress = {}, const StopSource& stop = {});

// One line per test whose timed loop, in any worker, did not count the
// passes asked for, naming the test, the passes and the count found (and
// the processor, for several threads): such a test has no rate.
std::vector<std::string> PassesNotRun(const ThreadMeasurement& measurement);

// Where one thread's outcome differs from worker 0's alone: one line each,
// naming the thread's processor and the test.
std::vector<std::string> OutcomeDifferences(const ThreadMeasurement& measurement);

}  // namespace quibex::batch
