// The terminal back end over the pure parts beside it: the cell view of the
// framebuffer, the colour choice, the screen writer, the key decoder and the
// terminfo description. What is left here is the terminal itself: its modes,
// its size, the waits on its input, and the signals that must put it back.
#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/quit_signals.h"
#include "platform/services.h"
#include "platform/terminal/cell_view.h"
#include "platform/terminal/colour_choice.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/terminfo.h"

namespace quibex {

namespace {

// A lone Escape is told from the start of a key's sequence by this much
// silence after it.
constexpr std::int64_t kEscapeDelayNs = 25'000'000;
// One look for keys reads at most this much, so that a flood of input
// cannot hold the program in a single look.
constexpr std::size_t kMostBytesPerLook = 4096;

// What a signal handler needs to put the terminal back: prepared by the
// program, only read by the handlers (write(2) and tcsetattr(3) are all they
// do). The bytes change with the colours redefined and the terminal's size,
// so there are two copies: the program fills the one not current, then makes
// it current, and a handler that comes meanwhile finds a whole one.
struct SignalRestore {
  std::array<std::array<char, 4096>, 2> bytes{};
  std::array<std::size_t, 2> length{};
  volatile std::sig_atomic_t current = 0;
  termios saved{};
  volatile std::sig_atomic_t armed = 0;
};
SignalRestore signal_restore;
volatile std::sig_atomic_t event_pipe_write = -1;

// The signals whose default action ends the program without its exit path
// (SIGINT from outside: Ctrl+C is a key here; SIGQUIT).
constexpr std::array kEndingSignals = {SIGINT, SIGQUIT};

// What the event pipe carries from the handlers to the waits.
constexpr char kWindowChanged = 'w';
constexpr char kContinued = 'c';

void RestoreTerminalNow() noexcept {
  if (!signal_restore.armed) return;
  signal_restore.armed = 0;
  const auto copy = static_cast<std::size_t>(signal_restore.current);
  const char* bytes = signal_restore.bytes[copy].data();
  const std::size_t length = signal_restore.length[copy];
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &signal_restore.saved);
}

// Puts the terminal back, then lets the signal do what it did before.
void HandleEndingSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  RestoreSignalAsAtStart(signal_number);
  ::raise(signal_number);
  errno = saved_errno;
}

void SendEvent(char event) {
  const int descriptor = event_pipe_write;
  if (descriptor >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(descriptor, &event, 1);
  }
}

// No drawing here: a byte down the pipe, and the wait wakes to redraw.
void HandleWindowChange(int) {
  const int saved_errno = errno;
  SendEvent(kWindowChanged);
  errno = saved_errno;
}

// A stop from outside (kill -TSTP, a shell's job control): the terminal goes
// back to the shell as it was, then the process stops as the signal's own
// action would stop it. Here it continues after SIGCONT.
void HandleStop(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  RestoreSignalAsAtStart(signal_number);
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::raise(signal_number);
  // The signal is blocked while its handler runs; let it through so that it
  // stops the process now, then block it again for the rest of the handler.
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallSignalHandler(signal_number, HandleStop);
  SendEvent(kContinued);
  errno = saved_errno;
}

// After any stop, also one this program could not see (SIGSTOP): the wait
// wakes to take the terminal again and draw everything.
void HandleContinue(int) {
  const int saved_errno = errno;
  SendEvent(kContinued);
  errno = saved_errno;
}

bool LocaleIsUtf8() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  ::freelocale(locale);
  return utf8;
}

// The terminal description's own key sequences, which the decoder prefers to
// its reading of the same bytes.
struct DescribedKey {
  const char* capability;
  std::uint8_t scan_code;
};
// clang-format off
constexpr auto kDescribedKeys = std::to_array<DescribedKey>({
    {"kf1", kScanF1}, {"kf2", kScanF2}, {"kf3", kScanF3}, {"kf4", kScanF4}, {"kf5", kScanF5},
    {"kf6", kScanF6}, {"kf7", kScanF7}, {"kf8", kScanF8}, {"kf9", kScanF9}, {"kf10", kScanF10},
    {"kf11", kScanF11}, {"kf12", kScanF12},
    // Shift+F1 to Shift+F12, as the terminals of xterm's family and the
    // Linux console describe their function keys 13 to 24.
    {"kf13", 0x54}, {"kf14", 0x55}, {"kf15", 0x56}, {"kf16", 0x57}, {"kf17", 0x58},
    {"kf18", 0x59}, {"kf19", 0x5A}, {"kf20", 0x5B}, {"kf21", 0x5C}, {"kf22", 0x5D},
    {"kf23", 0x87}, {"kf24", 0x88},
    {"kcuu1", kScanUp}, {"kcud1", kScanDown}, {"kcub1", kScanLeft}, {"kcuf1", kScanRight},
    {"khome", kScanHome}, {"kend", kScanEnd}, {"kpp", kScanPageUp}, {"knp", kScanPageDown},
    {"kich1", kScanInsert}, {"kdch1", kScanDelete},
});
// clang-format on

class TerminalDisplay : public DisplayBackend {
 public:
  TerminalDisplay(Platform& platform, std::unique_ptr<TerminfoTerminal> terminal,
                  const termios& saved, ColourMode mode, int colours, bool utf8)
      : platform_(platform),
        terminal_(std::move(terminal)),
        saved_(saved),
        table_(Cp437Table::Load()),
        decoder_(utf8 ? InputEncoding::Utf8 : InputEncoding::Latin1, table_),
        colours_(mode, colours),
        writer_(WriterOptions{utf8, utf8 ? std::string() : terminal_->AsciiShade(),
                              terminal_->LastCellScrolls()}),
        bell_(terminal_->BellBytes()),
        half_cells_(utf8 ? HalfCellForm::Blocks : HalfCellForm::WholeCells) {
    terminal_->SetColourMode(mode);
    for (const DescribedKey& key : kDescribedKeys) {
      decoder_.AddSequence(terminal_->KeySequence(key.capability),
                           KeyCode::Extended(key.scan_code));
    }
  }

  ~TerminalDisplay() override { Close(); }

  // Raw mode, handlers, the alternate screen. False when the terminal's
  // modes cannot be set.
  bool Start(std::string* failure);

  void Present(const Framebuffer& frame) override {
    ViewOfFrame(frame, half_cells_, view_);
    palette_ = frame.palette;
    have_frame_ = true;
    Render();
  }

  void PollInput(KeyBuffer& keys) override;
  void WaitForInput(KeyBuffer& keys, std::int64_t deadline_ns) override;

  // The bell rings once as a tone starts; a change of frequency is the same
  // tone.
  void ToneOn(std::uint16_t) override {
    if (tone_sounding_) return;
    tone_sounding_ = true;
    Write(bell_);
  }
  void ToneOff() override { tone_sounding_ = false; }

  void Close() override;
  void RestoreForRuntimeError() noexcept override { RestoreTerminalNow(); }

 private:
  void Render();
  void Write(const std::string& bytes);
  // What puts the terminal back now, with the colours redefined so far.
  std::string RestoreBytes() const;
  // Makes RestoreBytes the signal handlers' copy; false if it is too long.
  bool UpdateSignalRestore();
  TerminalSize QuerySize() const;
  void ClosePipe();
  // Reads what has arrived, at most kMostBytesPerLook; true if any byte came.
  bool ReadArrived(KeyBuffer& keys);
  void Deliver(const DecodedKeys& decoded, KeyBuffer& keys);
  void HandleEvents();
  // Raw mode, the program's screen and a whole redraw again, after a stop.
  void TakeTerminalAgain();
  void InputGone();

  Platform& platform_;
  std::unique_ptr<TerminfoTerminal> terminal_;
  termios saved_;
  termios raw_{};
  Cp437Table table_;
  KeyDecoder decoder_;
  ColourMapper colours_;
  ScreenWriter writer_;
  std::string bell_;
  // Half blocks are UTF-8 characters.
  HalfCellForm half_cells_;
  std::string out_;
  TerminalScreen view_{};
  std::array<RgbTriple, 16> palette_{};
  bool have_frame_ = false;
  TerminalSize size_;
  std::array<int, 2> event_pipe_{-1, -1};
  bool open_ = false;
  bool input_gone_ = false;
  bool output_gone_ = false;
  bool tone_sounding_ = false;
  std::int64_t pending_since_ns_ = 0;
  std::uint64_t keys_arrived_ = 0;
};

bool TerminalDisplay::Start(std::string* failure) {
  if (::pipe2(event_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    *failure = "cannot make the pipe for window changes: " + std::string(std::strerror(errno));
    return false;
  }
  size_ = QuerySize();
  if (!UpdateSignalRestore()) {
    // Cut short, it could leave the alternate screen or a hidden cursor
    // behind after a runtime error.
    *failure = "the terminal's restore sequence is too long";
    ClosePipe();
    return false;
  }
  signal_restore.saved = saved_;

  // Raw input: every key a byte, Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+\ among
  // them, with no signal and no flow control; no output processing.
  termios& raw = raw_;
  raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    *failure = "cannot set the terminal's modes: " + std::string(std::strerror(errno));
    ClosePipe();
    return false;
  }
  signal_restore.armed = 1;
  event_pipe_write = event_pipe_[1];
  // A signal ignored at start stays ignored, as whoever started us asked.
  for (const int signal_number : kEndingSignals) {
    InstallSignalHandler(signal_number, HandleEndingSignal);
  }
  InstallSignalHandler(SIGWINCH, HandleWindowChange);
  InstallSignalHandler(SIGTSTP, HandleStop);
  InstallSignalHandler(SIGCONT, HandleContinue);
  open_ = true;
  Write(terminal_->EnterBytes());
  return true;
}

void TerminalDisplay::Close() {
  if (!open_) return;
  open_ = false;
  RestoreSignalAsAtStart(SIGWINCH);
  RestoreSignalAsAtStart(SIGTSTP);
  RestoreSignalAsAtStart(SIGCONT);
  for (const int signal_number : kEndingSignals) RestoreSignalAsAtStart(signal_number);
  event_pipe_write = -1;
  if (!output_gone_) Write(RestoreBytes());
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  signal_restore.armed = 0;
  ClosePipe();
}

std::string TerminalDisplay::RestoreBytes() const {
  return terminal_->RestoreBytes(colours_.RedefinedNumbers(), std::min(size_.rows, kTextRows) - 1);
}

bool TerminalDisplay::UpdateSignalRestore() {
  const std::string restore = RestoreBytes();
  const std::size_t next = 1 - static_cast<std::size_t>(signal_restore.current);
  if (restore.size() > signal_restore.bytes[next].size()) return false;
  std::memcpy(signal_restore.bytes[next].data(), restore.data(), restore.size());
  signal_restore.length[next] = restore.size();
  // The copy is whole before a handler on this thread can see it current.
  std::atomic_signal_fence(std::memory_order_release);
  signal_restore.current = static_cast<std::sig_atomic_t>(next);
  return true;
}

void TerminalDisplay::ClosePipe() {
  for (int& descriptor : event_pipe_) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
  }
}

TerminalSize TerminalDisplay::QuerySize() const {
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0) {
    return {window.ws_row, window.ws_col};
  }
  return {terminal_->DescribedRows(), terminal_->DescribedColumns()};
}

void TerminalDisplay::Render() {
  if (!open_ || output_gone_ || !have_frame_) return;
  std::array<bool, 16> used{};
  for (const TerminalCell& cell : view_) {
    used[cell.background & 0x0F] = true;
    if (cell.glyph != CellGlyph::Blank) used[cell.foreground & 0x0F] = true;
  }
  out_.clear();
  const std::vector<ColourDefinition> definitions = colours_.Resolve(palette_, used);
  // A colour is defined only once a signal would put it back.
  if (!definitions.empty()) UpdateSignalRestore();
  for (const ColourDefinition& definition : definitions) {
    terminal_->DefineColour(definition, out_);
  }
  writer_.Update(view_, colours_, table_, size_, *terminal_, out_);
  Write(out_);
}

// A terminal that is gone (EIO once the connection dropped) ends the
// program through its quit request; nothing more is written to it.
void TerminalDisplay::Write(const std::string& bytes) {
  if (output_gone_) return;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      output_gone_ = true;
      RequestQuit();
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

void TerminalDisplay::InputGone() {
  input_gone_ = true;
  RequestQuit();
}

void TerminalDisplay::Deliver(const DecodedKeys& decoded, KeyBuffer& keys) {
  for (std::size_t i = 0; i < decoded.count; ++i) {
    keys.Push(decoded.keys[i]);  // a full buffer drops the key, as a PC's does
    ++keys_arrived_;
  }
}

bool TerminalDisplay::ReadArrived(KeyBuffer& keys) {
  if (input_gone_) return false;
  std::size_t total = 0;
  while (total < kMostBytesPerLook) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) break;
    if ((input.revents & POLLIN) == 0) {
      // Hung up or closed, with nothing left to read.
      if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) InputGone();
      break;
    }
    std::array<std::uint8_t, 256> bytes{};
    const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      InputGone();
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const bool was_pending = decoder_.Pending();
      Deliver(decoder_.Feed(bytes[static_cast<std::size_t>(i)]), keys);
      if (decoder_.Pending() && !was_pending) pending_since_ns_ = platform_.MonotonicNanoseconds();
    }
    total += static_cast<std::size_t>(n);
  }
  return total > 0;
}

void TerminalDisplay::HandleEvents() {
  char bytes[64];
  bool changed = false;
  bool continued = false;
  ssize_t n = 0;
  while (event_pipe_[0] >= 0 && (n = ::read(event_pipe_[0], bytes, sizeof bytes)) > 0) {
    changed = true;
    for (ssize_t i = 0; i < n; ++i) continued = continued || bytes[i] == kContinued;
  }
  if (!changed) return;
  if (continued) TakeTerminalAgain();
  size_ = QuerySize();
  UpdateSignalRestore();
  writer_.Invalidate();
  Render();
}

void TerminalDisplay::TakeTerminalAgain() {
  // In the background this stops the process (SIGTTOU) until it is brought
  // to the foreground, which is when the terminal is ours again.
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_) != 0 && errno == EINTR) {
  }
  signal_restore.armed = 1;
  Write(terminal_->EnterBytes());
  // The restore put the terminal's own colours back.
  colours_.ForgetDefinitions();
}

// A sequence cut short waits for the rest up to the escape delay, counted
// from its first byte, even here: ncurses's own reading waits the same way,
// and an Escape typed during a test must be seen by the look that follows it.
void TerminalDisplay::PollInput(KeyBuffer& keys) {
  if (!open_) return;
  HandleEvents();
  ReadArrived(keys);
  while (decoder_.Pending() && !input_gone_) {
    const std::int64_t deadline_ns = pending_since_ns_ + kEscapeDelayNs;
    const std::int64_t now_ns = platform_.MonotonicNanoseconds();
    if (now_ns >= deadline_ns) break;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int timeout_ms = PollTimeoutMilliseconds(deadline_ns, now_ns);
    if (::poll(&input, 1, timeout_ms) <= 0) break;
    if (!ReadArrived(keys)) break;
  }
  if (decoder_.Pending()) Deliver(decoder_.Flush(), keys);
}

void TerminalDisplay::WaitForInput(KeyBuffer& keys, std::int64_t deadline_ns) {
  const std::uint64_t before = keys_arrived_;
  PollInput(keys);
  if (keys_arrived_ != before || QuitRequested() || !open_) return;
  const int timeout_ms = PollTimeoutMilliseconds(deadline_ns, platform_.MonotonicNanoseconds());
  if (timeout_ms == 0) return;
  std::array<pollfd, 3> watched{};
  nfds_t count = 0;
  watched[count++] = pollfd{event_pipe_[0], POLLIN, 0};
  if (platform_.WakeDescriptor() >= 0)
    watched[count++] = pollfd{platform_.WakeDescriptor(), POLLIN, 0};
  if (!input_gone_) watched[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
  ::poll(watched.data(), count, timeout_ms);
  PollInput(keys);
}

}  // namespace

DisplayOpenResult OpenTerminalDisplay(Platform& platform) {
  if (!platform.InputAndOutputAreTerminals()) {
    return {nullptr, "standard input and output are not both terminals"};
  }
  std::string failure;
  std::unique_ptr<TerminfoTerminal> terminal = TerminfoTerminal::Load(STDOUT_FILENO, &failure);
  if (!terminal) return {nullptr, failure};
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return {nullptr, "cannot read the terminal's modes: " + std::string(std::strerror(errno))};
  }
  const ColourAbilities abilities = terminal->Abilities(platform.Environment("COLORTERM"));
  const ColourMode mode = ChooseColourMode(abilities);
  auto display = std::make_unique<TerminalDisplay>(platform, std::move(terminal), saved, mode,
                                                   abilities.colours, LocaleIsUtf8());
  if (!display->Start(&failure)) return {nullptr, failure};
  return {std::move(display), ""};
}

}  // namespace quibex
