// The six kernels' data, fills and timed loops, apart from the frame that
// times them. The interactive kernels (kernel_frame.h) and the batch front
// end run exactly these: a fill draws from RandomSeed, a loop runs its passes
// and nothing else.
#pragma once

#include <array>
#include <cstdint>

#include "core/real48.h"
#include "platform/bounded_string.h"
#include "platform/ext80.h"

namespace quibex {

// Operands are indexed 0..63 here; element i+1 of the kernel's description.
struct Int16Data {
  std::array<std::int16_t, 64> Operands{};
  std::int16_t Sink = 0;
};
struct Int32Data {
  std::array<std::int32_t, 64> Operands{};
  std::int32_t Sink = 0;
};
struct StringData {
  std::array<BoundedString<80>, 48> Texts{};
  std::array<std::int16_t, 40> Params{};
  BoundedString<80> SinkText{};
};
struct Real48Data {
  std::array<Real48, 64> Operands{};
  Real48 Sink{};
};
struct Comp64Data {
  std::array<std::int64_t, 64> Operands{};
  std::int64_t Sink = 0;
};
struct Ext80Data {
  std::array<Ext80, 64> Operands{};
  Ext80 Sink = 0;
};

void FillInt16Data(Int16Data& data);
void FillInt32Data(Int32Data& data);
void FillStringData(StringData& data);
void FillReal48Data(Real48Data& data);
void FillComp64Data(Comp64Data& data);
void FillExt80Data(Ext80Data& data);

// Each runs passes 1..passes (none when passes < 1) of the 32 operations
// and returns the passes it ran, as the count the passes themselves kept:
// passes (0 when passes < 1) unless the loop went wrong.
std::int32_t RunInt16Loop(Int16Data& data, std::int32_t passes);
std::int32_t RunInt32Loop(Int32Data& data, std::int32_t passes);
std::int32_t RunStringLoop(StringData& data, std::int32_t passes);
std::int32_t RunReal48Loop(Real48Data& data, std::int32_t passes);
std::int32_t RunComp64Loop(Comp64Data& data, std::int32_t passes);
std::int32_t RunExt80Loop(Ext80Data& data, std::int32_t passes);

}  // namespace quibex
