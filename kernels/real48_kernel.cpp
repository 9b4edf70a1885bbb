// The 48-bit real kernel: operands kept in the 6-byte form, each operation
// widening both, computing in the 80-bit unit and narrowing its result.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"

namespace quibex {

void FillReal48Data(Real48Data& data) {
  for (Real48& operand : data.Operands) {
    // The product is exact in Ext80; the narrowing rounds it to 40 bits.
    operand = Ext80ToReal48(RandomFraction() * 100000);
    if (RandomBelow(2) == 1) operand = Ext80ToReal48(-Real48ToExt80(operand));
  }
}

std::int32_t RunReal48Loop(Real48Data& data, std::int32_t passes) {
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunPass<Real48Operations>(data.Operands, &data.Sink, 0, passes_run);
  }
  return passes_run;
}

std::array<Real48, 32> PassResults(const Real48Data& data) {
  return KeepPassResults<Real48Operations, Real48, Real48>(data.Operands);
}

}  // namespace quibex
