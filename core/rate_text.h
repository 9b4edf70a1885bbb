// A test's rate as the screen and the results file show it, and the elapsed
// time of a test from its two seconds-of-day readings.
#pragma once

#include <cstdint>

#include "core/bench_state.h"
#include "platform/ext80.h"

namespace quibex {

// The rate text of a pass count over an elapsed time: whole operations per
// second right-aligned in 9 characters; when the number needs 10 digits,
// whole thousands, millions or thousands of millions with "k", "M" or "G";
// "n/a" for an elapsed time not above zero or a rate beyond those.
ResultText RateTextOf(std::int32_t passes, Ext80 elapsed_s);
// Elapsed time of two seconds-of-day readings, 86400 s added when midnight
// passed between them.
Ext80 ElapsedBetween(Ext80 start_s, Ext80 stop_s);

}  // namespace quibex
