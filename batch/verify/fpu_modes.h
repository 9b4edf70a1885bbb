// The x87 unit's precision controls and rounding modes, as --verify --modes
// runs the floating-point kernels under each. The exception masks stay the
// program's: invalid operation, division by zero and overflow trapped.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/fpu.h"

namespace quibex::batch {

enum class FpuPrecision : std::uint8_t { Bits24, Bits53, Bits64 };
enum class FpuRounding : std::uint8_t { Nearest, Downward, Upward, TowardZero };

struct FpuMode {
  FpuPrecision precision = FpuPrecision::Bits64;
  FpuRounding rounding = FpuRounding::Nearest;
  friend constexpr bool operator==(const FpuMode&, const FpuMode&) = default;
};

// The mode the program runs in and every figure it reports is measured in:
// kFpuControlRun's. --verify checks the kernels in it under the word in
// force, not a word of its own making, so that a unit that ignores or
// changes the word is caught.
inline constexpr FpuMode kProgramFpuMode{};

// The twelve modes, the program's first, then by precision and rounding.
// clang-format off
inline constexpr auto kFpuModes = std::to_array<FpuMode>({
  {FpuPrecision::Bits64, FpuRounding::Nearest}, {FpuPrecision::Bits64, FpuRounding::Downward},
  {FpuPrecision::Bits64, FpuRounding::Upward},  {FpuPrecision::Bits64, FpuRounding::TowardZero},
  {FpuPrecision::Bits53, FpuRounding::Nearest}, {FpuPrecision::Bits53, FpuRounding::Downward},
  {FpuPrecision::Bits53, FpuRounding::Upward},  {FpuPrecision::Bits53, FpuRounding::TowardZero},
  {FpuPrecision::Bits24, FpuRounding::Nearest}, {FpuPrecision::Bits24, FpuRounding::Downward},
  {FpuPrecision::Bits24, FpuRounding::Upward},  {FpuPrecision::Bits24, FpuRounding::TowardZero},
});
// clang-format on
static_assert(kFpuModes[0] == kProgramFpuMode, "the program's mode first");

// The program's control word with the mode's precision control (bits 8 and
// 9) and rounding control (bits 10 and 11).
constexpr std::uint16_t ControlWordOf(FpuMode mode) {
  std::uint16_t precision = 3;
  if (mode.precision == FpuPrecision::Bits53) precision = 2;
  if (mode.precision == FpuPrecision::Bits24) precision = 0;
  const std::uint16_t rounding = static_cast<std::uint16_t>(mode.rounding);
  return static_cast<std::uint16_t>((kFpuControlRun & ~0x0F00) | (precision << 8) |
                                    (rounding << 10));
}

// "64-bit, to nearest", "24-bit, toward zero" and so on.
std::string ModeName(FpuMode mode);

}  // namespace quibex::batch
