// The one program-wide run state; static storage makes every byte zero at start.
#include "core/bench_state.h"

namespace quibex {

BenchStateRecord BenchState;

}  // namespace quibex
