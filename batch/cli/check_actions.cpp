// --verify and --soak.
#include "batch/cli/check_actions.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/action_texts.h"
#include "batch/cli/format_registry.h"
#include "batch/cli/program_stop.h"
#include "batch/cli/progress_line.h"
#include "batch/measure/runner.h"
#include "batch/measure/soak.h"
#include "batch/measure/topology.h"
#include "batch/text/message_text.h"
#include "batch/verify/verify.h"
#include "platform/services.h"
#include "util/clock_keys.h"

namespace quibex::batch {

// Runs the checks of the kernels and turns what they find into an ActionOutcome: the report goes
// into output, a divergence into differences, and a reason for not going ahead into error. Verify
// checks either the modes or the kernels through the seams of the environment and writes the
// result. Soak first settles which processors to use, then hands settings, clock, progress
// callback and stop to RunSoak, and writes its report only when that comes back without an error.
ActionOutcome Verify(const BenchOptions& options, const BenchEnvironment& env) {
  ActionOutcome outcome;
  std::ostringstream out;
  if (options.verify_scope == VerifyScope::Modes) {
    const ModesOutcome modes = VerifyModes(env.seams);
    // This branch does not look at options.format; only the kernels' branch picks its writer by
    // format.
    WriteModesOutcome(out, modes);
    outcome.differences = !modes.Agrees();
  } else {
    const VerifyOutcome kernels = VerifyKernels(env.seams);
    WriterOrSheets(&FormatRow::verify, options.format)(out, kernels);
    outcome.differences = !kernels.Agrees();
  }
  outcome.output = std::move(out).str();
  return outcome;
}

ActionOutcome Soak(const BenchOptions& options, const BenchEnvironment& env) {
  ActionOutcome outcome;
  SoakSettings settings;
  settings.duration_s = options.soak_s;
  settings.tests = TestsOfRun(FpuIndicator() != 0 ? RunMode::FullRun : RunMode::CpuMix);
  settings.seams = env.seams;
  // Names the option that chose the processors, so that an error of the run is reported under it:
  // with pin_cpu 3 the line begins "--pin 3: ".
  std::string option = "--soak";
  // A pin wins over the thread mode: neither the allowed processors nor the topology is read then.
  if (options.pin_cpu) {
    settings.cpus = {*options.pin_cpu};
    option = "--pin " + std::to_string(*options.pin_cpu);
  } else {
    const std::optional<std::vector<int>> allowed = env.processors.allowed(outcome.error);
    if (!allowed) return outcome;
    if (options.thread_mode == ThreadMode::Threads) {
      const Topology topology = ReadTopology(*allowed, env.roots);
      // The thread mode must come with a value in options.threads, which is dereferenced
      // unchecked.
      const int threads = ThreadsFor(topology, *options.threads);
      option = ThreadsOptionText(options);
      if (const std::optional<std::string> refused = ThreadsRefused(topology, threads, option)) {
        outcome.error = *refused;
        return outcome;
      }
      settings.cpus = PlaceThreads(topology, threads).cpus;
    } else {
      // One thread goes on the first allowed processor, so the list must hold at least one.
      settings.cpus = {allowed->front()};
    }
  }
  settings.pin = env.processors.pin;
  ProgressLine progress(*env.err,
                        env.err_is_terminal ? ProgressDisplay::Shown : ProgressDisplay::Hidden,
                        env.progress_ns);
  PlatformClock clock;
  const StopSource quit = ProgramStop();
  const SoakOutcome soak = RunSoak(
      settings, clock,
      [&](double elapsed_s, std::int64_t calls, std::int64_t diverged) {
        progress.ShowLine("soak, " + DurationText(elapsed_s) + " of " +
                          DurationText(options.soak_s) + ", " +
                          DurationText(options.soak_s - elapsed_s) + " left, " +
                          CountText(calls, "call checked", "calls checked") + ", " +
                          std::to_string(diverged) + " diverged");
      },
      quit);
  // The progress line goes before either an error or the report is handed back.
  progress.Clear();
  if (!soak.error.empty()) {
    outcome.error = option + ": " + soak.error;
    return outcome;
  }
  std::ostringstream out;
  WriteSoakOutcome(out, settings, soak);
  outcome.output = std::move(out).str();
  outcome.differences = soak.diverged > 0;
  // A stopped soak still keeps its report and its differences, set above; the message goes into
  // failed_after_output and not into error, so that what was checked until then is not lost.
  if (soak.stopped) {
    outcome.failed_after_output = "stopped by a request to quit after " +
                                  FixedText(soak.elapsed_s, 1) + " s of the " +
                                  FixedText(options.soak_s, 1) + " s asked";
  }
  return outcome;
}

}  // namespace quibex::batch
