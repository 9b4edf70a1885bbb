// The string handling kernel: its fill and its timed loop of 8
// concatenations, 8 copies, 8 deletions and 8 insertions.
#include "kernels/generator.h"
#include "kernels/kernel_bodies.h"
#include "kernels/kernel_passes.h"
#include "kernels/string_ops.h"

namespace quibex {

namespace {

// One string of random length first_length..first_length+39, built one
// character at a time by concatenation with a one-character string.
void FillText(String255& scratch, BoundedString<80>& text, std::uint16_t first_length) {
  const std::uint16_t length = static_cast<std::uint16_t>(RandomBelow(40) + first_length);
  for (std::uint16_t i = 0; i < length; ++i) {
    const std::uint8_t code = static_cast<std::uint8_t>(RandomBelow(224) + 32);
    ConcatenateStrings(scratch, text, CharacterString(code), text);
  }
}

}  // namespace

void FillStringData(StringData& data) {
  String255 scratch;
  for (BoundedString<80>& text : data.Texts) text.Clear();
  // Texts 1..16 and 33..48 are 1 to 40 characters long, 17..32 41 to 80.
  for (std::size_t i = 0; i < 16; ++i) FillText(scratch, data.Texts[i], 1);
  for (std::size_t i = 16; i < 32; ++i) FillText(scratch, data.Texts[i], 41);
  for (std::size_t i = 32; i < 48; ++i) FillText(scratch, data.Texts[i], 1);
  // Copy and delete positions and counts 1..20, insert positions 1..40.
  for (std::size_t i = 0; i < 32; ++i)
    data.Params[i] = static_cast<std::int16_t>(RandomBelow(20) + 1);
  for (std::size_t i = 32; i < 40; ++i)
    data.Params[i] = static_cast<std::int16_t>(RandomBelow(40) + 1);
}

namespace {

// One pass of the 32 operations, counted in passes_run as the numeric
// kernels count theirs. The concatenations and copies write their result to
// sink(j), for j from 0 to 15 in operation order; the deletions and
// insertions change their target texts in place.
template <class Sink>
[[gnu::always_inline]] inline void RunStringPass(String255& scratch, StringData& data, Sink&& sink,
                                                 std::int32_t& passes_run) {
  auto& texts = data.Texts;
  auto& params = data.Params;
  // Texts and Params are indexed from 0 here: text n, counted from 1, is
  // texts[n - 1].
  for (std::size_t j = 0; j < 8; ++j) {
    ConcatenateStrings(scratch, texts[2 * j], texts[2 * j + 1], sink(j));
  }
  for (std::size_t j = 0; j < 8; ++j) {
    CopyOutString(scratch, texts[16 + j], params[2 * j], params[2 * j + 1], sink(8 + j));
  }
  for (std::size_t j = 0; j < 8; ++j) {
    DeleteFromString(scratch, texts[24 + j], params[16 + 2 * j], params[17 + 2 * j]);
  }
  for (std::size_t j = 0; j < 8; ++j) {
    InsertIntoString(scratch, texts[32 + 2 * j], texts[33 + 2 * j], params[32 + j]);
  }
  CountPass(passes_run);
}

}  // namespace

std::int32_t RunStringLoop(StringData& data, std::int32_t passes) {
  String255 scratch;
  std::int32_t passes_run = 0;
  for (std::int32_t pass = 1; pass <= passes; ++pass) {
    RunStringPass(
        scratch, data, [&data](std::size_t) -> BoundedString<80>& { return data.SinkText; },
        passes_run);
  }
  return passes_run;
}

std::array<BoundedString<80>, 32> PassResults(StringData& data) {
  String255 scratch;
  std::array<BoundedString<80>, 32> results{};
  std::int32_t passes_run = 0;
  RunStringPass(
      scratch, data, [&results](std::size_t j) -> BoundedString<80>& { return results[j]; },
      passes_run);
  for (std::size_t j = 0; j < 8; ++j) results[16 + j] = data.Texts[24 + j];
  for (std::size_t j = 0; j < 8; ++j) results[24 + j] = data.Texts[33 + 2 * j];
  return results;
}

}  // namespace quibex
