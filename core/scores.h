// The composite scores of the three runs, from the unrounded rates of the
// run's tests: each rate weighted by its test's bit count (1 for the string
// test), every step one Ext80 operation in a fixed order.
#pragma once

#include <array>

#include "core/bench_state.h"
#include "core/catalogue.h"
#include "platform/ext80.h"

namespace quibex {

// From BenchState's Elapsed of the run's tests.
Ext80 CpuMixScore();
Ext80 FpuMixScore();
Ext80 FullRunScore();

// The same over any elapsed times, for the batch front end. A mode other
// than FullRun and CpuMix scores as FpuMix, as the results file names it.
// Every elapsed time of the run's tests must be above zero.
Ext80 ScoreOf(RunMode mode, const std::array<Ext80, kTestCount>& elapsed);
// The score right-aligned in 6 characters (up to 9 when it has more digits);
// "n/a" right-aligned in 6 when an elapsed time of the run is not above zero,
// and then nothing is divided.
ResultText ScoreTextOf(RunMode mode, const std::array<Ext80, kTestCount>& elapsed);

}  // namespace quibex
