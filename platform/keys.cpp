// The bounded key buffer and the Alt+letter scan codes.
#include "platform/keys.h"

namespace quibex {

namespace {

// PC scan codes of the letter keys, 'a' to 'z'.
// clang-format off
constexpr auto kLetterScanCodes = std::to_array<std::uint8_t>({
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
});
// clang-format on
static_assert(kLetterScanCodes.size() == 26, "one scan code per letter");

}  // namespace

std::uint8_t AltLetterScanCode(char letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return 0;
  return kLetterScanCodes[static_cast<std::size_t>(letter - 'a')];
}

bool KeyBuffer::Push(KeyCode key) {
  if (count_ == kCapacity) return false;
  keys_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::uint8_t KeyBuffer::ReadCharacter() {
  if (pending_scan_code_ != 0) {
    const std::uint8_t scan_code = pending_scan_code_;
    pending_scan_code_ = 0;
    return scan_code;
  }
  if (count_ == 0) return 0;
  const KeyCode key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  if (key.character == 0) {
    // An extended key: 0 now, its scan code on the next read. A scan code of
    // 0 would be unreadable, so such a key is only the 0.
    pending_scan_code_ = key.scan_code;
    return 0;
  }
  return key.character;
}

void KeyBuffer::Clear() {
  head_ = 0;
  count_ = 0;
  pending_scan_code_ = 0;
}

}  // namespace quibex
