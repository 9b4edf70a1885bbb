// Protects the choice of display back end: QUIBEX_DISPLAY forces one with no
// fallback, an empty value counts as unset and a bad one is refused in one
// line; a graphical display needs DISPLAY or WAYLAND_DISPLAY set and not
// empty; the terminal needs standard input and output to be terminals; a
// window that fails falls back to the terminal (not after a quit request), and
// a reason that comes after a failed fallback still names why the window
// failed. The same choice, told in words for --help.
#include "platform/display_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/headless/headless_platform.h"
#include "platform/services.h"

namespace quibex {
namespace {

// A back end that is only its name.
class FakeDisplay : public DisplayBackend {
 public:
  explicit FakeDisplay(std::string kind) : kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }
  void Present(const Framebuffer&) override {}
  void PollInput(KeyBuffer&) override {}
  void WaitForInput(KeyBuffer&, std::int64_t) override {}
  void ToneOn(std::uint16_t) override {}
  void ToneOff() override {}
  void Close() override {}
  void RestoreForRuntimeError() noexcept override {}

 private:
  std::string kind_;
};

enum class Factory { Opens, Fails, NotBuilt };

TEST(DisplayChoiceTest, EnvironmentTerminalsAndFallback) {
  const std::string no_x = "cannot open the X display :0";
  const std::string too_small = "the terminal is too small";
  const std::string neither =
      "no display and no terminal (DISPLAY and WAYLAND_DISPLAY are unset or empty, and standard "
      "input and output are not both terminals)";
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    bool terminals;
    Factory window;
    Factory terminal;
    std::string opened;  // the kind opened, empty for none
    std::string tried;   // the factories called, in order
    std::string reason;  // when none opened
  };
  const Case cases[] = {
      {"forced window",
       {{"QUIBEX_DISPLAY", "window"}},
       false,
       Factory::Opens,
       Factory::Opens,
       "window",
       "window ",
       ""},
      {"forced window fails: no fallback",
       {{"QUIBEX_DISPLAY", "window"}, {"DISPLAY", ":0"}},
       true,
       Factory::Fails,
       Factory::Opens,
       "",
       "window ",
       no_x},
      {"forced window in a build without one",
       {{"QUIBEX_DISPLAY", "window"}},
       true,
       Factory::NotBuilt,
       Factory::Opens,
       "",
       "",
       kNoWindowBackEnd},
      {"forced terminal over a graphical display",
       {{"QUIBEX_DISPLAY", "terminal"}, {"DISPLAY", ":0"}},
       false,
       Factory::Opens,
       Factory::Opens,
       "terminal",
       "terminal ",
       ""},
      {"forced terminal fails",
       {{"QUIBEX_DISPLAY", "terminal"}},
       true,
       Factory::Opens,
       Factory::Fails,
       "",
       "terminal ",
       too_small},
      {"empty QUIBEX_DISPLAY counts as unset",
       {{"QUIBEX_DISPLAY", ""}, {"DISPLAY", ":0"}},
       true,
       Factory::Opens,
       Factory::Opens,
       "window",
       "window ",
       ""},
      {"a bad value is refused",
       {{"QUIBEX_DISPLAY", "sdl"}, {"DISPLAY", ":0"}},
       true,
       Factory::Opens,
       Factory::Opens,
       "",
       "",
       "QUIBEX_DISPLAY must be window or terminal, not \"sdl\""},
      {"a bad value stays one line",
       {{"QUIBEX_DISPLAY", "win\ndow\x1b[2J"}},
       true,
       Factory::Opens,
       Factory::Opens,
       "",
       "",
       "QUIBEX_DISPLAY must be window or terminal, not \"win?dow?[2J\""},
      {"DISPLAY set but empty is no display",
       {{"DISPLAY", ""}},
       true,
       Factory::Opens,
       Factory::Opens,
       "terminal",
       "terminal ",
       ""},
      {"DISPLAY empty and no terminals",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       false,
       Factory::Opens,
       Factory::Opens,
       "",
       "",
       neither},
      {"WAYLAND_DISPLAY alone",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       false,
       Factory::Opens,
       Factory::Opens,
       "window",
       "window ",
       ""},
      {"terminals and nothing else",
       {},
       true,
       Factory::Opens,
       Factory::Opens,
       "terminal",
       "terminal ",
       ""},
      {"neither", {}, false, Factory::Opens, Factory::Opens, "", "", neither},
      {"window fails, terminal present: the terminal",
       {{"DISPLAY", ":0"}},
       true,
       Factory::Fails,
       Factory::Opens,
       "terminal",
       "window terminal ",
       ""},
      {"window fails, no terminal",
       {{"DISPLAY", ":0"}},
       false,
       Factory::Fails,
       Factory::Opens,
       "",
       "window ",
       no_x},
      {"window and terminal fail",
       {{"DISPLAY", ":0"}},
       true,
       Factory::Fails,
       Factory::Fails,
       "",
       "window terminal ",
       no_x + "; " + too_small},
      {"a build without back ends",
       {{"DISPLAY", ":0"}},
       true,
       Factory::NotBuilt,
       Factory::NotBuilt,
       "",
       "",
       std::string(kNoWindowBackEnd) + "; " + kNoTerminalBackEnd},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.environment = c.environment;
    options.input_and_output_are_terminals = c.terminals;
    HeadlessPlatform platform(options);
    std::string tried;
    const auto fake = [&tried](Factory how, const char* kind, const std::string& reason) {
      DisplayFactory factory;
      if (how == Factory::NotBuilt) return factory;
      factory = [&tried, how, kind, reason](Platform&) -> DisplayOpenResult {
        tried += std::string(kind) + " ";
        if (how == Factory::Fails) return {nullptr, reason};
        return {std::make_unique<FakeDisplay>(kind), ""};
      };
      return factory;
    };
    const DisplayFactories factories{fake(c.window, "window", no_x),
                                     fake(c.terminal, "terminal", too_small)};
    const DisplayOpenResult result = OpenChosenDisplay(platform, factories);
    EXPECT_EQ(tried, c.tried) << c.what;
    if (c.opened.empty()) {
      EXPECT_EQ(result.display, nullptr) << c.what;
      EXPECT_EQ(result.failure_reason, c.reason) << c.what;
    } else {
      ASSERT_NE(result.display, nullptr) << c.what << ": " << result.failure_reason;
      EXPECT_EQ(static_cast<const FakeDisplay&>(*result.display).kind(), c.opened) << c.what;
    }
  }
}

// A quit requested while the window was opening (a SIGTERM while the X
// server would not answer) ends there: no terminal is started.
TEST(DisplayChoiceTest, AQuitWhileTheWindowOpensStartsNoTerminal) {
  HeadlessOptions options;
  options.environment = {{"DISPLAY", "127.0.0.1:77"}};
  options.input_and_output_are_terminals = true;
  HeadlessPlatform platform(options);
  ScopedPlatform scope(platform);
  bool terminal_tried = false;
  const DisplayFactories factories{[](Platform&) -> DisplayOpenResult {
                                     RequestQuit();
                                     return {nullptr, "cannot open a window: a quit was requested"};
                                   },
                                   [&terminal_tried](Platform&) -> DisplayOpenResult {
                                     terminal_tried = true;
                                     return {std::make_unique<FakeDisplay>("terminal"), ""};
                                   }};
  const DisplayOpenResult result = OpenChosenDisplay(platform, factories);
  EXPECT_EQ(result.display, nullptr);
  EXPECT_EQ(result.failure_reason, "cannot open a window: a quit was requested");
  EXPECT_FALSE(terminal_tried);
}

TEST(DisplayChoiceTest, TheChoiceInWords) {
  const DisplayFactory builds = [](Platform&) -> DisplayOpenResult { return {}; };
  struct Case {
    std::map<std::string, std::string> environment;
    bool terminals;
    bool window_built;
    bool terminal_built;
    std::string described;
  };
  const Case cases[] = {
      {{{"DISPLAY", ":0"}},
       true,
       true,
       true,
       "Here quibex would open a window, because DISPLAY is \":0\"; should it not open, this "
       "terminal."},
      {{{"WAYLAND_DISPLAY", "wayland-0"}},
       false,
       true,
       true,
       "Here quibex would open a window, because WAYLAND_DISPLAY is \"wayland-0\"; should it "
       "not open, nothing, as standard input and output are not both terminals."},
      {{{"DISPLAY", ":0"}},
       true,
       false,
       true,
       "Here quibex would open a window, because DISPLAY is \":0\", but this build of quibex "
       "has no window back end; should it not open, this terminal."},
      {{},
       true,
       true,
       true,
       "Here quibex would use this terminal, because standard input and output are terminals, "
       "and neither DISPLAY nor WAYLAND_DISPLAY is set."},
      {{{"QUIBEX_DISPLAY", "window"}, {"DISPLAY", ":0"}},
       true,
       true,
       true,
       "Here quibex would open a window, because QUIBEX_DISPLAY asks for one; no fallback."},
      {{{"QUIBEX_DISPLAY", "terminal"}, {"DISPLAY", ":0"}},
       false,
       true,
       true,
       "Here quibex would use this terminal, because QUIBEX_DISPLAY asks for it, but standard "
       "input and output are not both terminals."},
      {{{"QUIBEX_DISPLAY", "sdl"}},
       true,
       true,
       true,
       "Here quibex would open no display: QUIBEX_DISPLAY must be window or terminal, not "
       "\"sdl\"."},
      {{{"DISPLAY", ""}},
       false,
       true,
       true,
       "Here quibex would open no display: no display and no terminal (DISPLAY and "
       "WAYLAND_DISPLAY are unset or empty, and standard input and output are not both "
       "terminals)."},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.environment = c.environment;
    options.input_and_output_are_terminals = c.terminals;
    HeadlessPlatform platform(options);
    const DisplayFactories factories{c.window_built ? builds : DisplayFactory(),
                                     c.terminal_built ? builds : DisplayFactory()};
    EXPECT_EQ(DescribeDisplayChoice(platform, factories), c.described);
  }
}

}  // namespace
}  // namespace quibex
