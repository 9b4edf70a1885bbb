// A run of the benchmark, the action of --run, --threads and --scaling: its
// steps in order, from where its threads go to the output it asks to write.
#pragma once

#include <span>
#include <string_view>

#include "batch/cli/action_outcome.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/bench_program.h"
#include "batch/cli/compare_action.h"
#include "batch/measure/machine_info.h"

namespace quibex::batch {

// A run, in its steps: where its threads go, the check before it, the one
// measurement, the report on this machine's facts (read once, before any
// work), its warnings and differences, the comparison with --against
// (before the output, so that the run's JSON holds it), the output and the
// chart; the report then asks to be recorded.
ActionOutcome Run(const BenchOptions& options, std::span<const std::string_view> arguments,
                  const BenchEnvironment& env, const MachineInfo& machine,
                  const LoadedReport* baseline);

}  // namespace quibex::batch
