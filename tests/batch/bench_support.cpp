// Helpers for the quibex-bench tests.
#include "tests/batch/bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "batch/cli/bench_program.h"
#include "batch/measure/topology.h"
#include "batch/measure/worker_pool.h"
#include "platform/fpu.h"
#include "tests/batch/schema_support.h"

namespace quibex::batch {

namespace {

// Every program a test starts inherits an environment that records no
// history, so that no test writes into its user's own store; a test that
// records names a store of its own with --history-file, or sets the
// variable for its child. RunBench reads no environment at all: its
// BenchEnvironment records nothing unless told.
const bool kChildrenRecordNoHistory = [] { return ::setenv("QUIBEX_HISTORY", "off", 1) == 0; }();

}  // namespace

// Reports only whether setenv succeeded while this file's statics were initialised; it does not
// look at the environment again, so a later change to the variable goes unseen.
bool ChildrenRecordNoHistory() { return kChildrenRecordNoHistory; }

// Readings come in pairs, and the difference within a pair is the next scripted interval. With
// intervals {5, 7} and a count starting at 0, the clock moves on by 1000, 5, 1000, 7, and then the
// script starts over.
std::int64_t ScriptedBenchClock::NowNanoseconds() {
  // The first reading of a pair starts an interval; the second ends it.
  if (readings_ % 2 == 1) {
    // Two readings make one interval, hence the halving; the remainder repeats a short script. The
    // script must hold at least one interval, because its size is the divisor.
    const std::size_t interval = static_cast<std::size_t>(readings_ / 2) % intervals_ns_.size();
    now_ns_ += intervals_ns_[interval];
  } else {
    now_ns_ += 1000;  // time between two loops, never counted
  }
  ++readings_;
  return now_ns_;
}

// Gives every worker its own clock on the same script, so one worker's readings do not move
// another's time.
ScriptedWorkerClocks::ScriptedWorkerClocks(std::size_t workers,
                                           const std::vector<std::int64_t>& intervals_ns) {
  for (std::size_t w = 0; w < workers; ++w) {
    clocks_.push_back(std::make_unique<ScriptedBenchClock>(intervals_ns));
  }
}

// One script for each worker, in worker order; the number of scripts sets the number of clocks.
ScriptedWorkerClocks::ScriptedWorkerClocks(const std::vector<std::vector<std::int64_t>>& scripts) {
  for (const std::vector<std::int64_t>& script : scripts) {
    clocks_.push_back(std::make_unique<ScriptedBenchClock>(script));
  }
}

WorkerClocks ScriptedWorkerClocks::Clocks() {
  // The function holds this object's address and hands out references to clocks it still owns, so
  // the object must outlive every use. A worker number past the last clock throws from at().
  return [this](std::size_t worker) -> BenchClock& { return *clocks_.at(worker); };
}

// Returns count processor numbers, repeating the allowed ones when there are too few: allowed {2,
// 3} and count 3 give {2, 3, 2}. If the allowed set cannot be read, processor 0 stands in for it.
std::vector<int> TestProcessors(std::size_t count) {
  std::string error;
  const std::vector<int> allowed = AllowedProcessors(error).value_or(std::vector<int>{0});
  std::vector<int> cpus;
  for (std::size_t i = 0; i < count; ++i) cpus.push_back(allowed[i % allowed.size()]);
  return cpus;
}

// Each calling thread gets a separate run through the script, created at its first reading. The
// lock covers the map lookup and the reading, since another thread's first call may insert at the
// same time.
std::int64_t PerThreadScriptedClock::NowNanoseconds() {
  std::lock_guard lock(mutex_);
  std::unique_ptr<ScriptedBenchClock>& clock = clocks_[std::this_thread::get_id()];
  if (!clock) clock = std::make_unique<ScriptedBenchClock>(intervals_ns_);
  return clock->NowNanoseconds();
}

// Wraps single-thread samples as a measurement with one step of one worker, keeping threads, the
// step's workers and the worker facts in agreement at one.
ThreadMeasurement MeasurementOf(const SingleThreadSamples& samples) {
  ThreadMeasurement measurement;
  measurement.run = samples.run;
  measurement.passes = samples.passes;
  ThreadStep step;
  step.threads = 1;
  step.repetitions = samples.repetitions;
  WorkerSamples worker;
  worker.elapsed_ns = samples.elapsed_ns;
  step.workers.push_back(std::move(worker));
  measurement.steps.push_back(std::move(step));
  measurement.workers.push_back(WorkerFacts{kAnyProcessor, 0, {}});
  return measurement;
}

MachineInfo TestMachine(std::string cpu, int logical_cpus, std::string kernel,
                        std::string compiler) {
  MachineInfo machine;
  machine.cpu = std::move(cpu);
  machine.logical_cpus = logical_cpus;
  machine.kernel = std::move(kernel);
  machine.compiler = std::move(compiler);
  return machine;
}

MachineRoots FixtureMachineRoots() {
  const std::string root = std::string(QUIBEX_TEST_SOURCE_DIR) + "/batch/fixtures/machine";
  // The explicit length 12 keeps the three trailing NULs; without it the string would end after
  // nine characters.
  return {root + "/proc", root + "/sys",
          [] { return std::optional<std::string>(std::string("KVMKVMKVM\0\0\0", 12)); }};
}

// Pins nothing: pin only answers as if it had, with nullopt for success. Both functions hold their
// own copy of the list, so they may outlive the argument.
Processors FixtureProcessors(std::vector<int> allowed) {
  Processors processors;
  processors.allowed = [allowed](std::string&) -> std::optional<std::vector<int>> {
    return allowed;
  };
  processors.pin = [allowed](int cpu) -> std::optional<std::string> {
    // Tested before the list, so a number outside the range gets this message even if the list
    // contains it.
    if (cpu < 0 || cpu >= kMaxThreads) return "out of range";
    if (std::find(allowed.begin(), allowed.end(), cpu) == allowed.end()) {
      return std::string("Invalid argument");
    }
    return std::nullopt;
  };
  return processors;
}

// Runs the program inside the test process, on a headless platform whose monotonic clock is the
// caller's, and captures both streams and the exit code. The platform and the control word are set
// before the program starts and stay in force until this function returns.
BenchRun RunBench(const std::vector<std::string>& arguments, BenchClock& clock,
                  const std::string& fpu_variable, ErrorStream error_stream,
                  const CheckSeams& seams, const MachineRoots& roots,
                  const Processors& processors) {
  HeadlessOptions options;
  if (!fpu_variable.empty()) options.fpu_variable = fpu_variable;
  options.monotonic_clock = [&clock] { return clock.NowNanoseconds(); };
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  FpuControlScope control_word(kFpuControlRun);
  std::vector<std::string_view> views(arguments.begin(), arguments.end());
  std::ostringstream out;
  std::ostringstream err;
  BenchEnvironment env;
  env.out = &out;
  env.err = &err;
  env.roots = roots;
  env.processors = processors;
  env.seams = seams;
  env.utc_seconds = [] { return kFixtureRunTime; };
  // The progress line's clock: 0.4 s a reading.
  auto progress_readings = std::make_shared<std::atomic<std::int64_t>>(0);
  // Copies of this function share one counter, so the time moves on whichever copy is called: 0,
  // 400000000, 800000000.
  env.progress_ns = [progress_readings] { return (*progress_readings)++ * 400000000; };
  env.err_is_terminal = error_stream == ErrorStream::Terminal;
  BenchRun run;
  run.exit_code = RunQuibexBench(views, env).exit_code;
  run.out = out.str();
  run.err = err.str();
  // Every JSON document the program writes in a test follows its published
  // schema, on standard output or in its --output file.
  if (const std::optional<JsonDocument> kind = JsonDocumentOf(arguments)) {
    std::string text = run.out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      std::string path;
      if (arguments[i] == "--output" && i + 1 < arguments.size()) path = arguments[i + 1];
      // "--output=" has nine characters, so "--output=a.json" leaves "a.json".
      if (arguments[i].starts_with("--output=")) path = arguments[i].substr(9);
      std::error_code ignored;
      // Without a regular file at the path, the text stays what standard output held.
      if (!path.empty() && std::filesystem::is_regular_file(path, ignored))
        text = ReadFileText(path);
    }
    if (!text.empty()) {
      std::string what = "the JSON of quibex-bench";
      for (const std::string& argument : arguments) what += " " + argument;
      CheckAgainstSchemaAtExit({what, text}, *kind);
    }
  }
  return run;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quibex-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending in
  // NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  path_ = ::mkdtemp(name.data());
}

TemporaryDirectory::~TemporaryDirectory() {
  // The overload with an error code does not report a failed removal by throwing, which in a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces an existing file's contents. The parent directory must already exist; WriteTree creates
// it first.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// The second path must really be relative: joining an absolute one would discard root.
void WriteTree(const std::string& root, const std::string& relative, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(root) / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteFileText(path.string(), text);
}

std::string Fixture(const std::string& name) {
  return std::string(QUIBEX_TEST_SOURCE_DIR) + "/batch/fixtures/" + name;
}

// The first newline must also be the last character, so "quibex-bench: a\nb\n" is refused.
bool IsOneErrorLine(const std::string& err) {
  return err.starts_with("quibex-bench: ") && err.ends_with("\n") &&
         err.find('\n') == err.size() - 1;
}

}  // namespace quibex::batch
