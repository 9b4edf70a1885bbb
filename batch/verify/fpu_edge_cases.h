// The edge cases of the instruction pairs the floating-point kernels use,
// for --verify --modes: the 64-bit integer load and store of values beyond
// 2^53, the rounding store of values halfway between two integers, the
// store of a value too large for the integer, and the narrowing of an exact
// tie to 40 bits after an addition in the unit. Each has its expected
// result in every mode, worked out by hand and cross-checked in the tests
// with exact arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/verify/fpu_modes.h"
#include "batch/verify/verify_items.h"

namespace quibex::batch {

enum class EdgeCase : std::uint8_t { RoundTrip, RoundingStore, RangeStore, NarrowingTie };

struct EdgeCaseCheck {
  EdgeCase kind = EdgeCase::RoundTrip;
  std::string name;
  ItemType type = ItemType::Comp64;
  // What the instructions start from: the integer loaded, the Ext80 stored,
  // or the two Real48s added.
  std::array<ItemBytes, 2> inputs{};
  ItemBytes found;
  ItemBytes expected;
  // The invalid-operation flag after the store of a value too large for
  // the integer, which runs with that exception masked.
  bool invalid_found = false;
  bool invalid_expected = false;
  // A narrowing that meets an exact tie: at 53 and 64 bits, where the unit
  // leaves the sum exact.
  bool tie = false;

  bool Agrees() const { return found == expected && invalid_found == invalid_expected; }
};

// Every edge case under the mode's control word.
std::vector<EdgeCaseCheck> CheckEdgeCases(FpuMode mode);

// What a differing edge case says, as one phrase.
std::string EdgeCaseReading(const EdgeCaseCheck& check);

}  // namespace quibex::batch
