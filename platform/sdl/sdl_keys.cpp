#include "platform/sdl/sdl_keys.h"

#include <algorithm>
#include <cstdint>

#include "platform/cp437.h"

namespace quibex {

namespace {

// clang-format off
// F1..F12 alone, with Shift, with Ctrl and with Alt.
struct FunctionKeyRow {
  SDL_Scancode scancode;
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr auto kFunctionKeys = std::to_array<FunctionKeyRow>({
    {SDL_SCANCODE_F1,  0x3B, 0x54, 0x5E, 0x68},
    {SDL_SCANCODE_F2,  0x3C, 0x55, 0x5F, 0x69},
    {SDL_SCANCODE_F3,  0x3D, 0x56, 0x60, 0x6A},
    {SDL_SCANCODE_F4,  0x3E, 0x57, 0x61, 0x6B},
    {SDL_SCANCODE_F5,  0x3F, 0x58, 0x62, 0x6C},
    {SDL_SCANCODE_F6,  0x40, 0x59, 0x63, 0x6D},
    {SDL_SCANCODE_F7,  0x41, 0x5A, 0x64, 0x6E},
    {SDL_SCANCODE_F8,  0x42, 0x5B, 0x65, 0x6F},
    {SDL_SCANCODE_F9,  0x43, 0x5C, 0x66, 0x70},
    {SDL_SCANCODE_F10, 0x44, 0x5D, 0x67, 0x71},
    {SDL_SCANCODE_F11, 0x85, 0x87, 0x89, 0x8B},
    {SDL_SCANCODE_F12, 0x86, 0x88, 0x8A, 0x8C},
});

// The cursor and editing keys alone (Shift changes nothing), with Ctrl and
// with Alt. The keypad's keys of the same places give the same codes while
// Num Lock is off.
struct EditingKeyRow {
  SDL_Scancode scancode;
  SDL_Scancode keypad;
  std::uint8_t plain, ctrl, alt;
};
constexpr auto kEditingKeys = std::to_array<EditingKeyRow>({
    {SDL_SCANCODE_INSERT,   SDL_SCANCODE_KP_0,      0x52, 0x92, 0xA2},
    {SDL_SCANCODE_DELETE,   SDL_SCANCODE_KP_PERIOD, 0x53, 0x93, 0xA3},
    {SDL_SCANCODE_HOME,     SDL_SCANCODE_KP_7,      0x47, 0x77, 0x97},
    {SDL_SCANCODE_END,      SDL_SCANCODE_KP_1,      0x4F, 0x75, 0x9F},
    {SDL_SCANCODE_PAGEUP,   SDL_SCANCODE_KP_9,      0x49, 0x84, 0x99},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3,      0x51, 0x76, 0xA1},
    {SDL_SCANCODE_UP,       SDL_SCANCODE_KP_8,      0x48, 0x8D, 0x98},
    {SDL_SCANCODE_DOWN,     SDL_SCANCODE_KP_2,      0x50, 0x91, 0xA0},
    {SDL_SCANCODE_LEFT,     SDL_SCANCODE_KP_4,      0x4B, 0x73, 0x9B},
    {SDL_SCANCODE_RIGHT,    SDL_SCANCODE_KP_6,      0x4D, 0x74, 0x9D},
});

// Alt with the keys of the main block other than the letters: the digit row
// and the punctuation keys, by position.
struct AltKeyRow {
  SDL_Scancode scancode;
  std::uint8_t scan_code;
};
constexpr auto kAltKeys = std::to_array<AltKeyRow>({
    {SDL_SCANCODE_1, 0x78}, {SDL_SCANCODE_2, 0x79}, {SDL_SCANCODE_3, 0x7A},
    {SDL_SCANCODE_4, 0x7B}, {SDL_SCANCODE_5, 0x7C}, {SDL_SCANCODE_6, 0x7D},
    {SDL_SCANCODE_7, 0x7E}, {SDL_SCANCODE_8, 0x7F}, {SDL_SCANCODE_9, 0x80},
    {SDL_SCANCODE_0, 0x81}, {SDL_SCANCODE_MINUS, 0x82}, {SDL_SCANCODE_EQUALS, 0x83},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0xA5},
});
// clang-format on

constexpr PressTranslation Key(KeyCode key) { return {PressMeaning::Key, key}; }
constexpr PressTranslation Extended(std::uint8_t scan_code) {
  return Key(KeyCode::Extended(scan_code));
}
constexpr PressTranslation Ordinary(std::uint8_t character) {
  return Key(KeyCode::Ordinary(character));
}
constexpr PressTranslation Meaning(PressMeaning meaning) { return {meaning, {}}; }

bool IsLetter(SDL_Scancode scancode) {
  return scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z;
}

char LetterOfPosition(SDL_Scancode scancode) {
  return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
}

// Ctrl with a key: the control characters of the layout's letters and of the
// few punctuation keys a PC gives one for.
PressTranslation CtrlKey(const SDL_Keysym& keysym) {
  const SDL_Keycode keycode = keysym.sym;
  if (keycode >= SDLK_a && keycode <= SDLK_z) {
    return Ordinary(static_cast<std::uint8_t>(keycode - SDLK_a + 1));
  }
  // A layout without Latin letters names the letter keys otherwise; their
  // positions stand in.
  if (IsLetter(keysym.scancode) && (keycode < 0x20 || keycode > 0x7E)) {
    return Ordinary(static_cast<std::uint8_t>(LetterOfPosition(keysym.scancode) - 'a' + 1));
  }
  switch (keycode) {
    case SDLK_LEFTBRACKET:
      return Ordinary(27);
    case SDLK_BACKSLASH:
      return Ordinary(28);
    case SDLK_RIGHTBRACKET:
      return Ordinary(29);
    case SDLK_6:
      return Ordinary(30);
    case SDLK_MINUS:
      return Ordinary(31);
    case SDLK_2:
      return Extended(0x03);
    default:
      return Meaning(PressMeaning::Ignored);
  }
}

PressTranslation AltKey(SDL_Scancode scancode) {
  if (IsLetter(scancode)) return Extended(AltLetterScanCode(LetterOfPosition(scancode)));
  if (scancode == SDL_SCANCODE_SPACE) return Ordinary(' ');
  for (const AltKeyRow& row : kAltKeys) {
    if (row.scancode == scancode) return Extended(row.scan_code);
  }
  return Meaning(PressMeaning::Ignored);
}

bool IsKeypad(SDL_Scancode scancode) {
  return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD;
}

// Whether the press types a character of its own, which the text event then
// brings: the keys of printable characters, and the keypad's.
bool TypesText(const SDL_Keysym& keysym) {
  if (IsKeypad(keysym.scancode)) return true;
  const SDL_Keycode keycode = keysym.sym;
  return (keycode & SDLK_SCANCODE_MASK) == 0 && keycode >= 0x20 && keycode != 0x7F;
}

}  // namespace

PressTranslation TranslateKeyPress(const SDL_Keysym& keysym, bool repeat) {
  const SDL_Scancode scancode = keysym.scancode;
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  const bool num_lock = (keysym.mod & KMOD_NUM) != 0;

  // The window's own keys act once per press, not per repeat.
  if (scancode == SDL_SCANCODE_PRINTSCREEN) {
    return Meaning(repeat ? PressMeaning::Ignored : PressMeaning::SaveScreen);
  }
  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  if (enter && alt) return Meaning(repeat ? PressMeaning::Ignored : PressMeaning::ToggleFullScreen);
  if ((scancode == SDL_SCANCODE_PAUSE && ctrl) || scancode == SDL_SCANCODE_CANCEL) {
    return Ordinary(kKeyCtrlBreak);
  }

  for (const FunctionKeyRow& row : kFunctionKeys) {
    if (row.scancode != scancode) continue;
    if (alt) return Extended(row.alt);
    if (ctrl) return Extended(row.ctrl);
    if (shift) return Extended(row.shift);
    return Extended(row.plain);
  }
  for (const EditingKeyRow& row : kEditingKeys) {
    const bool keypad_editing = row.keypad == scancode && !num_lock;
    if (row.scancode != scancode && !keypad_editing) continue;
    // Alt with the keypad's digits composes a character code on a PC; that
    // is not offered here.
    if (alt) return keypad_editing ? Meaning(PressMeaning::Ignored) : Extended(row.alt);
    if (ctrl) return Extended(row.ctrl);
    return Extended(row.plain);
  }
  if (scancode == SDL_SCANCODE_KP_5 && !num_lock) return Meaning(PressMeaning::Ignored);

  if (alt) return AltKey(scancode);
  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      return Ordinary(kKeyEscape);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Ordinary(ctrl ? 10 : kKeyEnter);
    case SDL_SCANCODE_BACKSPACE:
      return Ordinary(ctrl ? 127 : 8);
    case SDL_SCANCODE_TAB:
      if (ctrl) return Extended(0x94);
      return shift ? Extended(0x0F) : Ordinary(9);
    default:
      break;
  }
  if (ctrl) return CtrlKey(keysym);
  return Meaning(TypesText(keysym) ? PressMeaning::TextFollows : PressMeaning::Ignored);
}

namespace {

// Decodes UTF-8 into code points, skipping malformed bytes.
template <typename Each>
void ForEachCodePoint(const char* text, Each&& each) {
  const auto* byte = reinterpret_cast<const unsigned char*>(text);
  while (*byte != 0) {
    const unsigned char lead = *byte;
    int length = 0;
    char32_t code_point = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      ++byte;
      continue;
    }
    int taken = 1;
    while (taken < length && (byte[taken] & 0xC0) == 0x80) {
      code_point = (code_point << 6) | (byte[taken] & 0x3F);
      ++taken;
    }
    byte += taken;
    if (taken == length) each(code_point);
  }
}

}  // namespace

TranslatedEvent KeyTranslator::Translate(const SDL_Event& event) {
  TranslatedEvent translated;
  const bool drop_text = drop_next_text_;
  drop_next_text_ = false;
  if (event.type == SDL_KEYDOWN) {
    const PressTranslation press = TranslateKeyPress(event.key.keysym, event.key.repeat != 0);
    translated.meaning = press.meaning;
    if (press.meaning == PressMeaning::Key) {
      translated.keys[0] = press.key;
      translated.key_count = 1;
    }
    drop_next_text_ = press.meaning != PressMeaning::TextFollows;
  } else if (event.type == SDL_TEXTINPUT && !drop_text) {
    static const Cp437Table table = Cp437Table::Load();
    ForEachCodePoint(event.text.text, [&](char32_t code_point) {
      // Control characters come from their key presses, never from text.
      const std::uint8_t character = table.FromUnicode(code_point);
      if (character == 0) return;
      if (translated.key_count == translated.keys.size()) return;
      translated.keys[translated.key_count++] = KeyCode::Ordinary(character);
    });
    if (translated.key_count > 0) translated.meaning = PressMeaning::Key;
  }
  return translated;
}

}  // namespace quibex
