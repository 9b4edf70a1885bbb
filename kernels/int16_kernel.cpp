// The 16-bit integer kernel: its fill and its timed loop of 8 sums, 8
// differences, 8 products and 8 quotients in 16-bit width.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex {

void FillInt16Data(Int16Data& data) {
  for (std::size_t i = 0; i < data.Operands.size(); ++i) {
    std::int16_t value = static_cast<std::int16_t>(RandomBelow(32768));
    if (RandomBelow(2) == 1) value = static_cast<std::int16_t>(-value);
    // Element i+1 above 49 with an even number is a divisor: never 0. The
    // draws never give -32768, so no dividend can overflow the division.
    const std::size_t number = i + 1;
    if (number > 49 && number % 2 == 0 && value == 0) value = -32768;
    data.Operands[i] = value;
  }
}

std::int32_t RunInt16Loop(Int16Data& data, std::int32_t passes) {
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunPass<Int16Operations>(data.Operands, &data.Sink, 0, passes_run);
  }
  return passes_run;
}

std::array<std::int16_t, 32> PassResults(const Int16Data& data) {
  return KeepPassResults<Int16Operations, std::int16_t, std::int16_t>(data.Operands);
}

}  // namespace quibex
