// Protects what puts a terminal back, from the terminfo entries themselves:
// only the colour numbers the program redefined are reset where the terminal
// can reset one (xterm's OSC 104), the whole palette where it cannot (the
// Linux console), and a terminal without an alternate screen ends on a fresh
// line below the picture.
#include "platform/terminal/terminfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quibex {
namespace {

// The description of one TERM, loaded for a descriptor that is no terminal.
std::unique_ptr<TerminfoTerminal> LoadTerminal(const char* name) {
  const char* old = std::getenv("TERM");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TERM", name, 1);
  const int descriptor = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string failure;
  std::unique_ptr<TerminfoTerminal> terminal = TerminfoTerminal::Load(descriptor, &failure);
  ::close(descriptor);
  if (saved) {
    ::setenv("TERM", saved->c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  EXPECT_NE(terminal, nullptr) << name << ": " << failure;
  return terminal;
}

TEST(TerminfoTest, TheRestoreResetsWhatWasRedefinedAndEndsOnAFreshLine) {
  struct Case {
    const char* term;
    std::vector<std::uint8_t> redefined;
    std::string expected;
  };
  const Case cases[] = {
      {"xterm-256color",
       {16, 17, 241},
       "\x1b(B\x1b[m\x1b]104;16;17;241\x07\x1b[?12l\x1b[?25h\x1b[?1049l\x1b[23;0;0t"},
      {"xterm-256color", {}, "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?1049l\x1b[23;0;0t"},
      {"linux", {1, 4}, "\x1b[m\x0f\x1b]R\x1b[?25h\x1b[?0c\x1b[30;1H\r\n"},
      {"vt100", {}, "\x1b[m\x0f\x1b[30;1H\r\n"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TerminfoTerminal> terminal = LoadTerminal(c.term);
    if (!terminal) continue;
    EXPECT_EQ(terminal->RestoreBytes(c.redefined, 29), c.expected) << c.term;
  }
}

}  // namespace
}  // namespace quibex
