// Helpers for the quibex-bench tests: a scripted clock for the runner and a
// way to run the whole program over the headless platform and capture what
// it prints.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/measure/machine_info.h"
#include "batch/measure/runner.h"
#include "batch/measure/thread_runner.h"
#include "batch/measure/topology.h"
#include "batch/verify/kernel_check.h"
#include "platform/headless/headless_platform.h"

namespace quibex::batch {

// Each pair of readings (the two around one timed loop) is the next
// interval of the script, repeated from the start when it runs out.
class ScriptedBenchClock final : public BenchClock {
 public:
  explicit ScriptedBenchClock(std::vector<std::int64_t> intervals_ns)
      : intervals_ns_(std::move(intervals_ns)) {}
  std::int64_t NowNanoseconds() override;
  int Readings() const { return readings_; }

 private:
  std::vector<std::int64_t> intervals_ns_;
  std::int64_t now_ns_ = 1000000000;
  int readings_ = 0;
};

// The same script for every thread that reads it, each thread with its
// readings of its own: the workers' clocks of a multi-thread run of the
// whole program, which reads the one platform clock from every worker.
class PerThreadScriptedClock final : public BenchClock {
 public:
  explicit PerThreadScriptedClock(std::vector<std::int64_t> intervals_ns)
      : intervals_ns_(std::move(intervals_ns)) {}
  std::int64_t NowNanoseconds() override;

 private:
  std::vector<std::int64_t> intervals_ns_;
  std::mutex mutex_;
  std::map<std::thread::id, std::unique_ptr<ScriptedBenchClock>> clocks_;
};

// One scripted clock per worker of a multi-thread run, each with its own
// script (or all with the same), so that no clock is read from two threads.
class ScriptedWorkerClocks {
 public:
  ScriptedWorkerClocks(std::size_t workers, const std::vector<std::int64_t>& intervals_ns);
  explicit ScriptedWorkerClocks(const std::vector<std::vector<std::int64_t>>& scripts);
  // Valid while this object lives.
  WorkerClocks Clocks();
  const ScriptedBenchClock& Worker(std::size_t worker) const { return *clocks_[worker]; }

 private:
  std::vector<std::unique_ptr<ScriptedBenchClock>> clocks_;
};

// A measurement of one thread as a test writes it down: per test the
// nanoseconds of each recorded repetition; MeasurementOf makes it the one
// engine's measurement (a single step of one unpinned worker).
struct SingleThreadSamples {
  RunMode run = RunMode::FullRun;
  std::array<std::int32_t, kTestCount> passes = IterationCounts;
  std::int32_t repetitions = 0;
  std::array<std::vector<std::int64_t>, kTestCount> elapsed_ns{};
};
ThreadMeasurement MeasurementOf(const SingleThreadSamples& samples);

// count processors this process may run on, the first of them, repeated
// when there are fewer: the runner pins a worker to each.
std::vector<int> TestProcessors(std::size_t count);

struct BenchRun {
  int exit_code = 0;
  std::string out;
  std::string err;
};

enum class ErrorStream { NotTerminal, Terminal };

// A machine of a test's own: the facts every report holds, none of those
// the machine may not tell.
MachineInfo TestMachine(std::string cpu, int logical_cpus, std::string kernel,
                        std::string compiler);

// The fixture machine the program tests read instead of the host's /proc
// and /sys: one processor under a hypervisor that the processor names KVM,
// the host fixture-host, a performance governor, no boost.
MachineRoots FixtureMachineRoots();

// The fixture machine's processors, which the program tests take instead of
// the host's: these are allowed, whatever the host has, and a thread pinned
// to one of them runs where the system puts it, so that a run of several
// threads is tested on a host of any size. Pinning to another is refused
// as the system refuses a processor outside the mask.
Processors FixtureProcessors(std::vector<int> allowed = {0, 1, 2, 3});

// The time of every program test's run: 2025-06-01T12:00:00Z.
inline constexpr std::int64_t kFixtureRunTime = 1748779200;

// Runs quibex-bench with the arguments over a headless platform whose
// monotonic clock is the one given (read by every worker); fpu_variable is
// the value of the variable 87, empty for none; the machine and its
// processors are the fixture's unless roots and processors say otherwise.
// It runs under the program's x87 control word, as the Linux platform sets
// it.
BenchRun RunBench(const std::vector<std::string>& arguments, BenchClock& clock,
                  const std::string& fpu_variable = "",
                  ErrorStream error_stream = ErrorStream::NotTerminal, const CheckSeams& seams = {},
                  const MachineRoots& roots = FixtureMachineRoots(),
                  const Processors& processors = FixtureProcessors());

// A fresh empty directory for one test, removed with its contents at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& Path() const { return path_; }
  // The names of the entries in it, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// Writes root/relative, making the directories on the way: a fixture tree.
void WriteTree(const std::string& root, const std::string& relative, const std::string& text);

// True once the test program has set QUIBEX_HISTORY=off for every program
// it starts, which it does before any test runs.
bool ChildrenRecordNoHistory();

// The path of a file in tests/batch/fixtures.
std::string Fixture(const std::string& name);
// True for exactly one line of quibex-bench's own, as every refusal is.
bool IsOneErrorLine(const std::string& err);

}  // namespace quibex::batch
