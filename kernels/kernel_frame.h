// The six kernels as the runs call them: each inside the common frame that
// shows "running..", fills its data, times its loop with the seconds-of-day
// clock, tests for Escape where it has a successor, and shows its rate.
#pragma once

#include "app/bench_state.h"

namespace quibex {

void Int16Kernel(bool& AbortRequested);
void Int32Kernel(bool& AbortRequested);
void StringKernel(bool& AbortRequested);
void Real48Kernel(bool& AbortRequested);
void Comp64Kernel(bool& AbortRequested);
void Ext80Kernel();

// The rate text of a pass count over an elapsed time: whole operations per
// second right-aligned in 9 characters, "n/a" for an elapsed time of zero,
// thousands or millions with "k" or "M" when the number needs 10 digits.
ResultText RateTextOf(std::int32_t passes, Ext80 elapsed_s);
// Elapsed time of two seconds-of-day readings, 86400 s added when midnight
// passed between them.
Ext80 ElapsedBetween(Ext80 start_s, Ext80 stop_s);

}  // namespace quibex
