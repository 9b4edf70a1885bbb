// The console, clock and runtime services over the installed platform: the
// key buffer and quit request, presenting pending drawing, decimal
// formatting, text files written atomically, and the program's exits.
#include "platform/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fpu.h"
#include "platform/framebuffer.h"

extern "C" char __executable_start;  // the linker's start of the program image

namespace quibex {

namespace {

Platform* installed_platform = nullptr;
KeyBuffer key_buffer;
volatile std::sig_atomic_t quit_requested = 0;
bool quit_escape_queued = false;
std::unique_ptr<DisplayBackend> display;

constexpr std::size_t kMaxFileFailures = 100;
std::array<FileFailure, kMaxFileFailures> file_failures{};
std::size_t file_failure_count = 0;

// Moves keys that have arrived into the buffer, and the Escape of a quit
// request that came in since the last look.
void GatherKeys() {
  if (display) display->PollInput(key_buffer);
  if (quit_requested && !quit_escape_queued) {
    quit_escape_queued = true;
    key_buffer.Push(KeyCode::Ordinary(kKeyEscape));
  }
}

}  // namespace

void InstallPlatform(Platform* platform) { installed_platform = platform; }

Platform& CurrentPlatform() { return *installed_platform; }

Platform* InstalledPlatform() { return installed_platform; }

void PresentPendingDrawing() {
  if (display && TakeFramebufferChanged()) display->Present(DisplayFramebuffer());
}

std::uint8_t ReadConsoleKey() {
  PresentPendingDrawing();
  for (;;) {
    GatherKeys();
    if (key_buffer.CharacterWaiting()) return key_buffer.ReadCharacter();
    if (quit_requested || !display) return kKeyEscape;
    display->WaitForInput(key_buffer);
  }
}

bool ConsoleKeyWaiting() {
  PresentPendingDrawing();
  GatherKeys();
  return key_buffer.CharacterWaiting();
}

void RequestQuit() { quit_requested = 1; }

bool QuitRequested() { return quit_requested != 0; }

void WaitMilliseconds(std::uint16_t milliseconds) {
  PresentPendingDrawing();
  CurrentPlatform().Wait(milliseconds);
  GatherKeys();
}

void ToneOn(std::uint16_t frequency_hz) { CurrentPlatform().ToneOn(frequency_hz); }

void ToneOff() { CurrentPlatform().ToneOff(); }

ClockDate ReadClockDate() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadDate();
}

ClockTime ReadClockTime() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadTime();
}

ClockTime ReadSteadyClockTime() {
  PresentPendingDrawing();
  return CurrentPlatform().ReadSteadyTime();
}

// ---------------------------------------------------------------------------
// Decimal formatting.

namespace {

// Blanks in front up to the width, then the text, cut to the capacity.
String255 PadAndCut(std::string_view text, int width, int capacity) {
  String255 result;
  const int pad = width - static_cast<int>(text.size());
  for (int i = 0; i < pad && i < 255; ++i) result.Append(' ');
  result.Append(text);
  const int cut = capacity < 0 ? 0 : (capacity > 255 ? 255 : capacity);
  if (static_cast<int>(result.size()) > cut) result.SetLength(static_cast<std::size_t>(cut));
  return result;
}

// Writes the decimal digits of n to the end of buffer; returns the first.
char* UnsignedDigits(std::uint64_t n, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return p;
}

// Truncation of a non-negative value below 2^63 with a rounding-to-zero
// store, inside the masked section of FormatReal.
std::uint64_t TruncatedBelow2To63(Ext80 magnitude) {
  std::int64_t result = 0;
  FpuControlScope truncating(kFpuControlTruncate);
  asm volatile("fldt %1\n\tfistpll %0" : "=m"(result) : "m"(magnitude) : "st");
  return static_cast<std::uint64_t>(result);
}

// The decimal digits of a whole number m x 2^shift (shift >= 0) of any size,
// written to the end of buffer; returns the first. A magnitude this large is
// never a rate or a score, but it must print rather than fault.
char* HugeIntegerDigits(std::uint64_t m, int shift, char* end) {
  // Base 10^9 limbs, least significant first; 2^16384 has fewer than 4940 digits.
  static std::array<std::uint32_t, 560> limbs;
  std::size_t used = 0;
  while (m != 0) {
    limbs[used++] = static_cast<std::uint32_t>(m % 1000000000u);
    m /= 1000000000u;
  }
  while (shift > 0) {
    const int step = shift > 29 ? 29 : shift;
    shift -= step;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t v = (static_cast<std::uint64_t>(limbs[i]) << step) + carry;
      limbs[i] = static_cast<std::uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0 && used < limbs.size()) {
      limbs[used++] = static_cast<std::uint32_t>(carry % 1000000000u);
      carry /= 1000000000u;
    }
  }
  char* p = end;
  for (std::size_t i = 0; i < used; ++i) {
    std::uint32_t limb = limbs[i];
    const bool top = i + 1 == used;
    for (int d = 0; d < 9 && (!top || limb != 0); ++d) {
      *--p = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  return p;
}

}  // namespace

String255 FormatInteger(std::int32_t value, int width, int capacity) {
  char buffer[16];
  char* end = buffer + sizeof buffer;
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  char* first = UnsignedDigits(magnitude, end);
  if (negative) *--first = '-';
  return PadAndCut(std::string_view(first, static_cast<std::size_t>(end - first)), width, capacity);
}

String255 FormatReal(Ext80 value, int width, int decimals, int capacity) {
  FpuControlScope masked(kFpuControlFormat);
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;

  const Ext80Bytes bytes = Ext80ToBytes(value);
  const bool sign = (bytes[9] & 0x80) != 0;
  const int exponent_bits = ((bytes[9] & 0x7F) << 8) | bytes[8];
  if (exponent_bits == 0x7FFF) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, bytes.data(), 8);
    const bool infinity = (significand << 1) == 0;
    return PadAndCut(infinity ? (sign ? "-INF" : "INF") : "NAN", width, capacity);
  }

  Ext80 magnitude = sign ? -value : value;
  for (int i = 0; i < decimals; ++i) magnitude *= 10;

  // Room for the largest finite value's 4933 digits, a sign and a point.
  static char buffer[4960];
  char* end = buffer + sizeof buffer;
  char* first = nullptr;
  bool zero = false;
  const Ext80 two_to_63 = 9223372036854775808.0L;
  if (magnitude < two_to_63) {
    std::uint64_t whole = TruncatedBelow2To63(magnitude);
    // Exact: the whole part and the value share their exponent range.
    const Ext80 fraction = magnitude - static_cast<Ext80>(whole);
    if (fraction >= 0.5L) ++whole;  // a half rounds away from zero
    zero = whole == 0;
    first = UnsignedDigits(whole, end);
  } else {
    // Already a whole number: significand times a power of two.
    const Ext80Bytes scaled = Ext80ToBytes(magnitude);
    std::uint64_t significand = 0;
    std::memcpy(&significand, scaled.data(), 8);
    const int scaled_exponent = ((scaled[9] & 0x7F) << 8) | scaled[8];
    if (scaled_exponent == 0x7FFF) return PadAndCut(sign ? "-INF" : "INF", width, capacity);
    first = HugeIntegerDigits(significand, scaled_exponent - 16383 - 63, end);
  }

  if (decimals > 0) {
    // At least one digit before the point.
    while (end - first < decimals + 1) *--first = '0';
    char* point = end - decimals;
    std::memmove(first - 1, first, static_cast<std::size_t>(point - first));
    --first;
    *(point - 1) = '.';
  }
  if (sign && !zero) *--first = '-';
  return PadAndCut(std::string_view(first, static_cast<std::size_t>(end - first)), width, capacity);
}

std::uint8_t FpuIndicator() {
  const char* setting = CurrentPlatform().Environment("87");
  if (setting != nullptr) return (setting[0] == 'Y' || setting[0] == 'y') ? 3 : 0;
  // Every x86-64 processor has the unit (an 80387 or later).
  return 3;
}

// ---------------------------------------------------------------------------
// Text files.

struct TextFile {
  bool in_use = false;
  bool failed = false;
  int descriptor = -1;
  int error_number = 0;
  const char* failed_step = "";
  std::size_t bytes_written = 0;
  // Paths in place: the results file is written without allocation.
  std::array<char, 4096> final_path{};
  std::array<char, 4096> temporary_path{};
  BoundedString<32> name;
};

namespace {

// A results file is open only while it is written; two slots are plenty.
std::array<TextFile, 2> text_files;

void RecordFileFailure(const TextFile& file) {
  BoundedString<80> reason(file.failed_step);
  reason.Append(": ");
  reason.Append(std::strerror(file.error_number));
  for (std::size_t i = 0; i < file_failure_count; ++i) {
    if (file_failures[i].name == file.name.view()) {
      file_failures[i].reason = reason;
      return;
    }
  }
  if (file_failure_count < kMaxFileFailures) {
    file_failures[file_failure_count++] = {file.name, reason};
  }
}

// A file written complete after an earlier failure is no longer missing, so
// the banner must not name it.
void ForgetFileFailure(const TextFile& file) {
  for (std::size_t i = 0; i < file_failure_count; ++i) {
    if (file_failures[i].name == file.name.view()) {
      for (std::size_t j = i + 1; j < file_failure_count; ++j)
        file_failures[j - 1] = file_failures[j];
      --file_failure_count;
      return;
    }
  }
}

void FailFile(TextFile& file, const char* step, int error_number) {
  if (file.failed) return;
  file.failed = true;
  file.failed_step = step;
  file.error_number = error_number;
}

}  // namespace

TextFile* CreateTextFile(std::string_view name) {
  TextFile* file = nullptr;
  for (TextFile& slot : text_files) {
    if (!slot.in_use) {
      file = &slot;
      break;
    }
  }
  if (file == nullptr) file = &text_files[0];  // never happens: files are written one at a time
  *file = TextFile{};
  file->in_use = true;
  file->name.Assign(name);
  const std::string directory = CurrentPlatform().FileDirectory();
  const char* folder = directory.empty() ? "." : directory.c_str();
  const int name_length = static_cast<int>(file->name.size());
  const char* name_chars = reinterpret_cast<const char*>(file->name.data());
  const int final_length = std::snprintf(file->final_path.data(), file->final_path.size(),
                                         "%s/%.*s", folder, name_length, name_chars);
  const int temporary_length =
      std::snprintf(file->temporary_path.data(), file->temporary_path.size(), "%s/.%.*s.XXXXXX",
                    folder, name_length, name_chars);
  if (final_length < 0 || temporary_length < 0 ||
      static_cast<std::size_t>(temporary_length) >= file->temporary_path.size()) {
    FailFile(*file, "cannot create", ENAMETOOLONG);
    file->temporary_path[0] = '\0';
    return file;
  }
  const int descriptor = ::mkstemp(file->temporary_path.data());
  if (descriptor < 0) {
    FailFile(*file, "cannot create", errno);
    file->temporary_path[0] = '\0';
    return file;
  }
  file->descriptor = descriptor;
  // mkstemp makes the file private; a results sheet is as readable as any
  // file the user creates.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  return file;
}

void WriteText(TextFile* file, std::string_view text) {
  if (file == nullptr || file->failed || text.empty()) return;
  std::size_t length = text.size();
  int injected_error = 0;
  if (const std::optional<FileWriteFault> fault = CurrentPlatform().WriteFault()) {
    if (file->bytes_written + length > fault->after_bytes) {
      length =
          fault->after_bytes > file->bytes_written ? fault->after_bytes - file->bytes_written : 0;
      injected_error = fault->error_number;
    }
  }
  const char* data = text.data();
  while (length > 0) {
    const ssize_t written = ::write(file->descriptor, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      FailFile(*file, "cannot write", errno);
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
    file->bytes_written += static_cast<std::size_t>(written);
  }
  if (injected_error != 0) FailFile(*file, "cannot write", injected_error);
}

void WriteLine(TextFile* file) { WriteText(file, "\r\n"); }

void CloseTextFile(TextFile* file) {
  if (file == nullptr || !file->in_use) return;
  if (file->descriptor >= 0) {
    if (!file->failed && ::fsync(file->descriptor) != 0) FailFile(*file, "cannot write", errno);
    if (::close(file->descriptor) != 0) FailFile(*file, "cannot write", errno);
    file->descriptor = -1;
  }
  // rename replaces a symbolic link of that name rather than following it,
  // and refuses to replace a directory.
  if (!file->failed && ::rename(file->temporary_path.data(), file->final_path.data()) != 0) {
    FailFile(*file, "cannot replace", errno);
  }
  if (file->failed) {
    if (file->temporary_path[0] != '\0') ::unlink(file->temporary_path.data());
    RecordFileFailure(*file);
  } else {
    ForgetFileFailure(*file);
  }
  file->in_use = false;
}

std::size_t FileFailureCount() { return file_failure_count; }

const FileFailure& FileFailureAt(std::size_t index) { return file_failures[index]; }

// ---------------------------------------------------------------------------
// Console and exits.

void WriteConsoleText(std::string_view text) {
  CurrentPlatform().Console().write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteConsoleLine() { WriteConsoleText("\r\n"); }

void BrightText() {
  if (CurrentPlatform().ConsoleIsTerminal()) WriteConsoleText("\x1b[1m");
}

void NormalText() {
  if (CurrentPlatform().ConsoleIsTerminal()) WriteConsoleText("\x1b[0m");
  CurrentPlatform().Console().flush();
}

bool OpenDisplayBackend(std::string* failure_reason) {
  DisplayOpenResult opened = CurrentPlatform().OpenDisplay();
  if (!opened.display) {
    if (failure_reason != nullptr) *failure_reason = opened.failure_reason;
    return false;
  }
  display = std::move(opened.display);
  return true;
}

void CloseDisplayBackend() {
  if (display) {
    display->Close();
    display.reset();
  }
}

void ExitProgram(int code) {
  CloseDisplayBackend();
  CurrentPlatform().Console().flush();
  CurrentPlatform().Exit(code);
  std::abort();  // a platform's Exit does not return
}

void RuntimeErrorExit(int error_number, const void* place) {
  // The display first, so the message lands on a usable console.
  if (display) display->Close();
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(place) -
                                reinterpret_cast<std::uintptr_t>(&__executable_start);
  char line[64];
  const int length = std::snprintf(line, sizeof line, "Runtime error %d at %08lX.\r\n",
                                   error_number, static_cast<unsigned long>(offset));
  std::ostream& console = CurrentPlatform().Console();
  console.write(line, length);
  console.flush();
  CurrentPlatform().Exit(error_number);
  std::abort();
}

void ResetServicesForTest() {
  key_buffer.Clear();
  quit_requested = 0;
  quit_escape_queued = false;
  if (display) {
    display->Close();
    display.reset();
  }
  for (TextFile& file : text_files) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    if (file.in_use && file.temporary_path[0] != '\0') ::unlink(file.temporary_path.data());
    file = TextFile{};
  }
  file_failures = {};
  file_failure_count = 0;
}

}  // namespace quibex
