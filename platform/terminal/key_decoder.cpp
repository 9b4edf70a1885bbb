#include "platform/terminal/key_decoder.h"

#include <algorithm>

namespace quibex {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// The keys that arrive as escape sequences, and their PC scan codes alone
// and with Shift, Ctrl or Alt (the enhanced keyboard's codes).
enum class NamedKey : std::uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
};

struct NamedKeyCodes {
  NamedKey key;
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

// clang-format off
constexpr auto kNamedKeyCodes = std::to_array<NamedKeyCodes>({
    {NamedKey::F1,       0x3B, 0x54, 0x5E, 0x68},
    {NamedKey::F2,       0x3C, 0x55, 0x5F, 0x69},
    {NamedKey::F3,       0x3D, 0x56, 0x60, 0x6A},
    {NamedKey::F4,       0x3E, 0x57, 0x61, 0x6B},
    {NamedKey::F5,       0x3F, 0x58, 0x62, 0x6C},
    {NamedKey::F6,       0x40, 0x59, 0x63, 0x6D},
    {NamedKey::F7,       0x41, 0x5A, 0x64, 0x6E},
    {NamedKey::F8,       0x42, 0x5B, 0x65, 0x6F},
    {NamedKey::F9,       0x43, 0x5C, 0x66, 0x70},
    {NamedKey::F10,      0x44, 0x5D, 0x67, 0x71},
    {NamedKey::F11,      0x85, 0x87, 0x89, 0x8B},
    {NamedKey::F12,      0x86, 0x88, 0x8A, 0x8C},
    {NamedKey::Up,       0x48, 0x48, 0x8D, 0x98},
    {NamedKey::Down,     0x50, 0x50, 0x91, 0xA0},
    {NamedKey::Left,     0x4B, 0x4B, 0x73, 0x9B},
    {NamedKey::Right,    0x4D, 0x4D, 0x74, 0x9D},
    {NamedKey::Home,     0x47, 0x47, 0x77, 0x97},
    {NamedKey::End,      0x4F, 0x4F, 0x75, 0x9F},
    {NamedKey::PageUp,   0x49, 0x49, 0x84, 0x99},
    {NamedKey::PageDown, 0x51, 0x51, 0x76, 0xA1},
    {NamedKey::Insert,   0x52, 0x52, 0x92, 0xA2},
    {NamedKey::Delete,   0x53, 0x53, 0x93, 0xA3},
});
// clang-format on
constexpr bool RowsInKeyOrder() {
  for (std::size_t i = 0; i < kNamedKeyCodes.size(); ++i) {
    if (static_cast<std::size_t>(kNamedKeyCodes[i].key) != i) return false;
  }
  return true;
}
static_assert(RowsInKeyOrder());

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as
// Alt). 0 or 1 means none.
Modifiers ModifiersOfParameter(int parameter) {
  Modifiers modifiers;
  if (parameter < 2 || parameter > 16) return modifiers;
  const int bits = parameter - 1;
  modifiers.shift = (bits & 1) != 0;
  modifiers.alt = (bits & 2) != 0 || (bits & 8) != 0;
  modifiers.ctrl = (bits & 4) != 0;
  return modifiers;
}

// Alt wins over Ctrl over Shift, as on a PC keyboard.
KeyCode KeyOf(NamedKey key, Modifiers modifiers) {
  const NamedKeyCodes& codes = kNamedKeyCodes[static_cast<std::size_t>(key)];
  if (modifiers.alt) return KeyCode::Extended(codes.alt);
  if (modifiers.ctrl) return KeyCode::Extended(codes.ctrl);
  if (modifiers.shift) return KeyCode::Extended(codes.shift);
  return KeyCode::Extended(codes.plain);
}

// A key from a terminal description with Alt added: the Alt code of a named
// key's plain code; other keys stay as they are.
KeyCode WithAlt(KeyCode key) {
  if (key.character != 0) return key;
  for (const NamedKeyCodes& codes : kNamedKeyCodes) {
    if (codes.plain == key.scan_code) return KeyCode::Extended(codes.alt);
  }
  return key;
}

// The numbered keys of "ESC [ n ~" (VT220, xterm, rxvt, Linux console). rxvt
// sends Shift+F3 to Shift+F10 as the keys above F12.
struct NumberedKey {
  int number;
  NamedKey key;
  bool shifted;
};
// clang-format off
constexpr auto kNumberedKeys = std::to_array<NumberedKey>({
    {1, NamedKey::Home, false},   {2, NamedKey::Insert, false},  {3, NamedKey::Delete, false},
    {4, NamedKey::End, false},    {5, NamedKey::PageUp, false},  {6, NamedKey::PageDown, false},
    {7, NamedKey::Home, false},   {8, NamedKey::End, false},
    {11, NamedKey::F1, false},    {12, NamedKey::F2, false},     {13, NamedKey::F3, false},
    {14, NamedKey::F4, false},    {15, NamedKey::F5, false},     {17, NamedKey::F6, false},
    {18, NamedKey::F7, false},    {19, NamedKey::F8, false},     {20, NamedKey::F9, false},
    {21, NamedKey::F10, false},   {23, NamedKey::F11, false},    {24, NamedKey::F12, false},
    {25, NamedKey::F3, true},     {26, NamedKey::F4, true},      {28, NamedKey::F5, true},
    {29, NamedKey::F6, true},     {31, NamedKey::F7, true},      {32, NamedKey::F8, true},
    {33, NamedKey::F9, true},     {34, NamedKey::F10, true},
});
// clang-format on

// A final letter and the key it names.
struct LetterName {
  std::uint8_t letter;
  NamedKey key;
};

// The final letters that name a key in both "ESC [ 1 ; m X" and "ESC O X".
constexpr auto kLetterKeys = std::to_array<LetterName>({
    {'A', NamedKey::Up},
    {'B', NamedKey::Down},
    {'C', NamedKey::Right},
    {'D', NamedKey::Left},
    {'H', NamedKey::Home},
    {'F', NamedKey::End},
    {'P', NamedKey::F1},
    {'Q', NamedKey::F2},
    {'R', NamedKey::F3},
    {'S', NamedKey::F4},
});

// rxvt's lower-case arrows: a b c d for up, down, right, left.
constexpr auto kLowerCaseArrows = std::to_array<LetterName>({
    {'a', NamedKey::Up},
    {'b', NamedKey::Down},
    {'c', NamedKey::Right},
    {'d', NamedKey::Left},
});

template <std::size_t N>
bool FindLetter(const std::array<LetterName, N>& table, std::uint8_t final_byte, NamedKey& key) {
  for (const LetterName& name : table) {
    if (name.letter == final_byte) {
      key = name.key;
      return true;
    }
  }
  return false;
}

bool LetterKey(std::uint8_t final_byte, NamedKey& key) {
  return FindLetter(kLetterKeys, final_byte, key);
}

bool LowerCaseArrow(std::uint8_t final_byte, NamedKey& key) {
  return FindLetter(kLowerCaseArrows, final_byte, key);
}

constexpr std::uint8_t kScanBackTab = 0x0F;    // Shift+Tab
constexpr std::uint8_t kScanCtrlSpace = 0x03;  // the PC's code for Ctrl+@

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsControl(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The numeric parameters of a CSI or SS3 sequence: digits separated by ';'.
// False for anything else in them (private markers, sub-parameters), which
// no key of ours uses. Values stop growing at 9999.
struct Parameters {
  std::array<int, 4> values{};
  std::size_t count = 0;
};
bool ParseParameters(const std::uint8_t* begin, const std::uint8_t* end, Parameters& out) {
  out = Parameters{};
  if (begin == end) return true;
  int value = 0;
  bool any_digit = false;
  for (const std::uint8_t* p = begin; p != end; ++p) {
    if (IsDigit(*p)) {
      value = std::min(value * 10 + (*p - '0'), 9999);
      any_digit = true;
    } else if (*p == ';') {
      if (out.count < out.values.size()) out.values[out.count++] = value;
      value = 0;
      any_digit = false;
    } else {
      return false;
    }
  }
  if (out.count < out.values.size()) out.values[out.count++] = any_digit ? value : 0;
  return true;
}

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, KeyCode key) {
  if (bytes.size() < 2 || bytes.size() > kSequenceCapacity ||
      static_cast<std::uint8_t>(bytes[0]) != kEsc || extra_count_ == extra_.size()) {
    return;
  }
  ExtraSequence& extra = extra_[extra_count_++];
  std::copy(bytes.begin(), bytes.end(), extra.bytes.begin());
  extra.length = bytes.size();
  extra.key = key;
}

DecodedKeys KeyDecoder::Feed(std::uint8_t byte) {
  DecodedKeys out;
  switch (state_) {
    case State::Ground:
      Ground(byte, out);
      break;
    case State::Escape:
      AfterEscape(byte, false, out);
      break;
    case State::MetaEscape:
      if (byte == '[' || byte == 'O') {
        AfterEscape(byte, true, out);
      } else if (byte == kEsc) {
        // Three Escapes: the first is a key of its own.
        out.Add(KeyCode::Ordinary(kKeyEscape));
      } else {
        out.Add(KeyCode::Ordinary(kKeyEscape));
        state_ = State::Escape;
        AfterEscape(byte, false, out);
      }
      break;
    case State::Csi:
      if (sequence_length_ == 2 && byte == '[') {
        state_ = State::LinuxFunction;
        Collect(byte);
      } else if ((byte == '$' && IsDigit(sequence_[sequence_length_ - 1])) || IsFinal(byte)) {
        // rxvt ends Shift+key with '$' where others put a modifier.
        if (Collect(byte)) FinishCsi(byte, out);
      } else if (byte >= 0x20 && byte <= 0x3F) {
        Collect(byte);
      } else {
        Abandon(byte, out);
      }
      break;
    case State::Ss3:
      if (IsDigit(byte) || byte == ';') {
        Collect(byte);
      } else if (IsFinal(byte)) {
        if (Collect(byte)) FinishSs3(byte, out);
      } else {
        Abandon(byte, out);
      }
      break;
    case State::LinuxFunction:
      if (byte >= 'A' && byte <= 'E') {
        sequence_[sequence_length_++] = byte;  // the fourth byte: always room
        if (!MatchExtra(out)) {
          const auto key = static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (byte - 'A'));
          out.Add(KeyOf(key, Modifiers{false, alt_, false}));
        }
        state_ = State::Ground;
      } else if (IsFinal(byte)) {
        state_ = State::Ground;
      } else {
        Abandon(byte, out);
      }
      break;
    case State::Discard:
      if (IsFinal(byte)) {
        state_ = State::Ground;
      } else if (IsControl(byte) || byte >= 0x80) {
        Abandon(byte, out);
      }
      break;
    case State::Utf8:
      if (byte >= utf8_lower_ && byte <= utf8_upper_) {
        code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
        utf8_lower_ = 0x80;
        utf8_upper_ = 0xBF;
        if (--utf8_needed_ == 0) {
          state_ = State::Ground;
          DeliverCodePoint(code_point_, out);
        }
      } else {
        state_ = State::Ground;
        Ground(byte, out);
      }
      break;
  }
  return out;
}

DecodedKeys KeyDecoder::Flush() {
  DecodedKeys out;
  switch (state_) {
    case State::Escape:
      out.Add(KeyCode::Ordinary(kKeyEscape));
      break;
    case State::MetaEscape:
      out.Add(KeyCode::Ordinary(kKeyEscape));
      out.Add(KeyCode::Ordinary(kKeyEscape));
      break;
    case State::Ss3:
      if (sequence_length_ == 2 && !alt_) out.Add(KeyCode::Extended(AltLetterScanCode('O')));
      break;
    default:
      break;
  }
  state_ = State::Ground;
  return out;
}

void KeyDecoder::Ground(std::uint8_t byte, DecodedKeys& out) {
  if (byte == kEsc) {
    state_ = State::Escape;
    sequence_[0] = kEsc;
    sequence_length_ = 1;
    alt_ = false;
  } else if (byte == 0x00) {
    out.Add(KeyCode::Extended(kScanCtrlSpace));
  } else if (byte == 0x7F) {
    out.Add(KeyCode::Ordinary(8));  // the Backspace key of most terminals
  } else if (byte < 0x80) {
    out.Add(KeyCode::Ordinary(byte));
  } else if (encoding_ == InputEncoding::Latin1) {
    DeliverCodePoint(byte, out);
  } else {
    // A UTF-8 lead byte with the range its first continuation may take, so
    // that overlong forms, surrogates and code points past U+10FFFF are
    // dropped.
    utf8_lower_ = 0x80;
    utf8_upper_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_needed_ = 1;
      code_point_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_needed_ = 2;
      code_point_ = byte & 0x0Fu;
      if (byte == 0xE0) utf8_lower_ = 0xA0;
      if (byte == 0xED) utf8_upper_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_needed_ = 3;
      code_point_ = byte & 0x07u;
      if (byte == 0xF0) utf8_lower_ = 0x90;
      if (byte == 0xF4) utf8_upper_ = 0x8F;
    } else {
      return;  // a continuation byte alone, or never valid in UTF-8
    }
    state_ = State::Utf8;
  }
}

void KeyDecoder::AfterEscape(std::uint8_t byte, bool alt, DecodedKeys& out) {
  if (byte == '[') {
    StartSequence(State::Csi, alt);
  } else if (byte == 'O') {
    StartSequence(State::Ss3, alt);
  } else if (byte == kEsc) {
    state_ = State::MetaEscape;
  } else if (byte >= 0x20 && byte < 0x7F) {
    // Alt+letter is the letter's scan code; Alt with another character has
    // no code of its own here, so the character stands alone.
    state_ = State::Ground;
    const std::uint8_t scan_code = AltLetterScanCode(static_cast<char>(byte));
    out.Add(scan_code != 0 ? KeyCode::Extended(scan_code) : KeyCode::Ordinary(byte));
  } else {
    state_ = State::Ground;
    Ground(byte, out);
  }
}

void KeyDecoder::StartSequence(State state, bool alt) {
  state_ = state;
  alt_ = alt;
  sequence_[0] = kEsc;
  sequence_[1] = state == State::Csi ? '[' : 'O';
  sequence_length_ = 2;
}

bool KeyDecoder::Collect(std::uint8_t byte) {
  if (sequence_length_ == sequence_.size()) {
    // Longer than any key: the rest is swallowed up to its final byte, and
    // a final byte that does not fit ends it as nothing.
    state_ = IsFinal(byte) ? State::Ground : State::Discard;
    return false;
  }
  sequence_[sequence_length_++] = byte;
  return true;
}

void KeyDecoder::Abandon(std::uint8_t byte, DecodedKeys& out) {
  if (state_ == State::Ss3 && sequence_length_ == 2 && !alt_) {
    out.Add(KeyCode::Extended(AltLetterScanCode('O')));
  }
  state_ = State::Ground;
  Ground(byte, out);
}

bool KeyDecoder::MatchExtra(DecodedKeys& out) const {
  for (std::size_t i = 0; i < extra_count_; ++i) {
    const ExtraSequence& extra = extra_[i];
    if (extra.length == sequence_length_ &&
        std::equal(extra.bytes.begin(), extra.bytes.begin() + extra.length, sequence_.begin())) {
      out.Add(alt_ ? WithAlt(extra.key) : extra.key);
      return true;
    }
  }
  return false;
}

void KeyDecoder::FinishCsi(std::uint8_t final_byte, DecodedKeys& out) {
  state_ = State::Ground;
  if (MatchExtra(out)) return;
  Parameters parameters;
  if (!ParseParameters(sequence_.begin() + 2, sequence_.begin() + sequence_length_ - 1,
                       parameters)) {
    return;
  }
  const auto parameter = [&](std::size_t i, int otherwise) {
    return i < parameters.count ? parameters.values[i] : otherwise;
  };
  NamedKey key{};
  Modifiers modifiers;
  switch (final_byte) {
    case '~':
    case '$':
    case '^':
    case '@': {
      const int number = parameter(0, 0);
      const auto found = std::find_if(kNumberedKeys.begin(), kNumberedKeys.end(),
                                      [&](const NumberedKey& k) { return k.number == number; });
      if (found == kNumberedKeys.end()) return;
      key = found->key;
      modifiers = ModifiersOfParameter(parameter(1, 1));
      modifiers.shift = modifiers.shift || found->shifted || final_byte == '$' || final_byte == '@';
      modifiers.ctrl = modifiers.ctrl || final_byte == '^' || final_byte == '@';
      break;
    }
    case 'Z':
      out.Add(KeyCode::Extended(kScanBackTab));
      return;
    default:
      if (LetterKey(final_byte, key)) {
        // A key has no parameter but its modifier; other numbers are
        // reports (a cursor position ends in R as F3 does).
        if (parameter(0, 1) != 1 || parameters.count > 2) return;
        modifiers = ModifiersOfParameter(parameter(1, 1));
      } else if (LowerCaseArrow(final_byte, key)) {
        modifiers.shift = true;
      } else {
        return;  // a report or a key we have no code for
      }
      break;
  }
  modifiers.alt = modifiers.alt || alt_;
  out.Add(KeyOf(key, modifiers));
}

void KeyDecoder::FinishSs3(std::uint8_t final_byte, DecodedKeys& out) {
  state_ = State::Ground;
  if (MatchExtra(out)) return;
  Parameters parameters;
  if (!ParseParameters(sequence_.begin() + 2, sequence_.begin() + sequence_length_ - 1,
                       parameters)) {
    return;
  }
  NamedKey key{};
  Modifiers modifiers;
  // The keypad in application mode sends its keys as SS3 letters.
  constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (LetterKey(final_byte, key)) {
    modifiers = ModifiersOfParameter(parameters.count > 0 ? parameters.values[0] : 1);
  } else if (LowerCaseArrow(final_byte, key)) {
    modifiers.ctrl = true;  // rxvt's Ctrl+arrows
  } else if (final_byte == 'M') {
    out.Add(KeyCode::Ordinary(kKeyEnter));
    return;
  } else if (final_byte == 'X') {
    out.Add(KeyCode::Ordinary('='));
    return;
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    out.Add(KeyCode::Ordinary(static_cast<std::uint8_t>(kKeypad[final_byte - 'j'])));
    return;
  } else {
    return;
  }
  modifiers.alt = modifiers.alt || alt_;
  out.Add(KeyOf(key, modifiers));
}

void KeyDecoder::DeliverCodePoint(char32_t code_point, DecodedKeys& out) const {
  const std::uint8_t character = table_.FromUnicode(code_point);
  if (character >= 0x80) out.Add(KeyCode::Ordinary(character));
}

}  // namespace quibex
