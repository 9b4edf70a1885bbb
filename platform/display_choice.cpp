#include "platform/display_choice.h"

#include <string_view>

#include "platform/services.h"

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

constexpr const char* kNeither =
    "no display and no terminal (DISPLAY and WAYLAND_DISPLAY are unset or empty, and "
    "standard input and output are not both terminals)";

DisplayOpenResult Open(const DisplayFactory& factory, Platform& platform, const char* missing) {
  if (!factory) return {nullptr, missing};
  DisplayOpenResult opened = factory(platform);
  if (!opened.display && opened.failure_reason.empty()) opened.failure_reason = "no reason given";
  return opened;
}

std::string Quoted(const char* value) {
  std::string quoted(1, '"');
  quoted += Printable(value);
  quoted += '"';
  return quoted;
}

}  // namespace

DisplayPlan PlanDisplay(Platform& platform) {
  const char* forced = platform.Environment("QUIBEX_DISPLAY");
  if (IsSetAndNotEmpty(forced)) {
    const std::string_view choice(forced);
    if (choice == "window") {
      return {DisplayKind::Window, false, true, "QUIBEX_DISPLAY asks for one"};
    }
    if (choice == "terminal") {
      return {DisplayKind::Terminal, false, true, "QUIBEX_DISPLAY asks for it"};
    }
    return {DisplayKind::None, false, false,
            "QUIBEX_DISPLAY must be window or terminal, not " + Quoted(forced)};
  }
  const char* x_display = platform.Environment("DISPLAY");
  const char* wayland_display = platform.Environment("WAYLAND_DISPLAY");
  const bool terminals = platform.InputAndOutputAreTerminals();
  if (IsSetAndNotEmpty(x_display) || IsSetAndNotEmpty(wayland_display)) {
    std::string reason = IsSetAndNotEmpty(x_display)
                             ? "DISPLAY is " + Quoted(x_display)
                             : "WAYLAND_DISPLAY is " + Quoted(wayland_display);
    return {DisplayKind::Window, terminals, false, std::move(reason)};
  }
  if (terminals) {
    return {DisplayKind::Terminal, false, false,
            "standard input and output are terminals, and neither DISPLAY nor WAYLAND_DISPLAY "
            "is set"};
  }
  return {DisplayKind::None, false, false, kNeither};
}

DisplayOpenResult OpenChosenDisplay(Platform& platform, const DisplayFactories& factories) {
  const DisplayPlan plan = PlanDisplay(platform);
  switch (plan.first) {
    case DisplayKind::None:
      return {nullptr, plan.reason};
    case DisplayKind::Terminal:
      return Open(factories.open_terminal, platform, kNoTerminalBackEnd);
    case DisplayKind::Window:
      break;
  }
  DisplayOpenResult window = Open(factories.open_window, platform, kNoWindowBackEnd);
  // A quit asked for while the window was being opened ends the program
  // instead of starting it again in the terminal.
  if (window.display || !plan.terminal_if_window_fails || QuitRequested()) return window;
  DisplayOpenResult terminal = Open(factories.open_terminal, platform, kNoTerminalBackEnd);
  if (terminal.display) return terminal;
  return {nullptr, window.failure_reason + "; " + terminal.failure_reason};
}

std::string DescribeDisplayChoice(Platform& platform, const DisplayFactories& factories) {
  const DisplayPlan plan = PlanDisplay(platform);
  const auto lacking = [](const DisplayFactory& factory, const char* missing) {
    return factory ? std::string() : std::string(", but ") + missing;
  };
  switch (plan.first) {
    case DisplayKind::None:
      return "Here quibex would open no display: " + plan.reason + ".";
    case DisplayKind::Terminal: {
      std::string text = "Here quibex would use this terminal, because " + plan.reason;
      if (plan.forced && !platform.InputAndOutputAreTerminals()) {
        text += ", but standard input and output are not both terminals";
      }
      return text + lacking(factories.open_terminal, kNoTerminalBackEnd) + ".";
    }
    case DisplayKind::Window:
      break;
  }
  std::string text = "Here quibex would open a window, because " + plan.reason +
                     lacking(factories.open_window, kNoWindowBackEnd);
  if (plan.forced) {
    text += "; no fallback";
  } else if (plan.terminal_if_window_fails) {
    text += "; should it not open, this terminal" +
            lacking(factories.open_terminal, kNoTerminalBackEnd);
  } else {
    text += "; should it not open, nothing, as standard input and output are not both terminals";
  }
  return text + ".";
}

}  // namespace quibex
