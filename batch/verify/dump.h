// --dump: every kernel's input data after its fill, the seed after each fill
// and the results of one pass, in the plain-text format documented in
// doc/quibex-bench.md, so that two machines or builds can be compared line by
// line with diff.
#pragma once

#include <iosfwd>

namespace quibex::batch {

inline constexpr int kDumpFormat = 1;

// The kernels in TestKind order, filled as a full run fills them.
void WriteKernelDump(std::ostream& out);

}  // namespace quibex::batch
