// The reference that --verify, --verify --modes and --soak compare with:
// for every kernel, the seed after its fill, all its data, every result of
// its first and its last pass, and the checksum over all its data and every
// result of every pass, taken on a real x87 unit (quibex_reference_writer
// pins them) and cross-checked in the tests with exact arithmetic. The
// floating-point kernels have one such reference per precision and rounding
// mode; their data are always filled under the program's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "batch/verify/fpu_modes.h"
#include "batch/verify/verify_items.h"
#include "core/catalogue.h"

namespace quibex::batch {

// One kernel's pinned figures as the writer emits them: each list holds the
// items' bytes in memory order as hexadecimal, one blank between items.
// A mode's entry leaves data empty (it has the program's) and so does every
// numeric kernel's last_pass (each pass gives the results of the first).
struct PinnedKernel {
  TestKind kind = TestKind::Int16Ops;
  FpuMode mode;
  std::uint32_t seed_after_fill = 0;
  std::string_view data;
  std::string_view first_pass;
  std::string_view last_pass;
  std::uint64_t checksum = 0;
};

// Every kernel under the program's mode in TestKind order, then each other
// mode's floating-point kernels.
extern const std::span<const PinnedKernel> kPinnedKernels;

struct KernelReference {
  TestKind kind = TestKind::Int16Ops;
  FpuMode mode;
  std::uint32_t seed_after_fill = 0;
  std::vector<ItemBytes> data;
  std::vector<ItemBytes> first_pass;
  std::vector<ItemBytes> last_pass;
  std::uint64_t checksum = 0;
  // The data and results (numbered from 1) whose exact value lies halfway
  // between two Real48s, which the narrowing rounds half away from zero.
  std::vector<int> tie_data;
  std::vector<int> tie_results;
};

// The floating-point kernels, the ones the modes apply to.
inline constexpr std::array kFloatingPointTests = {TestKind::Real48Ops, TestKind::Comp64Ops,
                                                   TestKind::Ext80Ops};

// The reference of a kernel in a mode: every kernel has the program's mode,
// the floating-point kernels every mode of kFpuModes. Read from the pinned
// tables once; a table that does not read whole ends the program, since
// no verification could be trusted then.
const KernelReference& ReferenceFor(TestKind kind, FpuMode mode);

}  // namespace quibex::batch
