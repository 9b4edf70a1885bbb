// --verify: fills every kernel as a full run does, runs its passes, and
// checks the data and results against reference figures: the seed after
// every fill, the listed operands, the 16-bit and 32-bit one-pass results,
// the string lengths after the first and the last pass, the first and last
// quotients of the floating-point kernels (the last also as the sink holds
// it after every pass), and the 48-bit values whose narrowing is an exact
// tie. One checksum per kernel covers all its data and
// results, for comparing machines and builds.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "platform/ext80.h"

namespace quibex::batch {

using Real48Bytes = std::array<std::uint8_t, 6>;

struct ReferenceFigures {
  // In TestKind order, with the seed set to 42 before the 16-bit and the
  // 48-bit fills.
  std::array<std::uint32_t, kTestCount> seed_after_fill{};

  // Operands 1 to 8 and 57 to 64.
  std::array<std::int16_t, 8> int16_first_operands{};
  std::array<std::int16_t, 8> int16_last_operands{};
  std::array<std::int16_t, 32> int16_pass_results{};

  std::array<std::int32_t, 8> int32_first_operands{};
  std::array<std::int32_t, 8> int32_last_operands{};
  std::array<std::int32_t, 32> int32_pass_results{};

  std::array<std::uint8_t, 48> text_lengths_after_fill{};
  // -1 for a character the text does not have.
  std::array<std::int16_t, 4> text1_first_codes{};
  std::array<std::int16_t, 40> params{};
  // Texts 25 to 32 (the delete targets), then 34, 36 ... 48 (the insert
  // targets).
  std::array<std::uint8_t, 16> target_lengths_after_first_pass{};
  std::array<std::uint8_t, 16> target_lengths_after_last_pass{};

  // Operands 1, 2, 63 and 64 as bytes 0 to 5.
  std::array<Real48Bytes, 4> real48_operands{};
  // Where the narrowing to 40 bits meets an exact tie in the kernel's data
  // (the bits below the kept 40 are 1000...0): the products that become
  // operands 5 and 36, and the differences of operations 13 and 15. Each
  // rounds half away from zero; rounding to even instead would change
  // operand 36 and result 15, whose kept last bit is 0.
  std::array<Real48Bytes, 2> real48_tie_operands{};
  std::array<Real48Bytes, 2> real48_tie_results{};
  Real48Bytes real48_first_quotient{};
  Real48Bytes real48_last_quotient{};

  // Operands 1, 2, 3, 4, 63 and 64.
  std::array<std::int64_t, 6> comp64_operands{};
  std::int64_t comp64_first_quotient = 0;
  std::int64_t comp64_last_quotient = 0;

  // Operands 1, 2, 63 and 64, each exact.
  std::array<Ext80, 4> ext80_operands{};
  // Bytes 0 to 9.
  std::array<std::uint8_t, 10> ext80_first_quotient{};
  std::array<std::uint8_t, 10> ext80_last_quotient{};
};

// The figures of the kernels as they are defined. The quotients of the 48-bit
// and 80-bit kernels were worked out in exact rational arithmetic from the
// generator's sequence, with the roundings of the two types.
extern const ReferenceFigures kReferenceFigures;

// What the kernels give on this machine and build: the same figures as the
// reference, the sinks after every pass, and one checksum per kernel over
// all its data and results.
struct MeasuredFigures {
  ReferenceFigures figures{};
  std::int16_t int16_sink = 0;
  std::int32_t int32_sink = 0;
  Real48Bytes real48_sink{};
  std::int64_t comp64_sink = 0;
  std::array<std::uint8_t, 10> ext80_sink{};
  std::array<std::uint64_t, kTestCount> checksums{};
};

// Fills every kernel as a full run does and runs every loop for the
// catalogue's pass count, since the figures after the last pass hold only
// for that count.
MeasuredFigures MeasureKernelFigures();

struct KernelCheck {
  TestKind kind = TestKind::Int16Ops;
  std::uint64_t checksum = 0;
  int differences = 0;
};

struct VerifyOutcome {
  std::array<KernelCheck, kTestCount> kernels{};
  // One readable line per figure that differs.
  std::vector<std::string> differences;
  bool Agrees() const { return differences.empty(); }
};

// Every measured figure against its reference, in the kernels' order; each
// sink against the last result of a pass.
VerifyOutcome CompareWithReference(const MeasuredFigures& measured,
                                   const ReferenceFigures& reference);

// Both steps: what --verify does.
VerifyOutcome VerifyKernels(const ReferenceFigures& reference);

// The checksum lines, then the list of differences, then a summary line.
void WriteVerifyOutcome(std::ostream& out, const VerifyOutcome& outcome);

}  // namespace quibex::batch
