// --verify: every kernel filled as a full run fills it, every pass run with
// all its results kept, and every datum and result compared byte for byte
// with the pinned reference, beside the checksum over all of them. A
// difference is named with both values and, where the pattern shows it,
// its likely cause. --verify --modes does the same for the floating-point
// kernels and the edge cases of their instruction pairs under every
// precision control and rounding mode.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/verify/fpu_edge_cases.h"
#include "batch/verify/kernel_check.h"

namespace quibex::batch {

struct VerifyOutcome {
  // In TestKind order.
  std::vector<KernelCheck> kernels;
  bool Agrees() const;
};

// Every kernel in TestKind order under the program's control word.
VerifyOutcome VerifyKernels(const CheckSeams& seams = {});

// One line per kernel with its checksum, then each differing kernel's
// differences, then a summary line.
void WriteVerifyOutcome(std::ostream& out, const VerifyOutcome& outcome);

// The same as a Prometheus textfile: per kernel 1 when it agrees with the
// reference, 0 when it does not, labelled with its test.
void WriteVerifyMetrics(std::ostream& out, const VerifyOutcome& outcome);

struct ModeCheck {
  FpuMode mode;
  // The floating-point kernels, in TestKind order.
  std::vector<KernelCheck> kernels;
  std::vector<EdgeCaseCheck> edge_cases;
  bool Agrees() const;
};

struct ModesOutcome {
  // In the order of kFpuModes.
  std::vector<ModeCheck> modes;
  bool Agrees() const;
};

ModesOutcome VerifyModes(const CheckSeams& seams = {});

// A table of mode by kernel, each cell "agrees" or "differs", then for
// every cell that differs its first difference with its reading, then a
// summary line.
void WriteModesOutcome(std::ostream& out, const ModesOutcome& outcome);

// "result 19 in all 98699 passes", "operand 36", "text 25 after the timed
// loop": where the difference lies.
std::string ItemPlaceText(const KernelCheck& check, const ItemDifference& difference);

// The place, both values and the size of the difference, as one phrase.
std::string DifferenceText(const KernelCheck& check, const ItemDifference& difference);

// The first difference of a kernel that does not agree (or why it does
// not, when every item agrees), and its likely cause, as one phrase.
std::string FirstDifferenceText(const KernelCheck& check);

}  // namespace quibex::batch
