// The 80-bit extended kernel: operands in the unit's own ten-byte form,
// loaded, computed and stored with no conversion in between.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex {

void FillExt80Data(Ext80Data& data) {
  for (Ext80& operand : data.Operands) {
    operand = RandomFraction() * 1000000000;  // exact in Ext80
    if (RandomBelow(2) == 1) operand = -operand;
  }
}

std::int32_t RunExt80Loop(Ext80Data& data, std::int32_t passes) {
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunPass<Ext80Operations>(data.Operands, &data.Sink, 0, passes_run);
  }
  return passes_run;
}

std::array<Ext80, 32> PassResults(const Ext80Data& data) {
  return KeepPassResults<Ext80Operations, Ext80, Ext80>(data.Operands);
}

}  // namespace quibex
