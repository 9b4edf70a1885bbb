// Turns the bytes a terminal sends into PC keys: characters, control keys,
// Alt+letter (Escape then the letter), and the escape sequences of function,
// cursor and editing keys in the common encodings (xterm and its modifiers,
// VT220 and rxvt, the Linux console, SS3), plus the exact sequences a
// terminfo entry names. Every byte sequence is either mapped to keys or
// dropped: an unknown or cut-off sequence never turns into a stray Escape,
// which would quit the program. Pure: no terminal, no clock; the caller says
// when the escape delay has passed (Flush).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/keys.h"
#include "platform/cp437.h"

namespace quibex {

// How bytes from 80h up are read: as UTF-8 or as Latin-1 characters.
enum class InputEncoding { Utf8, Latin1 };

// The keys one byte (or a flush) completes: at most two.
struct DecodedKeys {
  std::array<KeyCode, 2> keys{};
  std::size_t count = 0;
  void Add(KeyCode key) {
    if (count < keys.size()) keys[count++] = key;
  }
};

class KeyDecoder {
 public:
  static constexpr std::size_t kSequenceCapacity = 32;
  static constexpr std::size_t kExtraSequenceCapacity = 48;

  KeyDecoder(InputEncoding encoding, const Cp437Table& table)
      : encoding_(encoding), table_(table) {}

  // A sequence that a terminal description names for a key ("\x1b[[A" for
  // F1 on the Linux console); it takes precedence over the built-in reading
  // of the same bytes. Sequences that are not escape sequences, too long, or
  // beyond the capacity are ignored.
  void AddSequence(std::string_view bytes, KeyCode key);

  DecodedKeys Feed(std::uint8_t byte);
  // True while the bytes so far may still grow into a longer key (Escape
  // alone, a sequence or a UTF-8 character cut short).
  bool Pending() const { return state_ != State::Ground; }
  // The escape delay passed with nothing more: Escape alone is the Escape
  // key, ESC O is Alt+O, anything else cut short is dropped.
  DecodedKeys Flush();

 private:
  enum class State { Ground, Escape, MetaEscape, Csi, Ss3, LinuxFunction, Discard, Utf8 };
  struct ExtraSequence {
    std::array<std::uint8_t, kSequenceCapacity> bytes{};
    std::size_t length = 0;
    KeyCode key;
  };

  void Ground(std::uint8_t byte, DecodedKeys& out);
  void AfterEscape(std::uint8_t byte, bool alt, DecodedKeys& out);
  void StartSequence(State state, bool alt);
  // False when the sequence is too long for any key (it is then dropped).
  bool Collect(std::uint8_t byte);
  // A byte that cannot continue the sequence: the sequence is dropped and the
  // byte read afresh.
  void Abandon(std::uint8_t byte, DecodedKeys& out);
  void FinishCsi(std::uint8_t final_byte, DecodedKeys& out);
  void FinishSs3(std::uint8_t final_byte, DecodedKeys& out);
  bool MatchExtra(DecodedKeys& out) const;
  void DeliverCodePoint(char32_t code_point, DecodedKeys& out) const;

  InputEncoding encoding_;
  const Cp437Table& table_;
  State state_ = State::Ground;
  bool alt_ = false;
  std::array<std::uint8_t, kSequenceCapacity> sequence_{};
  std::size_t sequence_length_ = 0;
  char32_t code_point_ = 0;
  int utf8_needed_ = 0;
  std::uint8_t utf8_lower_ = 0x80;
  std::uint8_t utf8_upper_ = 0xBF;
  std::array<ExtraSequence, kExtraSequenceCapacity> extra_{};
  std::size_t extra_count_ = 0;
};

}  // namespace quibex
