// Protects the terminal back end end to end: the real quibex in a tmux pane
// of 80 x 30 (tmux gives the terminal, also where the tests have none), read
// back with capture-pane. The screens' texts at their cells, a run with its
// rates, score and results file, Ctrl+C ending nothing, a resize and back,
// the idle processor use, the notice box, and every way out leaving the
// terminal as it was. Each test runs its own tmux server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_support.h"
#include "platform/process_stat_support.h"
#include "platform/scratch_directory_support.h"
#include "platform/x_listener_support.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a shell command line and returns what it printed.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The characters of a captured line, so that columns count cells, not bytes.
std::u32string Characters(const std::string& utf8) {
  std::u32string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    text += c;
    i += static_cast<std::size_t>(length);
  }
  return text;
}

// A detached tmux session of its own server, one pane running a command.
class TmuxPane {
 public:
  TmuxPane(const std::string& name, const fs::path& directory,
           const std::vector<std::string>& environment, const std::string& command)
      : socket_(SocketName(name)), config_(directory / "tmux.conf"), log_(directory / name) {
    std::ofstream(config_) << "set -g remain-on-exit on\n"
                              "set -g status off\n"
                              "set -g default-terminal tmux-256color\n";
    std::string line = Tmux();
    line += " -f ";
    line += Quoted(config_.string());
    line += " new-session -d -s main -x 80 -y 30 -c ";
    line += Quoted(directory.string());
    for (const std::string& setting : environment) {
      line += " -e ";
      line += Quoted(setting);
    }
    // The command waits until everything it writes is recorded, in order.
    line += ' ';
    line += Quoted("tmux wait-for start; exec " + command);
    line += " 2>&1";
    Output(line);
    std::string record = "cat >> ";
    record += Quoted(log_.string());
    Run("pipe-pane -t main -o " + Quoted(record));
    Run("wait-for -S start");
  }
  ~TmuxPane() { Output(Tmux() + " kill-server 2>/dev/null"); }

  std::string Tmux() const { return "env -u TMUX tmux -u -L " + Quoted(socket_); }
  std::string Run(const std::string& arguments) const {
    return Output(Tmux() + " " + arguments + " 2>/dev/null");
  }
  void Keys(const std::string& keys) const { Run("send-keys -t main " + keys); }
  std::vector<std::u32string> Screen() const {
    std::vector<std::u32string> rows;
    std::istringstream lines(Run("capture-pane -p -t main"));
    std::string row;
    while (std::getline(lines, row)) rows.push_back(Characters(row));
    return rows;
  }
  // The screen with what scrolled off its top.
  std::string ScreenText() const { return Run("capture-pane -p -S - -t main"); }
  std::string Written() const {
    std::ifstream file(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // What the pane wrote, once the record holds the text (or after the time):
  // a cat process of its own writes the record, and may lag behind the
  // screen that capture-pane reads.
  std::string WrittenThrough(const std::string& text, std::chrono::milliseconds limit = 10s) const {
    WaitFor([&] { return Written().find(text) != std::string::npos; }, limit);
    return Written();
  }
  std::string Format(const std::string& format) const {
    std::string value = Run("display-message -p -t main " + Quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  bool Dead() const { return Format("#{pane_dead}") == "1"; }

  pid_t PanePid() const {
    const std::string pid = Format("#{pane_pid}");
    return pid.empty() ? -1 : static_cast<pid_t>(std::stol(pid));
  }

  // Polls the screen until the condition holds; false after the time.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, limit);
  }

 private:
  static std::string SocketName(const std::string& name) {
    std::string socket = "quibex-";
    socket += std::to_string(::getpid());
    socket += '-';
    socket += name;
    return socket;
  }

  std::string socket_;
  fs::path config_;
  fs::path log_;
};

// The terminal was put back last: after the program's switch to the
// alternate screen and its hiding of the cursor came the switch back and the
// cursor shown (tmux-256color's smcup, civis, rmcup, cnorm).
void ExpectRestoredLast(const std::string& written) {
  const std::size_t enter = written.rfind("\x1b[?1049h");
  const std::size_t hide = written.rfind("\x1b[?25l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(hide, std::string::npos);
  const std::size_t leave = written.rfind("\x1b[?1049l");
  const std::size_t show = written.rfind("\x1b[?25h");
  EXPECT_TRUE(leave != std::string::npos && leave > enter) << "the alternate screen stays";
  EXPECT_TRUE(show != std::string::npos && show > hide) << "the cursor stays hidden";
}

// How often the part occurs in the text, without overlaps.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The text at a cell (1-based), as long as the expected one.
std::string TextAt(const std::vector<std::u32string>& screen, int column, int row,
                   std::size_t length) {
  if (row < 1 || static_cast<std::size_t>(row) > screen.size()) return {};
  const std::u32string& line = screen[static_cast<std::size_t>(row - 1)];
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = static_cast<std::size_t>(column - 1) + i;
    const char32_t c = at < line.size() ? line[at] : U' ';
    text += c < 0x80 ? static_cast<char>(c) : '#';
  }
  return text;
}

struct PlacedText {
  int column;
  int row;
  std::string text;
};

void ExpectTexts(const std::vector<std::u32string>& screen, const std::vector<PlacedText>& texts) {
  for (const PlacedText& t : texts) {
    EXPECT_EQ(TextAt(screen, t.column, t.row, t.text.size()), t.text)
        << "at column " << t.column << ", row " << t.row;
  }
}

const std::vector<PlacedText> kTitleLine = {
    {2, 1, "A processor benchmark"}, {38, 1, "Quibex"}, {69, 1, "Version 3.1"}};
const std::vector<PlacedText> kMenuBar = {
    {2, 30, "F1"},  {5, 30, "Quibex"},   {13, 30, "F2"},  {16, 30, "CPU-Mix"},
    {25, 30, "F3"}, {28, 30, "FPU-Mix"}, {37, 30, "Esc"}, {41, 30, "Quit"}};

// Sends the key, and again each second it has not had its effect, until
// the condition holds; false after the time.
bool SendUntil(const TmuxPane& pane, const std::string& key, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pane.Keys(key);
    if (pane.WaitFor(condition, 1s)) return true;
  }
  return false;
}

bool MenuReady(const TmuxPane& pane) {
  const auto screen = pane.Screen();
  return TextAt(screen, 2, 30, 9) == "F1 Quibex" && TextAt(screen, 30, 15, 3) != "Six";
}

// quibex under a shell that tells its exit status on the terminal after it,
// where tmux's own record of a dead pane's status proved slow to come. The
// variable "87" goes through env, as a shell keeps no variable of that name.
std::string QuibexTellingItsStatus(const std::string& variable_87 = "") {
  const std::string launch = variable_87.empty() ? "\"$0\"" : "env 87=" + variable_87 + " \"$0\"";
  return std::string("sh -c ") + Quoted(launch + "; echo \"exit status $?\"") + " " +
         Quoted(QUIBEX_BINARY);
}

// The environment of every pane: a UTF-8 locale, and no window display, so
// that quibex chooses the terminal itself.
std::vector<std::string> Environment(std::vector<std::string> more = {}) {
  std::vector<std::string> environment = {
      "LANG=C.UTF-8", "LC_ALL=", "DISPLAY=", "WAYLAND_DISPLAY=", "QUIBEX_DISPLAY=", "COLORTERM="};
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

class TerminalEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::FindOnPath("tmux").empty()) << "tmux is not on PATH";
  }
  testing::ScratchDirectory directory_{"terminal"};
};

TEST_F(TerminalEndToEndTest, MenuRunResizeAndQuit) {
  TmuxPane pane("run", directory_.path(), Environment(), QuibexTellingItsStatus());

  ASSERT_TRUE(pane.WaitForText("Six kernels, one score")) << pane.ScreenText();
  ExpectTexts(pane.Screen(),
              {{37, 11, "Quibex 3.1"}, {30, 15, "Six kernels, one score"}, {36, 17, "Written by"}});
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
  std::vector<std::u32string> screen = pane.Screen();
  ExpectTexts(screen, kTitleLine);
  ExpectTexts(screen, kMenuBar);
  // The desktop's checker as a shade.
  EXPECT_EQ(screen[4][40], U'\u2592');

  // Idle in the menu: the wait blocks in poll(2).
  const pid_t pid = testing::ChildOf(pane.PanePid());
  ASSERT_GT(pid, 0);
  const std::int64_t before_ns = testing::ProcessorNanoseconds(pid);
  std::this_thread::sleep_for(5s);
  const std::int64_t after_ns = testing::ProcessorNanoseconds(pid);
  ASSERT_GE(before_ns, 0);
  const double percent = 100.0 * static_cast<double>(after_ns - before_ns) / 5e9;
  std::cout << "idle processor use in the menu over 5 s: " << percent << " % of one core\n";
  RecordProperty("idle_cpu_percent", std::to_string(percent));
  EXPECT_LT(percent, 1.0);

  // Ctrl+C is a key like any other: a tone, and the menu goes on.
  pane.Keys("C-c");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pane.ScreenText().find("exit status"), std::string::npos);
  EXPECT_TRUE(MenuReady(pane));

  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitFor(
      [&] {
        const auto s = pane.Screen();
        return TextAt(s, 21, 22, 7) == "CPU-Mix" && TextAt(s, 50, 22, 7) != "       ";
      },
      60s))
      << pane.ScreenText();
  screen = pane.Screen();
  ExpectTexts(screen, {{38, 8, "Results"},
                       {21, 12, "Date"},
                       {21, 15, "16 Bit Integer ops/s"},
                       {21, 16, "32 Bit Integer ops/s"},
                       {21, 17, "String handling ops/s"},
                       {21, 18, "48 Bit Floating Point ops/s"},
                       {21, 22, "CPU-Mix"}});
  for (int row : {15, 16, 17}) {
    const std::string rate = TextAt(screen, 51, row, 9);
    EXPECT_NE(rate.find_first_of("0123456789"), std::string::npos) << "row " << row;
    EXPECT_NE(rate.back(), ' ') << "the rate of row " << row << " ends in column 59";
  }
  for (int row : {18, 19, 20}) EXPECT_EQ(TextAt(screen, 51, row, 9), "         ");
  EXPECT_NE(TextAt(screen, 50, 22, 8).find_first_of("0123456789"), std::string::npos);

  // "running.." went out to the terminal before each rate; the record may
  // lag behind the screen.
  std::string output;
  pane.WaitFor(
      [&] {
        output = pane.Written();
        return Occurrences(output, "running..") >= 3;
      },
      10s);
  EXPECT_EQ(Occurrences(output, "running.."), 3u);

  // The results file, 15 lines of code page 437 with CR LF.
  ASSERT_TRUE(pane.WaitFor([&] { return fs::exists(directory_.path() / "quibex01.res"); }, 5s));
  const std::string sheet = directory_.Read("quibex01.res");
  EXPECT_EQ(Occurrences(sheet, "\r\n"), 15u);
  EXPECT_EQ(static_cast<unsigned char>(sheet[0]), 0xDA);
  EXPECT_NE(sheet.find("CPU-Mix"), std::string::npos);
  EXPECT_NE(sheet.find("not run"), std::string::npos);

  // Too small: one line asking for more room; back to size: all of it.
  pane.Run("resize-window -t main -x 60 -y 20");
  ASSERT_TRUE(pane.WaitForText("Please enlarge the terminal to 80 x 30 (it is 60 x 20).", 10s))
      << pane.ScreenText();
  pane.Run("resize-window -t main -x 80 -y 30");
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 10s)) << pane.ScreenText();
  const std::vector<std::u32string> redrawn = pane.Screen();
  ExpectTexts(redrawn, kTitleLine);
  EXPECT_EQ(redrawn, screen);

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForText("exit status 0", 10s)) << pane.ScreenText();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  ExpectRestoredLast(pane.WrittenThrough("exit status 0"));
  // The banner on the normal screen, where the menu bar is not.
  const std::string after = pane.ScreenText();
  EXPECT_NE(after.find("Quibex 3.1 processor benchmark\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("F1 Quibex"), std::string::npos) << after;
}

TEST_F(TerminalEndToEndTest, WithoutAUnitTheNoticeShowsAndF1StartsNothing) {
  TmuxPane pane("nofpu", directory_.path(), Environment(), QuibexTellingItsStatus("N"));
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
  ExpectTexts(pane.Screen(), {{39, 13, "Notice"},
                              {30, 17, "Quibex requires numeric"},
                              {27, 18, "co-processor to run FPU-Mix."},
                              {30, 19, "Type F2 to run CPU-Mix."}});
  // Each refused key rings the bell once, the latch that it was taken: a
  // run that had started instead would be on the screen. The menu drops
  // keys that come before it reads the next one, so a key sent too soon is
  // sent again.
  const auto bells = [&pane] {
    const std::string written = pane.Written();
    return std::count(written.begin(), written.end(), '\a');
  };
  for (const char* key : {"F1", "F3"}) {
    const auto before = bells();
    ASSERT_TRUE(SendUntil(pane, key, [&] { return bells() > before; })) << key << " rang no bell";
  }
  ExpectTexts(pane.Screen(), {{39, 13, "Notice"}});
  EXPECT_EQ(pane.ScreenText().find("Results"), std::string::npos);
  EXPECT_FALSE(fs::exists(directory_.path() / "quibex01.res"));

  // The tag shows for a second: it is looked for in the capture that found
  // it.
  std::vector<std::u32string> screen;
  ASSERT_TRUE(SendUntil(pane, "M-v", [&] {
    screen = pane.Screen();
    return TextAt(screen, 70, 30, 10) == "V3.11-0001";
  })) << pane.ScreenText();
  ASSERT_TRUE(
      pane.WaitFor([&] { return pane.ScreenText().find("V3.11") == std::string::npos; }, 5s));
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitForText("exit status 0", 10s)) << pane.ScreenText();
}

// Each way out, and after it the terminal's modes as stty reports them, the
// cursor, the normal screen with what quibex wrote last.
TEST_F(TerminalEndToEndTest, EveryWayOutPutsTheTerminalBack) {
  struct Case {
    const char* name;
    const char* key;  // or a signal
    int signal_number;
    const char* status;
    const char* last_words;
  };
  const Case cases[] = {
      {"escape", "Escape", 0, "status=0", "Quibex 3.1 processor benchmark"},
      {"term", nullptr, SIGTERM, "status=0", "Quibex 3.1 processor benchmark"},
      {"hangup", nullptr, SIGHUP, "status=0", "Quibex 3.1 processor benchmark"},
      {"interrupt", nullptr, SIGINT, "status=130", nullptr},
      {"quit", nullptr, SIGQUIT, "status=131", nullptr},
      {"runtime-error", nullptr, SIGFPE, "status=207", "Runtime error 207 at "},
  };
  const std::string command = std::string("sh -c ") +
                              Quoted("\"$0\"; echo \"status=$?\"; stty -a") + " " +
                              Quoted(QUIBEX_BINARY);
  std::vector<std::unique_ptr<TmuxPane>> panes;
  for (const Case& c : cases) {
    panes.push_back(std::make_unique<TmuxPane>(c.name, directory_.path(), Environment(), command));
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Case& c = cases[i];
    const TmuxPane& pane = *panes[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
    if (c.key != nullptr) {
      pane.Keys(c.key);
    } else {
      const pid_t quibex = testing::ChildOf(pane.PanePid());
      ASSERT_GT(quibex, 0);
      ::kill(quibex, c.signal_number);
    }
    ASSERT_TRUE(pane.WaitForText("status=", 10s)) << pane.ScreenText();
    const std::string text = pane.ScreenText();
    EXPECT_NE(text.find(c.status), std::string::npos) << text;
    if (c.last_words != nullptr) {
      EXPECT_NE(text.find(c.last_words), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("F1 Quibex"), std::string::npos) << text;
    std::istringstream words(text);
    std::vector<std::string> modes;
    for (std::string word; words >> word;) modes.push_back(word);
    for (const char* mode : {"icanon", "isig", "echo", "icrnl", "opost", "ixon"}) {
      EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode << " in\n"
                                                                          << text;
    }
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
    ExpectRestoredLast(pane.WrittenThrough("status="));
  }
}

// The banner starts at column 1 of a fresh line whatever the terminal:
// also where it has no alternate screen (vt100, linux) and the picture stays.
TEST_F(TerminalEndToEndTest, TheBannerStartsAFreshLineOnEveryTerminal) {
  const char* const terminals[] = {"vt100", "linux", "xterm", "screen", "tmux-256color"};
  std::vector<std::unique_ptr<TmuxPane>> panes;
  for (const char* name : terminals) {
    // tmux gives the pane its own TERM; env sets the one quibex sees.
    panes.push_back(std::make_unique<TmuxPane>(
        name, directory_.path(), Environment(),
        std::string("env TERM=") + name + " " + QuibexTellingItsStatus()));
  }
  for (std::size_t i = 0; i < panes.size(); ++i) {
    SCOPED_TRACE(terminals[i]);
    const TmuxPane& pane = *panes[i];
    ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitForText("exit status 0", 10s)) << pane.ScreenText();
    const std::string text = pane.ScreenText();
    EXPECT_NE(("\n" + text).find("\nQuibex 3.1 processor benchmark\n    Questions"),
              std::string::npos)
        << text;
  }
}

// Job control from a shell: a stop from outside (kill -TSTP) gives the
// terminal back to the shell as it was, and fg takes it again: raw mode
// (F2 is a key, not echoed text), the alternate screen, everything drawn.
TEST_F(TerminalEndToEndTest, AStopGivesTheTerminalBackAndFgTakesItAgain) {
  ASSERT_FALSE(testing::FindOnPath("bash").empty()) << "bash is not on PATH";
  const std::vector<std::string> environment = Environment();
  TmuxPane pane("stop", directory_.path(), environment,
                "env PS1='quibex-shell$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(pane.WaitForText("quibex-shell$", 10s)) << pane.ScreenText();
  pane.Keys(Quoted(QUIBEX_BINARY) + " Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
  const pid_t quibex = testing::ChildOf(pane.PanePid());
  ASSERT_GT(quibex, 0);

  ::kill(quibex, SIGTSTP);
  ASSERT_TRUE(pane.WaitForText("Stopped", 10s)) << pane.ScreenText();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  ExpectRestoredLast(pane.WrittenThrough("Stopped"));
  pane.Keys("'stty -a' Enter");
  ASSERT_TRUE(pane.WaitForText("icanon", 10s)) << pane.ScreenText();
  std::istringstream words(pane.ScreenText());
  std::vector<std::string> modes;
  for (std::string word; words >> word;) modes.push_back(word);
  for (const char* mode : {"icanon", "isig", "echo", "opost"}) {
    EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode;
  }

  pane.Keys("fg Enter");
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 10s)) << pane.ScreenText();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
  const std::vector<std::u32string> screen = pane.Screen();
  ExpectTexts(screen, kTitleLine);
  ExpectTexts(screen, kMenuBar);
  EXPECT_EQ(screen[4][40], U'\u2592');

  pane.Keys("F2");
  EXPECT_TRUE(pane.WaitFor(
      [&] {
        const auto s = pane.Screen();
        return TextAt(s, 21, 22, 7) == "CPU-Mix" && TextAt(s, 50, 22, 7) != "       ";
      },
      60s))
      << "F2 did not run after fg\n"
      << pane.ScreenText();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForText(
      "fg\n" + std::string(QUIBEX_BINARY) + "\nQuibex 3.1 processor benchmark\n", 10s))
      << pane.ScreenText();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
}

// DISPLAY names an X server that accepts and never answers (a forwarding
// over a dead SSH tunnel): the window is given up after a few seconds and
// the terminal takes over, as for a display that refuses.
TEST_F(TerminalEndToEndTest, ASilentXServerFallsBackToTheTerminal) {
  testing::XListener server(testing::XListener::Answer::Never);
  ASSERT_TRUE(server.Listening());
  const std::vector<std::string> environment = {
      "LANG=C.UTF-8",     "LC_ALL=",         "DISPLAY=" + server.Display(),
      "WAYLAND_DISPLAY=", "QUIBEX_DISPLAY=", "COLORTERM="};
  TmuxPane pane("silent-x", directory_.path(), environment, QuibexTellingItsStatus());
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 40s)) << pane.ScreenText();
  EXPECT_EQ(server.Connections(), 1);
  ExpectTexts(pane.Screen(), kMenuBar);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForText("exit status 0", 10s)) << pane.ScreenText();
}

// The terminal goes away (an SSH connection drops) while SIGHUP is ignored,
// as under nohup: the end of its input ends the program all the same.
TEST_F(TerminalEndToEndTest, ATerminalThatDisappearsEndsTheProgram) {
  const std::string command =
      std::string("sh -c ") + Quoted("trap '' HUP; exec \"$0\"") + " " + Quoted(QUIBEX_BINARY);
  TmuxPane pane("gone", directory_.path(), Environment(), command);
  ASSERT_TRUE(pane.WaitFor([&] { return MenuReady(pane); }, 20s)) << pane.ScreenText();
  const pid_t quibex = pane.PanePid();
  ASSERT_GT(quibex, 0);
  pane.Run("kill-session -t main");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!testing::ProcessGone(quibex) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(testing::ProcessGone(quibex));
}

}  // namespace
}  // namespace quibex
