// What more than one action says in its lines: the quit's line, and the
// option that asked for the threads.
#pragma once

#include <string>
#include <string_view>

#include "batch/cli/bench_options.h"

namespace quibex::batch {

inline constexpr std::string_view kQuitMessage = "stopped by a request to quit; nothing written";

inline std::string ThreadsOptionText(const BenchOptions& options) {
  if (!options.threads) return "--scaling";
  switch (options.threads->count) {
    case ThreadCount::Cores:
      return "--threads cores";
    case ThreadCount::All:
      return "--threads all";
    case ThreadCount::Number:
      break;
  }
  return "--threads " + std::to_string(options.threads->number);
}

}  // namespace quibex::batch
