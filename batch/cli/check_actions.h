// The checks of the kernels as actions: --verify against the reference, and
// the soak that runs them over and over, watching for a divergence.
#pragma once

#include "batch/cli/action_outcome.h"
#include "batch/cli/bench_options.h"
#include "batch/cli/bench_program.h"

namespace quibex::batch {

// --verify: the kernels or the modes against the reference; differences
// are exit 1.
ActionOutcome Verify(const BenchOptions& options, const BenchEnvironment& env);

// The soak: where its threads go, the run, its report.
ActionOutcome Soak(const BenchOptions& options, const BenchEnvironment& env);

}  // namespace quibex::batch
