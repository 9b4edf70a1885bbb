// The 32-bit integer kernel: its fill and its timed loop of 8 sums, 8
// differences, 8 products and 8 quotients in 32-bit width.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex {

void FillInt32Data(Int32Data& data) {
  for (std::size_t i = 0; i < data.Operands.size(); ++i) {
    const std::uint16_t draw = RandomBelow(65535);
    // The product is formed in 16 bits: r itself when even, r with bit 15
    // inverted when odd.
    const std::uint16_t low_bits = static_cast<std::uint16_t>(draw * 32769u);
    std::int32_t value = low_bits;
    if (RandomBelow(2) == 1) value = -value;
    // Every value lies within -65535..65535, so a divisor of -2147483647
    // always gives the quotient 0 and no division can overflow.
    const std::size_t number = i + 1;
    if (number > 49 && number % 2 == 0 && value == 0) value = -2147483647;
    data.Operands[i] = value;
  }
}

std::int32_t RunInt32Loop(Int32Data& data, std::int32_t passes) {
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunPass<Int32Operations>(data.Operands, &data.Sink, 0, passes_run);
  }
  return passes_run;
}

std::array<std::int32_t, 32> PassResults(const Int32Data& data) {
  return KeepPassResults<Int32Operations, std::int32_t, std::int32_t>(data.Operands);
}

}  // namespace quibex
