// Standard input, output and error that the program was started without
// (`quibex-bench >&-`). A closed one leaves its number free, and the next
// descriptor the program opens, whoever opens it, would take it and be read
// or written as that stream: the quit wake descriptor would receive the
// report.
#pragma once

namespace quibex {

// Puts a descriptor on each of 0, 1 and 2 that is closed: /dev/null opened
// the other way round (for writing as input, for reading as an output), as
// the C library does for a set-user-ID program, so that every read or write
// of it fails with EBADF as on the closed descriptor, and no later open takes
// the number. Call it first in main, before anything opens a descriptor.
void OccupyClosedStandardDescriptors();

}  // namespace quibex
