// Protects the window's keys: every key the menu and the runs care about,
// and the others, as a PC keyboard gives them; Alt+letter and the control
// keys by position, Ctrl+letter by the layout's letter, ordinary characters
// from the typed text, each key delivered once.
#include "platform/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quibex {
namespace {

// Builds the key description SDL would put in an event. The scancode is the key's position and the
// keycode what the layout has there; passing them separately lets a case describe a foreign layout
// without switching one. Zero-initialising clears the remaining member.
SDL_Keysym Keysym(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers) {
  SDL_Keysym keysym{};
  keysym.scancode = scancode;
  keysym.sym = keycode;
  keysym.mod = modifiers;
  return keysym;
}

// Checks single presses through TranslateKeyPress, with no events or typed text involved. Presses
// fall into keys delivered at once, keys whose character is left to the text event, window
// commands and presses to ignore.
TEST(SdlKeysTest, KeyPressesAsAPcKeyboardGivesThem) {
  struct Case {
    const char* what;
    // Position decides for Alt: AZERTY's Alt with the key at Q, which prints A, must give Q's code
    // 10h, not A's.
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    // Lock states are in here too. Num Lock turns keypad 8 from the cursor key 48h into a
    // character left to the text, but must not change F3.
    Uint16 modifiers;
    // True for a press that comes from holding the key down. F2 still gives its key then, but
    // Alt+Enter and PrintScreen must be ignored, or holding them would toggle the screen or save
    // pictures over and over.
    bool repeat;
    PressMeaning meaning;
    KeyCode key;
  };
  constexpr PressMeaning kKey = PressMeaning::Key;
  // The two makers keep the kinds of key apart: ext takes a scan code, as in ext(0x3B) for F1, and
  // chr a character, as in chr(27) for Escape. Tab is chr(9), while Shift+Tab is ext(0x0F).
  const auto ext = KeyCode::Extended;
  const auto chr = KeyCode::Ordinary;
  // clang-format off
  const Case cases[] = {
      // The menu's keys.
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, false, kKey, ext(0x3B)},
      {"F2", SDL_SCANCODE_F2, SDLK_F2, KMOD_NONE, false, kKey, ext(0x3C)},
      {"F3", SDL_SCANCODE_F3, SDLK_F3, KMOD_NUM, false, kKey, ext(0x3D)},
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, false, kKey, chr(27)},
      {"Alt+V", SDL_SCANCODE_V, SDLK_v, KMOD_LALT, false, kKey, ext(0x2F)},
      {"right Alt+V", SDL_SCANCODE_V, SDLK_v, KMOD_RALT, false, kKey, ext(0x2F)},
      // A key held down repeats like typed keys.
      {"F2 repeated", SDL_SCANCODE_F2, SDLK_F2, KMOD_NONE, true, kKey, ext(0x3C)},
      // Function keys with their modifiers.
      {"F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_NONE, false, kKey, ext(0x3E)},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, false, kKey, ext(0x44)},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, false, kKey, ext(0x85)},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, false, kKey, ext(0x86)},
      {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, false, kKey, ext(0x54)},
      {"Ctrl+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_RCTRL, false, kKey, ext(0x5E)},
      {"Alt+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT, false, kKey, ext(0x68)},
      {"Shift+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_RSHIFT, false, kKey, ext(0x88)},
      {"Alt+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT, false, kKey, ext(0x8C)},
      // Cursor and editing keys, and the keypad's while Num Lock is off.
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, false, kKey, ext(0x48)},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, false, kKey, ext(0x4B)},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, false, kKey, ext(0x4D)},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, false, kKey, ext(0x50)},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, false, kKey, ext(0x47)},
      {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, false, kKey, ext(0x4F)},
      {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, false, kKey, ext(0x49)},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, false, kKey, ext(0x51)},
      {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, false, kKey, ext(0x52)},
      {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, false, kKey, ext(0x53)},
      {"Shift+Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_LSHIFT, false, kKey, ext(0x48)},
      {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, false, kKey, ext(0x73)},
      {"Alt+Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT, false, kKey, ext(0x98)},
      {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, false, kKey, ext(0x48)},
      {"keypad . , Num Lock off", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, false, kKey, ext(0x53)},
      {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, false, PressMeaning::TextFollows, {}},
      {"keypad 5, Num Lock off", SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NONE, false, PressMeaning::Ignored, {}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, false, kKey, chr(13)},
      // Control keys.
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, false, kKey, chr(13)},
      {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, false, kKey, chr(10)},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, false, kKey, chr(8)},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, false, kKey, chr(9)},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, false, kKey, ext(0x0F)},
      {"Alt+Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT, false, kKey, ext(0x01)},
      // Ctrl+C and Ctrl+Break are the character 3 and end nothing.
      {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, false, kKey, chr(3)},
      {"Ctrl+Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL, false, kKey, chr(3)},
      {"Ctrl+C, Dvorak (C where I is)", SDL_SCANCODE_I, SDLK_c, KMOD_LCTRL, false, kKey, chr(3)},
      {"Ctrl+C, Cyrillic layout", SDL_SCANCODE_C, 0x0441, KMOD_LCTRL, false, kKey, chr(3)},
      {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, false, kKey, chr(1)},
      {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, false, kKey, chr(27)},
      {"Ctrl+1", SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, false, PressMeaning::Ignored, {}},
      // Alt+key by position, whatever the layout prints on it.
      {"Alt+Q, AZERTY (A where Q is)", SDL_SCANCODE_Q, SDLK_a, KMOD_LALT, false, kKey, ext(0x10)},
      {"Alt+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, false, kKey, ext(0x2C)},
      {"Shift+Alt+V", SDL_SCANCODE_V, SDLK_v, KMOD_LALT | KMOD_LSHIFT, false, kKey, ext(0x2F)},
      {"Alt+1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, false, kKey, ext(0x78)},
      {"Alt+=", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT, false, kKey, ext(0x83)},
      {"Alt+Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_LALT, false, kKey, chr(' ')},
      // Ordinary characters come from the text.
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, false, PressMeaning::TextFollows, {}},
      {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, false, PressMeaning::TextFollows, {}},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, false, PressMeaning::TextFollows, {}},
      {"keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NONE, false, PressMeaning::TextFollows, {}},
      {"dead key", SDL_SCANCODE_APOSTROPHE, 0x00B4, KMOD_NONE, false, PressMeaning::TextFollows, {}},
      // No key at all.
      {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, false, PressMeaning::Ignored, {}},
      {"Caps Lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_NONE, false, PressMeaning::Ignored, {}},
      {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, false, PressMeaning::Ignored, {}},
      {"F13", SDL_SCANCODE_F13, SDLK_F13, KMOD_NONE, false, PressMeaning::Ignored, {}},
      // The window's own keys, once per press.
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, false, PressMeaning::ToggleFullScreen, {}},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT, false, PressMeaning::ToggleFullScreen, {}},
      {"Alt+Enter held", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true, PressMeaning::Ignored, {}},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_NONE, false, PressMeaning::SaveScreen, {}},
      {"PrintScreen held", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_NONE, true, PressMeaning::Ignored, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const PressTranslation press = TranslateKeyPress(
        Keysym(c.scancode, c.keycode, static_cast<Uint16>(c.modifiers)), c.repeat);
    EXPECT_EQ(press.meaning, c.meaning) << c.what;
    // In rows with another meaning the key is an empty filler, so it is not compared.
    if (c.meaning == kKey) {
      // The conversion to int has the values printed as numbers; a control character would be
      // unreadable in the message.
      EXPECT_EQ(press.key, c.key) << c.what << ": character " << int{press.key.character}
                                  << ", scan code " << int{press.key.scan_code};
    }
  }
}

// Wraps a keysym in a press event for KeyTranslator. The event is a union, so it is cleared first
// and then given its type and the members that go with it.
SDL_Event KeyDown(SDL_Scancode scancode, SDL_Keycode keycode, Uint16 modifiers = KMOD_NONE,
                  bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym = Keysym(scancode, keycode, modifiers);
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

// Differs from the press in its type alone; modifiers are none and the repeat flag is 0.
SDL_Event KeyUp(SDL_Scancode scancode, SDL_Keycode keycode) {
  SDL_Event event = KeyDown(scancode, keycode);
  event.type = SDL_KEYUP;
  return event;
}

// Makes the event SDL sends for typed text, in UTF-8. The copy stops one byte short of the array
// and the event starts zeroed, so the text stays terminated; a longer string would be cut, perhaps
// in the middle of a character.
SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// Feeds a whole sequence to one translator, because whether a text counts can depend on the press
// before it: the "x" after Alt+X must be dropped. A new translator for each call keeps one case
// from affecting the next.
std::vector<KeyCode> KeysOf(const std::vector<SDL_Event>& events) {
  KeyTranslator translator;
  std::vector<KeyCode> keys;
  for (const SDL_Event& event : events) {
    const TranslatedEvent translated = translator.Translate(event);
    // Only the first key_count entries belong to this event. The count may be zero, as for a press
    // whose character comes with the text.
    keys.insert(keys.end(), translated.keys.begin(),
                translated.keys.begin() + static_cast<std::ptrdiff_t>(translated.key_count));
  }
  return keys;
}

// Checks that a press and the text it brings never count twice. For a typed "a" the press gives no
// key, the text gives 'a' and the release adds nothing; for Alt+X the press gives the key and the
// text is swallowed.
TEST(SdlKeysTest, EachPressIsOneKeyWhetherItsTextOrItsPositionSpeaks) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<KeyCode> keys;
  };
  const auto chr = KeyCode::Ordinary;
  const auto ext = KeyCode::Extended;
  // Text must arrive as code page 437: C3 A9 is U+00E9, which is 82h there. In the malformed case
  // FF can't begin a character and the final C3 lacks its second byte, so just the b between them
  // remains. That literal is split because in "\xFFb" the b would be read as another hex digit.
  const Case cases[] = {
      {"a typed",
       {KeyDown(SDL_SCANCODE_A, SDLK_a), Text("a"), KeyUp(SDL_SCANCODE_A, SDLK_a)},
       {chr('a')}},
      {"Shift+a typed", {KeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), Text("A")}, {chr('A')}},
      // Alt+X types "x" as well; the key is Alt+X alone.
      {"Alt+X", {KeyDown(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), Text("x")}, {ext(0x2D)}},
      // Ctrl+1 is no key, and its "1" is not one either.
      {"Ctrl+1", {KeyDown(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), Text("1")}, {}},
      // Text that no press of its own brought (an input method) is a key.
      {"text after F1",
       {KeyDown(SDL_SCANCODE_F1, SDLK_F1), KeyUp(SDL_SCANCODE_F1, SDLK_F1), Text("\xC3\xA9")},
       {ext(0x3B), chr(0x82)}},
      {"held x",
       {KeyDown(SDL_SCANCODE_X, SDLK_x), Text("x"),
        KeyDown(SDL_SCANCODE_X, SDLK_x, KMOD_NONE, true), Text("x")},
       {chr('x'), chr('x')}},
      // Code page 437 has no euro sign; the sharp s is E1h.
      {"\xC3\x9F\xE2\x82\xAC", {Text("\xC3\x9F\xE2\x82\xAC")}, {chr(0xE1)}},
      {"malformed UTF-8",
       {Text("\xFF"
             "b\xC3")},
       {chr('b')}},
      {"box drawing", {Text("\xE2\x94\x82")}, {chr(0xB3)}},
      {"Escape", {KeyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {chr(27)}},
  };
  for (const Case& c : cases) {
    const std::vector<KeyCode> keys = KeysOf(c.events);
    // The sizes must agree before the loop, which indexes both lists by the same number. A
    // mismatch ends the test here, so later cases are not run.
    ASSERT_EQ(keys.size(), c.keys.size()) << c.what;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i], c.keys[i]) << c.what << ", key " << i;
    }
  }
}

}  // namespace
}  // namespace quibex
