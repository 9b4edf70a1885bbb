// The kernels' pseudo-random generator: a 32-bit linear congruential sequence
// whose every step is one call of NextSeed.
#include "kernels/generator.h"

namespace quibex {

std::uint32_t RandomSeed = 0;

void NextSeed() { RandomSeed = RandomSeed * 134775813u + 1u; }

std::uint16_t RandomBelow(std::uint16_t n) {
  NextSeed();
  // The upper 16 bits of the 48-bit product: always below n, 0 when n is 0.
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandomSeed) * n) >> 32);
}

Ext80 RandomFraction() {
  NextSeed();
  // The seed read as signed, plus 2^31: the seed with its top bit inverted.
  // Both the integer and the scaling by 2^-32 are exact in Ext80.
  const std::uint32_t shifted = RandomSeed ^ 0x80000000u;
  return static_cast<Ext80>(shifted) / 4294967296.0L;
}

}  // namespace quibex
