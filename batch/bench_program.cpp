// The batch front end's top level.
#include "batch/bench_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/atomic_output.h"
#include "batch/bench_options.h"
#include "batch/compare.h"
#include "batch/dump.h"
#include "batch/message_text.h"
#include "batch/report.h"
#include "batch/report_json.h"
#include "batch/verify.h"
#include "platform/linux_platform.h"
#include "platform/quit_signals.h"
#include "platform/services.h"
#include "util/clock_keys.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kProgramName = "quibex-bench: ";
// A result of 100000 repetitions of the full run is about 13 MB; the cap
// leaves room for that and bounds what reading a file may cost.
constexpr std::size_t kMaxInputBytes = 32u << 20;
constexpr std::string_view kQuitMessage = "stopped by a request to quit; nothing written";

// An action writes to its output stream only once it can no longer fail, so
// that a failed action leaves its output empty.
struct ActionResult {
  int exit_code = kExitSuccess;
  // Set when the action failed with a one-line error.
  std::string error;
};

enum class ReadOutcome { Read, Failed, Stopped };

// Waits until the descriptor can be read or a quit is requested.
bool WaitReadable(int descriptor) {
  pollfd waits[2] = {{descriptor, POLLIN, 0}, {QuitWakeDescriptor(), POLLIN, 0}};
  const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
  while (!QuitRequested()) {
    const int ready = ::poll(waits, count, 1000);
    if (ready < 0 && errno != EINTR) return true;  // the read tells what is wrong
    if (ready > 0 && waits[0].revents != 0) return true;
  }
  return false;
}

// The whole file, at most kMaxInputBytes. A FIFO or a terminal is waited for
// without blocking, so that a quit request ends the wait.
ReadOutcome ReadInputFile(const std::string& path, std::string& text, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return ReadOutcome::Failed;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    error = std::string("cannot read it: ") + std::strerror(EISDIR);
    return ReadOutcome::Failed;
  }
  // A regular file's text is held once, not grown by doubling.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), kMaxInputBytes));
  }
  std::vector<char> buffer(1 << 16);
  ReadOutcome outcome = ReadOutcome::Read;
  for (;;) {
    if (QuitRequested()) {
      outcome = ReadOutcome::Stopped;
      break;
    }
    // A FIFO nobody has written to yet reads as its end: wait for data first.
    if (!S_ISREG(status.st_mode) && !WaitReadable(descriptor)) {
      outcome = ReadOutcome::Stopped;
      break;
    }
    const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = std::string("cannot read it: ") + std::strerror(errno);
      outcome = ReadOutcome::Failed;
      break;
    }
    if (text.size() + static_cast<std::size_t>(got) > kMaxInputBytes) {
      error =
          "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB, not a quibex-bench result";
      outcome = ReadOutcome::Failed;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return outcome;
}

ActionResult Compare(const BenchOptions& options, std::ostream& out) {
  ActionResult result;
  std::optional<BenchReport> reports[2];
  const std::string* paths[2] = {&options.compare_a_path, &options.compare_b_path};
  for (int i = 0; i < 2; ++i) {
    std::string text;
    std::string error;
    const ReadOutcome outcome = ReadInputFile(*paths[i], text, error);
    if (outcome != ReadOutcome::Read) {
      result.error = outcome == ReadOutcome::Stopped ? std::string(kQuitMessage)
                                                     : PathText(*paths[i]) + ": " + error;
      return result;
    }
    ReadReportResult read = ReadJsonReport(text);
    if (!read.report) {
      result.error =
          QuitRequested() ? std::string(kQuitMessage) : PathText(*paths[i]) + ": " + read.error;
      return result;
    }
    reports[i] = std::move(read.report);
  }
  const CompareResult compared = CompareReports(*reports[0], *reports[1]);
  if (!compared.comparison) {
    result.error = "--compare: " + compared.error;
    return result;
  }
  WriteComparison(out, *compared.comparison, *reports[0], *reports[1]);
  return result;
}

ActionResult Verify(std::ostream& out) {
  ActionResult result;
  const VerifyOutcome outcome = VerifyKernels(kReferenceFigures);
  WriteVerifyOutcome(out, outcome);
  result.exit_code = outcome.Agrees() ? kExitSuccess : kExitDifferences;
  return result;
}

bool PinToProcessor(int cpu, std::string& error) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    error = "--pin " + std::to_string(cpu) + ": this process cannot run on that processor (" +
            std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Progress lines are shown only on a terminal.
enum class ProgressDisplay { Shown, Hidden };

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, ProgressDisplay display) : err_(err), display_(display) {}

  bool Report(TestKind test, std::int32_t repetition, std::int32_t planned) {
    if (QuitRequested()) return false;
    if (display_ == ProgressDisplay::Hidden) return true;
    std::string line = "quibex-bench: ";
    if (repetition == 0) {
      line += "warm-up";
    } else {
      line += "repetition " + std::to_string(repetition);
      if (planned > 0) {
        line += '/';
        line += std::to_string(planned);
      }
    }
    line += ", " + std::string(Catalogue(test).name);
    const std::size_t length = line.size();
    if (length < width_) line.append(width_ - length, ' ');
    width_ = length;
    err_ << '\r' << line << std::flush;
    return true;
  }

  void Clear() {
    if (display_ == ProgressDisplay::Hidden || width_ == 0) return;
    err_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
  }

 private:
  std::ostream& err_;
  ProgressDisplay display_;
  std::size_t width_ = 0;
};

ActionResult Run(const BenchOptions& options, const BenchEnvironment& env, std::ostream& out) {
  ActionResult result;
  if (options.pin_cpu && !PinToProcessor(*options.pin_cpu, result.error)) return result;
  RunnerSettings settings;
  settings.run = options.run;
  settings.repetitions = options.min_time_s ? kMaxRepetitions : options.repetitions;
  settings.min_time_s = options.min_time_s;
  ProgressLine progress(*env.err,
                        env.err_is_terminal ? ProgressDisplay::Shown : ProgressDisplay::Hidden);
  const Measurement measurement =
      MeasureRun(settings, *env.clock,
                 [&progress](TestKind test, std::int32_t repetition, std::int32_t planned) {
                   return progress.Report(test, repetition, planned);
                 });
  progress.Clear();
  if (measurement.stopped) {
    result.error = std::string(kQuitMessage);
    return result;
  }
  if (measurement.min_time_beyond_cap) {
    const double warm_up_s = static_cast<double>(measurement.warm_up_ns) / 1e9;
    result.error = "--min-time " + FixedText(*options.min_time_s, 0) +
                   ": at this machine's pace it needs more than the " +
                   std::to_string(kMaxRepetitions) +
                   " repetitions a run may record; at most about " +
                   FixedText(warm_up_s * kMaxRepetitions, 0) + " s here";
    return result;
  }
  const BenchReport report = MakeBenchReport(measurement, ReadMachineInfo(env.roots));
  // The warnings come first, so that on a terminal they stand above the
  // report.
  const int cpu = options.pin_cpu.value_or(0);
  for (const std::string& warning :
       MeasurementWarnings(report, ReadFrequencySettings(cpu, env.roots), cpu)) {
    *env.err << kProgramName << warning << "\n";
  }
  if (measurement.cap_reached_first) {
    *env.err << kProgramName << "warning: the " << kMaxRepetitions
             << " repetitions a run may record were done after "
             << FixedText(static_cast<double>(measurement.timed_ns) / 1e9, 1) << " s of the "
             << FixedText(*options.min_time_s, 1) << " s asked\n";
  }
  switch (options.format) {
    case OutputFormat::Json:
      WriteJsonReport(out, report);
      break;
    case OutputFormat::Csv:
      WriteCsvReport(out, report);
      break;
    case OutputFormat::Sheet:
      WriteSheetReport(out, report,
                       options.boxes == SheetBoxes::Cp437 ? BoxCharset::Cp437 : BoxCharset::Utf8,
                       GetDateText(), GetTimeText());
      break;
  }
  return result;
}

// Standard output flushed; false with the reason when it could not be
// written (a full disk, a closed pipe).
bool FlushStandardOutput(std::ostream& out, std::string& error) {
  errno = 0;
  out << std::flush;
  if (out) return true;
  error = "cannot write to standard output";
  if (errno != 0) error += std::string(": ") + std::strerror(errno);
  return false;
}

// Where an output goes that could not be put in place.
std::string FallbackDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && directory[0] == '/' ? directory : "/tmp";
}

}  // namespace

int RunQuibexBench(std::span<const std::string_view> arguments, const BenchEnvironment& env) {
  std::ostream& err = *env.err;
  const ParsedOptions parsed = ParseBenchOptions(arguments, FpuIndicator() != 0);
  if (!parsed.options) {
    err << kProgramName << parsed.error << "\n";
    return kExitUsage;
  }
  const BenchOptions& options = *parsed.options;
  std::string error;
  if (options.action == BenchAction::Help) {
    *env.out << BenchUsageText();
    if (!FlushStandardOutput(*env.out, error)) {
      err << kProgramName << error << "\n";
      return kExitUsage;
    }
    return kExitSuccess;
  }
  // Every check of the output runs first, so that a bad path costs no run.
  const std::string output_name = "--output " + PathText(options.output_path);
  std::optional<OutputFile> output =
      options.output_path.empty() ? std::nullopt : OutputFile::Prepare(options.output_path, error);
  if (!options.output_path.empty() && !output) {
    err << kProgramName << output_name << ": " << error << "\n";
    return kExitUsage;
  }
  // The output file's text is gathered here and committed whole.
  std::ostringstream file_text;
  std::ostream& out = output ? static_cast<std::ostream&>(file_text) : *env.out;
  ActionResult result;
  switch (options.action) {
    case BenchAction::Compare:
      result = Compare(options, out);
      break;
    case BenchAction::Verify:
      result = Verify(out);
      break;
    case BenchAction::Dump:
      WriteKernelDump(out);
      break;
    case BenchAction::Run:
      result = Run(options, env, out);
      break;
    case BenchAction::Help:
      break;
  }
  if (!result.error.empty()) {
    err << kProgramName << result.error << "\n";
    return kExitUsage;
  }
  if (!output) {
    if (!FlushStandardOutput(*env.out, error)) {
      err << kProgramName << error << "\n";
      return kExitUsage;
    }
    return result.exit_code;
  }
  if (output->Commit(file_text.view(), error)) return result.exit_code;
  // The work is done: it goes to a file of its own rather than being lost.
  std::string where;
  if (const std::optional<std::string> fallback =
          WriteFallbackFile(file_text.view(), FallbackDirectory(), options.output_path)) {
    where = "; the output is in " + PathText(*fallback);
  } else {
    *env.out << file_text.view();
    std::string ignored;
    where = FlushStandardOutput(*env.out, ignored) ? "; the output is on standard output"
                                                   : "; the output is lost";
  }
  err << kProgramName << output_name << ": " << error << where << "\n";
  return kExitUsage;
}

int QuibexBenchMain(int argc, char** argv) {
  LinuxPlatform platform;
  InstallPlatform(&platform);
  // Ctrl+C ends a measurement between two kernels like SIGTERM does, so that
  // no temporary output file is left behind. An interrupt that the caller
  // chose to ignore (a background job of a shell) stays ignored.
  platform.SetInterruptHandling(InterruptHandling::QuitRequest);

  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  MonotonicClock clock;
  BenchEnvironment env;
  env.out = &platform.Console();
  env.err = &platform.ErrorConsole();
  env.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  env.clock = &clock;
  return RunQuibexBench(arguments, env);
}

}  // namespace quibex::batch
