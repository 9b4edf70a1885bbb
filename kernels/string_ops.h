// The string operations the string kernel measures, on length-prefixed
// strings with positions counted from 1. Each builds its whole result in a
// scratch string of capacity 255 and then stores it into its destination,
// cut to the destination's capacity. The caller owns the scratch string, so
// that a loop of operations reuses one instead of clearing 255 bytes for
// each; every operation starts by emptying it. Characters move with the processor's
// string move instruction, so the operations inline into the timed loop
// without a call; its memory clobber also keeps every operation's work in
// place, as a compiler barrier does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/bounded_string.h"

namespace quibex {

[[gnu::always_inline]] inline void MoveCharacters(std::uint8_t* destination,
                                                  const std::uint8_t* source, std::size_t count) {
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
}

// Appends count characters, or as many as the scratch string still holds.
[[gnu::always_inline]] inline void AppendToScratch(String255& scratch, const std::uint8_t* source,
                                                   std::size_t count) {
  const std::size_t length = scratch.size();
  const std::size_t taken = std::min(count, String255::kCapacity - length);
  MoveCharacters(scratch.data() + length, source, taken);
  scratch.SetLength(length + taken);
}

template <std::size_t Capacity>
[[gnu::always_inline]] inline void StoreScratch(const String255& scratch,
                                                BoundedString<Capacity>& destination) {
  const std::size_t stored = std::min(scratch.size(), Capacity);
  MoveCharacters(destination.data(), scratch.data(), stored);
  destination.SetLength(stored);
}

// destination := a followed by as much of b as fits behind a in 255.
template <std::size_t A, std::size_t B, std::size_t Capacity>
[[gnu::always_inline]] inline void ConcatenateStrings(String255& scratch, const BoundedString<A>& a,
                                                      const BoundedString<B>& b,
                                                      BoundedString<Capacity>& destination) {
  scratch.Clear();
  AppendToScratch(scratch, a.data(), a.size());
  AppendToScratch(scratch, b.data(), b.size());
  StoreScratch(scratch, destination);
}

// The part of s from position p on (p below 1 counts as 1), at most count
// characters (a negative count as 0), appended to scratch: nothing when p
// lies beyond the end of s.
template <std::size_t S>
[[gnu::always_inline]] inline void AppendPart(String255& scratch, const BoundedString<S>& s,
                                              std::int32_t position, std::int32_t count) {
  if (position < 1) position = 1;
  const std::int32_t length = static_cast<std::int32_t>(s.size());
  if (position > length) return;
  if (count < 0) count = 0;
  const std::int32_t taken = std::min(count, length - position + 1);
  AppendToScratch(scratch, s.data() + (position - 1), static_cast<std::size_t>(taken));
}

// destination := count characters of s from position (copy out).
template <std::size_t S, std::size_t Capacity>
[[gnu::always_inline]] inline void CopyOutString(String255& scratch, const BoundedString<S>& s,
                                                 std::int32_t position, std::int32_t count,
                                                 BoundedString<Capacity>& destination) {
  scratch.Clear();
  AppendPart(scratch, s, position, count);
  StoreScratch(scratch, destination);
}

// Removes count characters of s from position on. Nothing happens for a
// count below 1 or a position outside 1..255; a position beyond the end of s
// rebuilds s unchanged, doing the work all the same.
template <std::size_t S>
[[gnu::always_inline]] inline void DeleteFromString(String255& scratch, BoundedString<S>& s,
                                                    std::int32_t position, std::int32_t count) {
  if (count < 1 || position < 1 || position > 255) return;
  if (count > 255) count = 255;
  scratch.Clear();
  AppendPart(scratch, s, 1, position - 1);
  AppendPart(scratch, s, position + count, 255);
  StoreScratch(scratch, s);
}

// Puts x into s before position (below 1 counts as 1; beyond the end
// appends): cut to 255 in the scratch string, then to the capacity of s.
template <std::size_t X, std::size_t S>
[[gnu::always_inline]] inline void InsertIntoString(String255& scratch, const BoundedString<X>& x,
                                                    BoundedString<S>& s, std::int32_t position) {
  if (position < 1) position = 1;
  scratch.Clear();
  AppendPart(scratch, s, 1, position - 1);
  AppendToScratch(scratch, x.data(), x.size());
  AppendPart(scratch, s, position, 255);
  StoreScratch(scratch, s);
}

// A string of length 1 holding the character.
inline BoundedString<1> CharacterString(std::uint8_t code) {
  BoundedString<1> text;
  text[0] = code;
  text.SetLength(1);
  return text;
}

}  // namespace quibex
