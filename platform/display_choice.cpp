#include "platform/display_choice.h"

#include <string_view>

namespace quibex {

bool IsSetAndNotEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

std::string Printable(std::string_view value) {
  constexpr std::size_t kShown = 40;
  std::string text;
  for (char c : value.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (value.size() > kShown) text += "...";
  return text;
}

namespace {

DisplayOpenResult Open(const DisplayFactory& factory, Platform& platform, const char* missing) {
  if (!factory) return {nullptr, missing};
  DisplayOpenResult opened = factory(platform);
  if (!opened.display && opened.failure_reason.empty()) opened.failure_reason = "no reason given";
  return opened;
}

}  // namespace

DisplayOpenResult OpenChosenDisplay(Platform& platform, const DisplayFactories& factories) {
  const auto open_window = [&] { return Open(factories.open_window, platform, kNoWindowBackEnd); };
  const auto open_terminal = [&] {
    return Open(factories.open_terminal, platform, kNoTerminalBackEnd);
  };

  const char* forced = platform.Environment("QUIBEX_DISPLAY");
  if (IsSetAndNotEmpty(forced)) {
    const std::string_view choice(forced);
    if (choice == "window") return open_window();
    if (choice == "terminal") return open_terminal();
    return {nullptr,
            "QUIBEX_DISPLAY must be window or terminal, not \"" + Printable(choice) + "\""};
  }

  const bool graphical = IsSetAndNotEmpty(platform.Environment("DISPLAY")) ||
                         IsSetAndNotEmpty(platform.Environment("WAYLAND_DISPLAY"));
  const bool terminals = platform.InputAndOutputAreTerminals();
  if (graphical) {
    DisplayOpenResult window = open_window();
    if (window.display || !terminals) return window;
    DisplayOpenResult terminal = open_terminal();
    if (terminal.display) return terminal;
    return {nullptr, window.failure_reason + "; " + terminal.failure_reason};
  }
  if (terminals) return open_terminal();
  return {nullptr,
          "no display and no terminal (DISPLAY and WAYLAND_DISPLAY are unset or empty, and "
          "standard input and output are not both terminals)"};
}

}  // namespace quibex
