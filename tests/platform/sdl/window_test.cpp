// Protects the window end to end: the real quibex in a private X server
// (Xvfb), driven with real key events (xdotool) and looked at through its
// pixels. Its title screen matches the golden picture exactly, its runs write
// their files, every way out ends through the banner, and it neither hangs
// nor spins: an idle menu costs no processor time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_support.h"
#include "platform/graphics/png_writer.h"
#include "platform/process_stat_support.h"
#include "platform/scratch_directory_support.h"
#include "platform/sdl/x_server_support.h"
#include "platform/x_listener_support.h"

namespace quibex {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::ChildResult;
using testing::VirtualXServer;
using testing::WindowPicture;
using testing::XListener;

const char* const kBanner =
    "Quibex 3.1 processor benchmark\r\n"
    "    Questions and reports: the Quibex project's issue tracker\r\n"
    "Free software under the MIT licence; see the LICENSE file.\r\n";

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Golden {
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
};

Golden ReadGolden(const std::string& name) {
  Golden golden;
  std::string error;
  const std::string path = std::string(QUIBEX_TEST_SOURCE_DIR) + "/golden/" + name;
  EXPECT_TRUE(ReadPngRgb(path, golden.rgb, golden.width, golden.height, &error)) << error;
  return golden;
}

// The 640 x 480 picture inside a window, at the whole-number scale and
// offset given, if every block of scale x scale window pixels is one colour.
std::optional<std::vector<std::uint8_t>> PictureAt(const WindowPicture& window, int scale, int left,
                                                   int top) {
  if (left < 0 || top < 0 || left + 640 * scale > window.width ||
      top + 480 * scale > window.height) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> picture(640 * 480 * 3);
  for (int y = 0; y < 480 * scale; ++y) {
    for (int x = 0; x < 640 * scale; ++x) {
      const std::size_t from = (static_cast<std::size_t>(top + y) * window.width + left + x) * 3;
      const std::size_t to = (static_cast<std::size_t>(y / scale) * 640 + x / scale) * 3;
      for (int c = 0; c < 3; ++c) {
        if (y % scale == 0 && x % scale == 0) {
          picture[to + c] = window.rgb[from + c];
        } else if (picture[to + c] != window.rgb[from + c]) {
          return std::nullopt;
        }
      }
    }
  }
  return picture;
}

// Whether every window pixel outside the picture's rectangle is black.
bool BordersAreBlack(const WindowPicture& window, int scale, int left, int top) {
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= left && x < left + 640 * scale && y >= top && y < top + 480 * scale;
      if (inside) continue;
      const std::size_t at = (static_cast<std::size_t>(y) * window.width + x) * 3;
      if (window.rgb[at] != 0 || window.rgb[at + 1] != 0 || window.rgb[at + 2] != 0) return false;
    }
  }
  return true;
}

bool AnyPixelLit(const WindowPicture& window) {
  for (std::uint8_t value : window.rgb) {
    if (value != 0) return true;
  }
  return false;
}

// The cells of a sheet line between its code page 437 frame bars (B3h).
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t bar; (bar = line.find('\xB3', start)) != std::string::npos; start = bar + 1) {
    cells.push_back(line.substr(start, bar - start));
  }
  cells.push_back(line.substr(start));
  return cells;
}

// Whether the text has the form, where 9 stands for any digit.
bool HasForm(const std::string& text, const std::string& form) {
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == '9' ? !digit : text[i] != form[i]) return false;
  }
  return true;
}

// A rate or a score: digits, with "k" or "M" for thousands or millions, or
// "n/a".
bool IsFigure(const std::string& text) {
  if (text == "n/a") return true;
  std::string digits = text;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) digits.pop_back();
  return !digits.empty() && HasForm(digits, std::string(digits.size(), '9'));
}

// In the sanitized build, libdbus (which SDL's video loads) leaks a buffer
// when it finds no session bus; that is not ours to report.
std::string LeakSuppressions() {
  return std::string("LSAN_OPTIONS=suppressions=") + QUIBEX_TEST_SOURCE_DIR +
         "/platform/sdl/lsan_suppressions.txt:print_suppressions=0";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // scripts/install-dependencies installs both: a test that did not run
    // must not pass.
    for (const char* tool : {"Xvfb", "xdotool"}) {
      ASSERT_FALSE(testing::FindOnPath(tool).empty()) << tool << " is not on PATH";
    }
    ASSERT_TRUE(server_.Running()) << "Xvfb did not start";
  }

  // Starts quibex on the private server, in the scratch directory, and waits
  // for its window.
  void StartQuibex(std::vector<std::string> environment = {}) {
    const std::string leaks = LeakSuppressions();
    environment.insert(environment.begin(),
                       {"DISPLAY=" + server_.Display(), "WAYLAND_DISPLAY", "QUIBEX_DISPLAY=window",
                        "SDL_AUDIODRIVER=dummy", "87", leaks});
    started_ = Clock::now();
    quibex_.emplace(
        ChildProcess::StartProgram(QUIBEX_BINARY, {}, environment, {}, directory_.path().string()));
    const std::optional<std::string> window = server_.WaitForWindow(10000);
    ASSERT_TRUE(window.has_value()) << "no window titled Quibex";
    window_ = *window;
  }

  // Waits until the window shows the golden picture at the scale and offset;
  // false, with the last capture written beside the test, if it never does.
  bool WaitForPicture(const std::string& golden_name, int scale = 2, int left = 0, int top = 0,
                      int timeout_ms = 10000) {
    const Golden golden = ReadGolden(golden_name);
    std::optional<WindowPicture> last;
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      last = server_.Capture(window_);
      if (last) {
        const auto picture = PictureAt(*last, scale, left, top);
        if (picture && *picture == golden.rgb && BordersAreBlack(*last, scale, left, top)) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < until);
    if (last) {
      std::cerr << "window " << last->width << " x " << last->height << "; expected " << golden_name
                << " at scale " << scale << " from (" << left << ", " << top << ")\n";
    }
    return false;
  }

  // Waits for quibex to end (sending Escape meanwhile if asked) and
  // collects it; a quibex that does not end is killed and fails the test.
  ChildResult Finish(int timeout_ms = 10000) {
    const bool ended = quibex_->EndsWithin(timeout_ms);
    EXPECT_TRUE(ended) << "quibex did not end";
    if (!ended) quibex_->Signal(SIGKILL);
    return quibex_->Finish();
  }

  // A test that failed half-way leaves no quibex behind.
  void TearDown() override {
    if (quibex_ && !quibex_->EndsWithin(0)) {
      quibex_->Signal(SIGKILL);
      quibex_->Finish();
    }
  }

  VirtualXServer server_;
  testing::ScratchDirectory directory_{"window"};
  std::optional<ChildProcess> quibex_;
  std::string window_;
  Clock::time_point started_;
};

TEST_F(WindowTest, TheTitleScreenIdlesThenF2RunsAndEscapeEnds) {
  StartQuibex();
  // The first frame: the window shows something other than black.
  std::int64_t first_frame_ms = -1;
  while (MillisecondsSince(started_) < 20000) {
    const std::optional<WindowPicture> picture = server_.Capture(window_);
    if (picture && AnyPixelLit(*picture)) {
      first_frame_ms = MillisecondsSince(started_);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The figure is a few tens of milliseconds; the bound only asks that a
  // frame comes at all, however loaded the machine.
  ASSERT_GE(first_frame_ms, 0) << "nothing was presented within 20 s";
  std::cout << "first frame in the window " << first_frame_ms << " ms after start\n";

  server_.Focus(window_);
  // 1280 x 1024 fits scale 2: a 1280 x 960 window.
  ASSERT_TRUE(WaitForPicture("title.png")) << "the title screen after the about box";

  // The menu waits: over 5 s it may use at most 1 percent of one core.
  const pid_t pid = quibex_->Pid();
  const std::int64_t before_ns = testing::ProcessorNanoseconds(pid);
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double idle_share = static_cast<double>(testing::ProcessorNanoseconds(pid) - before_ns) /
                            (static_cast<double>(MillisecondsSince(idle_start)) * 1e6);
  std::cout << "idle menu: " << idle_share * 100 << " % of one core over 5 s; "
            << "VmHWM " << testing::StatusValue(pid, "VmHWM") << "\n";
  EXPECT_LT(idle_share, 0.01);

  server_.Type({"F2"});
  const std::string results = (directory_.path() / "quibex01.res").string();
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (::access(results.c_str(), F_OK) != 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(::access(results.c_str(), F_OK), 0) << "F2 wrote no quibex01.res";

  // The sheet's layout is the golden one's; only the date, the time, the
  // three rates and the score differ from run to run.
  std::ifstream golden_file(std::string(QUIBEX_TEST_SOURCE_DIR) + "/golden/cpu-mix.res",
                            std::ios::binary);
  const std::string golden((std::istreambuf_iterator<char>(golden_file)),
                           std::istreambuf_iterator<char>());
  const std::string sheet = directory_.Read("quibex01.res");
  std::vector<std::string> golden_lines;
  std::vector<std::string> sheet_lines;
  for (auto [text, lines] : {std::pair{&golden, &golden_lines}, std::pair{&sheet, &sheet_lines}}) {
    std::size_t start = 0;
    for (std::size_t end; (end = text->find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines->push_back(text->substr(start, end - start));
    }
    EXPECT_EQ(start, text->size()) << "every line ends in CR LF";
  }
  ASSERT_EQ(sheet_lines.size(), golden_lines.size());
  // Line 14, the score's, grows when the score has more than six digits,
  // as the sheet's format has it; every other line keeps its length.
  constexpr std::size_t kScoreLine = 13;
  for (std::size_t i = 0; i < golden_lines.size(); ++i) {
    const std::vector<std::string> golden_cells = Cells(golden_lines[i]);
    const bool has_value = golden_cells.size() == 4 && golden_cells[2] != "   not run ";
    if (!has_value || i < 3) {
      EXPECT_EQ(sheet_lines[i], golden_lines[i]) << "line " << i + 1;
      continue;
    }
    const std::vector<std::string> cells = Cells(sheet_lines[i]);
    ASSERT_EQ(cells.size(), 4u) << "line " << i + 1 << ": " << sheet_lines[i];
    EXPECT_EQ(cells[1], golden_cells[1]) << "line " << i + 1;
    const std::string& value = cells[2];
    if (i != kScoreLine) {
      EXPECT_EQ(value.size(), golden_cells[2].size()) << "line " << i + 1;
    }
    EXPECT_EQ(value.back(), ' ') << "line " << i + 1;
    const std::string text = value.substr(value.find_first_not_of(' '));
    const std::string figure = text.substr(0, text.size() - 1);
    if (i == 3) {
      EXPECT_TRUE(HasForm(figure, "9.99.99") || HasForm(figure, "99.99.99")) << figure;
    } else if (i == 4) {
      EXPECT_TRUE(HasForm(figure, "9:99") || HasForm(figure, "99:99")) << figure;
    } else {
      EXPECT_TRUE(IsFigure(figure)) << "line " << i + 1 << ": \"" << figure << "\"";
    }
  }

  server_.Type({"Escape"});
  const ChildResult ended = Finish();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);
  EXPECT_EQ(ended.standard_error, "");
}

// The tone as SDL's file-writing audio driver records it: 16-bit mono
// samples at the 48000 Hz the window asks for.
struct ToneBurst {
  int bursts = 0;
  double seconds = 0;
  double frequency_hz = 0;
  // The silence recorded after the last burst: the tone had ended while
  // the program ran on.
  double silence_after_s = 0;
};

ToneBurst AnalyseTone(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  constexpr double kRate = 48000;
  // A silence of 5 ms or more separates two tones.
  constexpr std::size_t kGap = 240;
  ToneBurst found;
  std::size_t i = 0;
  while (i < samples.size()) {
    if (samples[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    std::size_t last = i;
    int sign_changes = 0;
    for (std::size_t zeros = 0; i < samples.size() && zeros < kGap; ++i) {
      if (samples[i] == 0) {
        ++zeros;
        continue;
      }
      zeros = 0;
      if (i > last && (samples[i] > 0) != (samples[last] > 0)) ++sign_changes;
      last = i;
    }
    ++found.bursts;
    found.seconds = static_cast<double>(last - first + 1) / kRate;
    found.frequency_hz = sign_changes / 2.0 / found.seconds;
    found.silence_after_s = static_cast<double>(samples.size() - 1 - last) / kRate;
  }
  return found;
}

// Waits until the recording holds a tone followed by silence, as the audio
// thread writes it on: the tone has sounded and ended while the program
// runs. False after the deadline, which only a tone left sounding, or none,
// reaches.
bool WaitForToneToEnd(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    const ToneBurst tone = AnalyseTone(path);
    if (tone.bursts > 0 && tone.silence_after_s >= 0.05) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(WindowTest, WithoutTheUnitF1SoundsTheToneAndStartsNothing) {
  const std::string tone_file = (directory_.path() / "tone.raw").string();
  StartQuibex({"87=N", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + tone_file});
  server_.Focus(window_);
  ASSERT_TRUE(WaitForPicture("title-nofpu.png"));
  server_.Type({"F1"});
  // The tone is the refusal: once it has ended, F1 was taken and refused,
  // and a run that had started would have drawn its panel.
  EXPECT_TRUE(WaitForToneToEnd(tone_file)) << "no tone, or one that did not end";
  EXPECT_TRUE(WaitForPicture("title-nofpu.png", 2, 0, 0, 0)) << "F1 changed the screen";
  server_.Type({"Escape"});
  const ChildResult ended = Finish();
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);
  EXPECT_EQ(directory_.Entries(), std::vector<std::string>{"tone.raw"}) << "no results file";

  const ToneBurst tone = AnalyseTone(tone_file);
  EXPECT_EQ(tone.bursts, 1);
  std::cout << "recorded tone: " << tone.seconds * 1000 << " ms at " << tone.frequency_hz
            << " Hz\n";
  // 16 ms and the millisecond of its fall at the least. The recorded length
  // is the real time between ToneOn and ToneOff, so a loaded machine that
  // wakes the program late from its 16 ms wait stretches it, and no upper
  // bound holds on every machine; the exact length is the tone's own test,
  // with scripted times. A tone left sounding fails above: no silence
  // followed it while the program ran.
  EXPECT_GE(tone.seconds, 0.016);
  EXPECT_GT(tone.silence_after_s, 0.0);
  EXPECT_NEAR(tone.frequency_hz, 4096, 4096 * 0.03);
}

// The ways to ask the window to quit from outside, each while the menu waits.
struct QuitRequest {
  const char* name;
  int signal_number;  // 0: the close button
};

void PrintTo(const QuitRequest& request, std::ostream* out) { *out << request.name; }

class WindowQuitTest : public WindowTest, public ::testing::WithParamInterface<QuitRequest> {};

TEST_P(WindowQuitTest, EndsThroughTheBannerWithCodeZero) {
  StartQuibex();
  ASSERT_TRUE(WaitForPicture("title.png"));
  const auto asked = Clock::now();
  if (GetParam().signal_number != 0) {
    quibex_->Signal(GetParam().signal_number);
  } else {
    ASSERT_TRUE(server_.RequestClose(window_));
  }
  ASSERT_TRUE(quibex_->WaitForOutput("\r\n"));
  std::cout << GetParam().name << ": first banner line " << MillisecondsSince(asked)
            << " ms after the request\n";
  const ChildResult ended = Finish();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);
  EXPECT_EQ(ended.standard_error, "");
}

INSTANTIATE_TEST_SUITE_P(Requests, WindowQuitTest,
                         ::testing::Values(QuitRequest{"SIGTERM", SIGTERM},
                                           QuitRequest{"SIGHUP", SIGHUP},
                                           QuitRequest{"SIGINT", SIGINT},
                                           QuitRequest{"CloseButton", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, PrintScreenSavesTheScreenUnderTheNextFreeName) {
  // A file of the first name is somebody's: it stays as it is.
  {
    std::ofstream taken(directory_.path() / "quibex-screen-01.png");
    taken << "not ours";
  }
  StartQuibex();
  server_.Focus(window_);
  ASSERT_TRUE(WaitForPicture("title.png"));
  server_.Type({"Print", "Print"});
  // The second screen is being saved once the third name is there, and is
  // whole before the program takes the Escape that follows. Only a program
  // that never saves it reaches the deadline.
  const std::string third = (directory_.path() / "quibex-screen-03.png").string();
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (::access(third.c_str(), F_OK) != 0 && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool saved_both = ::access(third.c_str(), F_OK) == 0;
  server_.Type({"Escape"});
  const ChildResult ended = Finish();
  ASSERT_TRUE(saved_both) << "the second Print Screen saved nothing";
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);

  EXPECT_EQ(directory_.Read("quibex-screen-01.png"), "not ours");
  const Golden golden = ReadGolden("title.png");
  for (const char* name : {"quibex-screen-02.png", "quibex-screen-03.png"}) {
    Golden saved;
    std::string error;
    ASSERT_TRUE(ReadPngRgb((directory_.path() / name).string(), saved.rgb, saved.width,
                           saved.height, &error))
        << error;
    EXPECT_EQ(saved.rgb, golden.rgb) << name;
  }
}

// The X server goes away while the menu waits, or at the moment a SIGTERM
// starts the shutdown (as at the end of a desktop session), so that SDL's
// teardown meets the broken connection.
class WindowLostTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowLostTest, LosingTheXServerEndsTheProgramThroughItsBanner) {
  StartQuibex();
  ASSERT_TRUE(WaitForPicture("title.png"));
  if (GetParam()) quibex_->Signal(SIGTERM);
  server_.Kill();
  const ChildResult ended = Finish();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);
  EXPECT_EQ(ended.standard_error, "");
}

INSTANTIATE_TEST_SUITE_P(Moments, WindowLostTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "AtAQuitRequest" : "WhileTheMenuWaits");
});

TEST_F(WindowTest, FloodsOfKeysAndResizesNeitherHangNorLoseThePicture) {
  StartQuibex();
  server_.Focus(window_);
  // Keys during the about box are flushed when the menu starts: this F2
  // must not start a run.
  server_.Type({"F2"});
  ASSERT_TRUE(WaitForPicture("title.png"));

  // A hundred refused keys at once, more than the key buffer holds, and
  // resizes faster than any hand makes them, the window hidden and shown
  // again in between.
  std::vector<std::string> flood(100, "x");
  server_.Xdotool([&] {
    std::vector<std::string> arguments = {"key", "--delay", "0"};
    arguments.insert(arguments.end(), flood.begin(), flood.end());
    return arguments;
  }());
  for (int i = 0; i < 20; ++i) {
    server_.Xdotool(
        {"windowsize", window_, std::to_string(700 + 37 * i), std::to_string(500 + 23 * i)});
  }
  server_.Xdotool({"windowunmap", "--sync", window_});
  server_.Xdotool({"windowmap", "--sync", window_});
  server_.Focus(window_);

  // Smaller than twice the picture: scale 1, centred on black.
  server_.Xdotool({"windowsize", "--sync", window_, "1000", "800"});
  EXPECT_TRUE(WaitForPicture("title.png", 1, 180, 160));
  // Larger again, the whole screen: back to the scale it started with. (A
  // window reaching past the screen could not be read back.)
  server_.Xdotool({"windowmove", "--sync", window_, "0", "0"});
  server_.Xdotool({"windowsize", "--sync", window_, "1280", "1024"});
  EXPECT_TRUE(WaitForPicture("title.png", 2, 0, 32));

  // The refused keys sound their tones one after another; an Escape that
  // finds the buffer full is dropped like any key, so it is typed until it
  // lands.
  for (int i = 0; i < 50 && !quibex_->EndsWithin(200); ++i) server_.Type({"Escape"});
  const ChildResult ended = Finish();
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.standard_output, kBanner);
  EXPECT_TRUE(directory_.Entries().empty()) << "the F2 of the about box started a run";
}

TEST(WindowOpenTest, ADisplayThatCannotBeReachedIsOneLineAndCodeOne) {
  // Nothing listens on this display: SDL must not settle for a driver that
  // shows nothing, and the program must not wait in such a window.
  std::string display(1, ':');
  display.append(std::to_string(9000 + ::getpid() % 1000));
  ChildProcess quibex = ChildProcess::StartProgram(
      QUIBEX_BINARY, {},
      {"DISPLAY=" + display, "WAYLAND_DISPLAY", "QUIBEX_DISPLAY=window", LeakSuppressions()});
  const bool ended = quibex.EndsWithin(10000);
  EXPECT_TRUE(ended) << "quibex waits in a window nobody sees";
  if (!ended) quibex.Signal(SIGKILL);
  const ChildResult result = quibex.Finish();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "quibex: cannot start graphics: cannot open a window on the X display \"" + display +
                "\" (x11 not available)\n");
}

// An X server that accepts the connection and never answers: the window is
// given up after a few seconds in one line, and with no terminal to fall
// back to the program ends with code 1.
TEST(WindowOpenTest, ASilentXServerIsGivenUpInOneLine) {
  XListener server(XListener::Answer::Never);
  ASSERT_TRUE(server.Listening());
  ChildProcess quibex = ChildProcess::StartProgram(
      QUIBEX_BINARY, {}, {"DISPLAY=" + server.Display(), "WAYLAND_DISPLAY", "QUIBEX_DISPLAY"});
  const bool ended = quibex.EndsWithin(30000);
  EXPECT_TRUE(ended) << "quibex waits for the silent X server";
  if (!ended) quibex.Signal(SIGKILL);
  const ChildResult result = quibex.Finish();
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "quibex: cannot start graphics: cannot open a window on the X display \"" +
                server.Display() + "\" (the X server did not answer within 5 s)\n");
}

// SIGTERM and SIGHUP (a dropped SSH session) while the X server is silent
// end the program then and there, not when the wait runs out.
TEST(WindowOpenTest, AQuitSignalEndsTheWaitForASilentXServer) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    XListener server(XListener::Answer::Never);
    ASSERT_TRUE(server.Listening());
    ChildProcess quibex = ChildProcess::StartProgram(
        QUIBEX_BINARY, {}, {"DISPLAY=" + server.Display(), "WAYLAND_DISPLAY", "QUIBEX_DISPLAY"});
    ASSERT_TRUE(server.WaitForRequest(12, 20000)) << "quibex did not connect";
    quibex.SignalOnceCaught(signal_number);
    const bool ended = quibex.EndsWithin(30000);
    EXPECT_TRUE(ended) << "the signal did not end the wait";
    if (!ended) quibex.Signal(SIGKILL);
    const ChildResult result = quibex.Finish();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_error,
              "quibex: cannot start graphics: cannot open a window on the X display \"" +
                  server.Display() +
                  "\" (a quit was requested while the X server did not answer)\n");
  }
}

}  // namespace
}  // namespace quibex
