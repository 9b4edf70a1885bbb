// The 64-bit comp kernel: 64-bit integers loaded into the 80-bit unit,
// computed there and stored back with the unit's rounding integer store.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex {

namespace {

// The unit's 32-bit integer load and 64-bit integer store: exact.
void StoreInt32AsComp64(const std::int32_t& value, std::int64_t& out) {
  asm volatile("fildl %1\n\tfistpll %0" : "=m"(out) : "m"(value) : "st");
}

// Load, change of sign, store, all in the unit: exact for the fill's values.
void NegateComp64(std::int64_t& value) {
  asm volatile("fildll %0\n\tfchs\n\tfistpll %0" : "+m"(value) : : "st");
}

}  // namespace

void FillComp64Data(Comp64Data& data) {
  for (std::int64_t& operand : data.Operands) {
    const std::uint16_t draw = RandomBelow(65535);
    // The low 32 bits of r x 2147483647, read as signed: -r for an even r,
    // 2147483648 - r for an odd one.
    const std::int32_t value = static_cast<std::int32_t>(draw * 2147483647u);
    StoreInt32AsComp64(value, operand);
    if (RandomBelow(2) == 1) NegateComp64(operand);
  }
}

std::int32_t RunComp64Loop(Comp64Data& data, std::int32_t passes) {
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunPass<Comp64Operations>(data.Operands, &data.Sink, 0, passes_run);
  }
  return passes_run;
}

std::array<std::int64_t, 32> PassResults(const Comp64Data& data) {
  return KeepPassResults<Comp64Operations, std::int64_t, std::int64_t>(data.Operands);
}

}  // namespace quibex
