// Keys of the window as a PC keyboard gives them. A key press is answered by
// the key's position (its scan code) where a PC answers with a scan code:
// extended keys, Alt+key, the control keys; an ordinary character comes from
// the text the press typed, so the keyboard layout, Shift, Caps Lock and dead
// keys shape it as the user expects. Ctrl+letter follows the layout's letter.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>

#include "platform/keys.h"

namespace quibex {

// What one key press means, before its text.
enum class PressMeaning {
  TextFollows,       // an ordinary character: the text event that follows is the key
  Key,               // the key below; the text the press may type is not a key of its own
  Ignored,           // no key (a modifier alone, a key a PC keyboard lacks)
  ToggleFullScreen,  // Alt+Enter: the window's own, never delivered
  SaveScreen,        // PrintScreen: the window saves the picture, nothing is delivered
};

struct PressTranslation {
  PressMeaning meaning = PressMeaning::Ignored;
  KeyCode key{};
};

// One key press as SDL reports it; a repeat is a key held down.
PressTranslation TranslateKeyPress(const SDL_Keysym& keysym, bool repeat);

// The keys of one SDL event: the press or the text, or what the window does.
struct TranslatedEvent {
  static constexpr std::size_t kMaxKeys = 32;  // an SDL text event holds at most 31 bytes
  PressMeaning meaning = PressMeaning::Ignored;
  std::array<KeyCode, kMaxKeys> keys{};
  std::size_t key_count = 0;
};

// Turns the window's key and text events into keys. SDL reports a press and
// then, as the next event, the text it typed: the text of a press answered
// by position is dropped, so no key is delivered twice.
class KeyTranslator {
 public:
  TranslatedEvent Translate(const SDL_Event& event);

 private:
  bool drop_next_text_ = false;
};

}  // namespace quibex
