// A length-prefixed string of fixed capacity: a length byte and up to Capacity
// 8-bit characters, held in place with no allocation. Every length-prefixed
// string of the system is one of these; a longer value is cut to the capacity
// without notice.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quibex {

template <std::size_t Capacity>
class BoundedString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a length byte holds at most 255");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  constexpr BoundedString() = default;
  constexpr BoundedString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  template <std::size_t Other>
  constexpr BoundedString(const BoundedString<Other>& other) {  // NOLINT: cuts like an assignment
    Assign(other.view());
  }

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  static constexpr std::size_t capacity() { return Capacity; }

  // 0-based access to the characters; position 1 of the system's own
  // 1-based string operations is index 0 here.
  constexpr std::uint8_t operator[](std::size_t index) const { return chars_[index]; }
  constexpr std::uint8_t& operator[](std::size_t index) { return chars_[index]; }
  constexpr const std::uint8_t* data() const { return chars_.data(); }
  constexpr std::uint8_t* data() { return chars_.data(); }

  std::string_view view() const { return {reinterpret_cast<const char*>(chars_.data()), length_}; }

  constexpr void Clear() { length_ = 0; }

  constexpr void Assign(std::string_view text) {
    length_ = 0;
    Append(text);
  }

  constexpr void Append(std::string_view text) {
    const std::size_t room = Capacity - length_;
    const std::size_t taken = std::min(room, text.size());
    for (std::size_t i = 0; i < taken; ++i) {
      chars_[length_ + i] = static_cast<std::uint8_t>(text[i]);
    }
    length_ = static_cast<std::uint8_t>(length_ + taken);
  }

  constexpr void Append(char character) { Append(std::string_view(&character, 1)); }

  // Sets the length directly, for code that has written the characters itself.
  // A length above the capacity is cut to it.
  constexpr void SetLength(std::size_t length) {
    length_ = static_cast<std::uint8_t>(std::min(length, Capacity));
  }

  friend bool operator==(const BoundedString& a, const BoundedString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t length_ = 0;
  std::array<std::uint8_t, Capacity> chars_{};
};

// The general length-prefixed string of the largest capacity.
using String255 = BoundedString<255>;

}  // namespace quibex
