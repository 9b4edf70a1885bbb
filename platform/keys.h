// Key codes and the one bounded key buffer. An ordinary key is its character
// code; an extended key is the character 0 followed, on the next read, by its
// PC scan code. The buffer holds whole keys, as a PC's does: when it is full a
// further key is dropped, so a flood of keys never grows memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quibex {

inline constexpr std::uint8_t kKeyEscape = 27;
inline constexpr std::uint8_t kKeyCtrlBreak = 3;
inline constexpr std::uint8_t kKeyEnter = 13;

// PC scan codes of the extended keys the back ends deliver.
// clang-format off
inline constexpr std::uint8_t kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D, kScanF4 = 0x3E,
                              kScanF5 = 0x3F, kScanF6 = 0x40, kScanF7 = 0x41, kScanF8 = 0x42,
                              kScanF9 = 0x43, kScanF10 = 0x44, kScanF11 = 0x85, kScanF12 = 0x86;
inline constexpr std::uint8_t kScanShiftF1 = 0x54, kScanCtrlF1 = 0x5E, kScanAltF1 = 0x68;
inline constexpr std::uint8_t kScanUp = 0x48, kScanLeft = 0x4B, kScanRight = 0x4D, kScanDown = 0x50;
inline constexpr std::uint8_t kScanHome = 0x47, kScanEnd = 0x4F, kScanPageUp = 0x49,
                              kScanPageDown = 0x51, kScanInsert = 0x52, kScanDelete = 0x53;
inline constexpr std::uint8_t kScanAltV = 0x2F;
// clang-format on

// The PC scan code of Alt+letter, for 'a'..'z' (either case); 0 for others.
std::uint8_t AltLetterScanCode(char letter);

// One key as the buffer holds it: an ordinary key has scan_code 0 in the
// sense of "none" and its character; an extended key has character 0.
struct KeyCode {
  std::uint8_t character = 0;
  std::uint8_t scan_code = 0;
  static constexpr KeyCode Ordinary(std::uint8_t character) { return {character, 0}; }
  static constexpr KeyCode Extended(std::uint8_t scan_code) { return {0, scan_code}; }
  friend constexpr bool operator==(const KeyCode&, const KeyCode&) = default;
};

class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 32;

  // Adds a key; returns false and drops it when the buffer is full.
  bool Push(KeyCode key);
  // True while a character waits: a key, or the scan code of an extended key
  // whose 0 has been read.
  bool CharacterWaiting() const { return pending_scan_code_ != 0 || count_ != 0; }
  // Reads one character; only valid when CharacterWaiting().
  std::uint8_t ReadCharacter();
  void Clear();
  std::size_t KeysHeld() const { return count_; }

 private:
  std::array<KeyCode, kCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint8_t pending_scan_code_ = 0;
};

}  // namespace quibex
