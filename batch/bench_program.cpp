// The batch front end's top level.
#include "batch/bench_program.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/atomic_output.h"
#include "batch/bench_options.h"
#include "batch/compare.h"
#include "batch/dump.h"
#include "batch/report.h"
#include "batch/report_json.h"
#include "batch/verify.h"
#include "platform/linux_platform.h"
#include "platform/services.h"
#include "util/clock_keys.h"

namespace quibex::batch {

namespace {

constexpr std::string_view kProgramName = "quibex-bench: ";
// A results file is a few megabytes at most; anything far larger is not one.
constexpr std::size_t kMaxInputBytes = 256u << 20;

// An action writes to its output stream only once it can no longer fail, so
// that a failed action leaves its output empty.
struct ActionResult {
  int exit_code = kExitSuccess;
  // Set when the action failed with a one-line error.
  std::string error;
};

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    text.append(buffer.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxInputBytes) {
      error = "larger than 256 MiB, not a quibex-bench result";
      return false;
    }
  }
  if (file.bad()) {
    error = "cannot read it";
    return false;
  }
  return true;
}

ActionResult Compare(const BenchOptions& options, std::ostream& out) {
  ActionResult result;
  std::optional<BenchReport> reports[2];
  const std::string* paths[2] = {&options.compare_a_path, &options.compare_b_path};
  for (int i = 0; i < 2; ++i) {
    std::string text;
    std::string error;
    if (!ReadWholeFile(*paths[i], text, error)) {
      result.error = *paths[i] + ": " + error;
      return result;
    }
    ReadReportResult read = ReadJsonReport(text);
    if (!read.report) {
      result.error = *paths[i] + ": " + read.error;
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
    result.error = "stopped by a request to quit; nothing written";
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

}  // namespace

int RunQuibexBench(std::span<const std::string_view> arguments, const BenchEnvironment& env) {
  std::ostream& err = *env.err;
  const ParsedOptions parsed = ParseBenchOptions(arguments, FpuIndicator() != 0);
  if (!parsed.options) {
    err << kProgramName << parsed.error << "\n";
    return kExitUsage;
  }
  const BenchOptions& options = *parsed.options;
  if (options.action == BenchAction::Help) {
    *env.out << BenchUsageText() << std::flush;
    return kExitSuccess;
  }
  // The output file is created first, so that a bad path costs no run.
  std::string output_error;
  std::optional<AtomicOutputFile> output =
      options.output_path.empty() ? std::nullopt
                                  : AtomicOutputFile::Create(options.output_path, output_error);
  if (!options.output_path.empty() && !output) {
    err << kProgramName << "--output " << options.output_path << ": " << output_error << "\n";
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
    return kExitUsage;  // the output file's temporary is removed with it
  }
  if (output) {
    std::string error;
    if (!output->Commit(file_text.view(), error)) {
      err << kProgramName << "--output " << options.output_path << ": " << error << "\n";
      return kExitUsage;
    }
  } else {
    *env.out << std::flush;
    if (!*env.out) {
      err << kProgramName << "cannot write to standard output\n";
      return kExitUsage;
    }
  }
  return result.exit_code;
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
