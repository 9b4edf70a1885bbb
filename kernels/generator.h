// The seeded pseudo-random generator that makes every kernel's input data.
// Nothing seeds it from the clock, so every run gets the same data.
#pragma once

#include <cstdint>

#include "platform/ext80.h"

namespace quibex {

// 0 at program start; Int16Kernel and Real48Kernel set it to 42.
extern std::uint32_t RandomSeed;

// RandomSeed := RandomSeed x 134775813 + 1 (mod 2^32).
void NextSeed();
// Steps once; the upper 16 bits of the 48-bit product seed x n.
std::uint16_t RandomBelow(std::uint16_t n);
// Steps once; (seed read as signed + 2^31) / 2^32, exact.
Ext80 RandomFraction();

}  // namespace quibex
