// The headless platform for tests: a scripted clock, a script of keys each
// arriving at a given time of that clock, a scripted quit request (as a
// SIGTERM would make), and records of tones, waits, console output and
// presented frames. A wait moves the scripted clock on to its deadline, or to
// the next scripted key or quit if that comes first. Results files go to the
// directory the test names. Nothing touches the real screen or keyboard.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quibex {

struct ScriptedKey {
  std::int64_t at_us = 0;  // scripted time of day at which the key arrives
  KeyCode key;
};

struct HeadlessOptions {
  ClockDate date{1996, 3, 5, 2};
  // Scripted time of day at start, in microseconds since midnight.
  std::int64_t start_time_us = (13 * 3600LL + 45 * 60 + 30) * 1000000LL + 250000;
  // Every reading of the steady clock (the measurement clock) moves the
  // scripted time on by this much, so that a kernel's two readings differ.
  std::int64_t steady_advance_per_read_us = 0;
  std::vector<ScriptedKey> keys;
  // Where results files go.
  std::string file_directory = ".";
  std::optional<FileWriteFault> write_fault;
  // A request to quit from outside at this scripted time, seen by the next
  // look for keys or wait at or after it.
  std::optional<std::int64_t> quit_request_at_us;
  // The value of the environment variable "87", or none.
  std::optional<std::string> fpu_variable;
  // Other environment variables, by name.
  std::map<std::string, std::string> environment;
  bool input_and_output_are_terminals = false;
  // False makes every display start fail, as on a machine with none.
  bool display_available = true;
  bool console_is_terminal = false;
  // A key script that has run out acts as a quit request; set false to make
  // a read from an empty script fail the test loudly instead (HeadlessExit 99).
  bool quit_when_script_ends = true;
  // Keeps a copy of the presented frame at every reading of the steady
  // clock, for tests that look at what was on screen while a kernel ran.
  bool keep_frames_at_steady_reads = false;
  // When set, MonotonicNanoseconds reads this instead of the scripted time
  // of day: a measurement's clock of a test's own, which quibex-bench's
  // workers may read from several threads at once.
  std::function<std::int64_t()> monotonic_clock;
  // When set, ThreadCpuNanoseconds reads this; else there is no CPU clock.
  std::function<std::int64_t()> thread_cpu_clock;
};

// Thrown by Exit, so that a test can run the program's whole path.
struct HeadlessExit {
  int code = 0;
};

struct ToneEvent {
  std::int64_t at_us = 0;
  std::uint16_t frequency_hz = 0;  // 0: tone off
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options = {});
  ~HeadlessPlatform() override;

  ClockDate ReadDate() override;
  ClockTime ReadTime() override;
  ClockTime ReadSteadyTime() override;
  std::int64_t MonotonicNanoseconds() override {
    return options_.monotonic_clock ? options_.monotonic_clock() : now_us_ * 1000;
  }
  std::optional<std::int64_t> ThreadCpuNanoseconds() override {
    if (!options_.thread_cpu_clock) return std::nullopt;
    return options_.thread_cpu_clock();
  }
  void WaitUntil(std::int64_t deadline_ns) override;
  int WakeDescriptor() override { return -1; }
  void SetInterruptHandling(InterruptHandling handling) override { interrupt_handling_ = handling; }
  std::ostream& Console() override { return console_; }
  std::ostream& ErrorConsole() override { return error_console_; }
  bool ConsoleIsTerminal() override { return options_.console_is_terminal; }
  bool InputAndOutputAreTerminals() override { return options_.input_and_output_are_terminals; }
  const char* Environment(const char* name) override;
  DisplayOpenResult OpenDisplay() override;
  std::string DescribeDisplayChoice() override;
  std::string FileDirectory() override { return options_.file_directory; }
  std::optional<FileWriteFault> WriteFault() override { return options_.write_fault; }
  [[noreturn]] void Exit(int code) override;

  // The scripted clock.
  std::int64_t NowMicroseconds() const { return now_us_; }
  void AdvanceMicroseconds(std::int64_t delta_us) { now_us_ += delta_us; }
  void AddKey(std::int64_t at_us, KeyCode key);
  void SetSteadyAdvancePerRead(std::int64_t delta_us) {
    options_.steady_advance_per_read_us = delta_us;
  }
  void SetWriteFault(std::optional<FileWriteFault> fault) { options_.write_fault = fault; }

  // Records.
  std::string ConsoleOutput() const { return console_.str(); }
  std::string ErrorOutput() const { return error_console_.str(); }
  // The tones the display sounded.
  const std::vector<ToneEvent>& Tones() const { return tones_; }
  // The length of each timed wait, from its start to its deadline. The
  // services wait again with the same deadline when a key ends a wait early,
  // so a deadline is one wait however many calls it takes.
  const std::vector<std::uint16_t>& Waits() const { return waits_; }
  InterruptHandling InterruptHandlingNow() const { return interrupt_handling_; }
  int SteadyReadCount() const { return steady_reads_; }
  // How many frames had been presented at each reading of the steady clock.
  const std::vector<int>& PresentCountsAtSteadyReads() const { return presents_at_steady_reads_; }
  // The frame on screen at each reading, when the options ask for them.
  const std::vector<Framebuffer>& FramesAtSteadyReads() const { return frames_at_steady_reads_; }
  int PresentCount() const { return present_count_; }
  bool DisplayOpen() const { return display_open_; }
  bool DisplayClosed() const { return display_closed_; }
  // The frame as last presented, palette included.
  const Framebuffer& LastPresented() const { return last_presented_; }
  std::size_t KeysNotYetDelivered() const { return keys_.size() - next_key_; }

 private:
  friend class HeadlessDisplay;
  ClockTime TimeAt(std::int64_t time_us) const;
  // Moves the scripted keys that have arrived by now into the buffer (none
  // without a display), and requests the scripted quit once its time came.
  void DeliverArrivals(KeyBuffer* keys);
  // Moves the clock on to the deadline or the next scripted arrival, the
  // earlier, and delivers what arrived. With neither, an untimed wait for a
  // key ends the script: a quit request, or HeadlessExit 99.
  void WaitForArrival(KeyBuffer* keys, std::int64_t deadline_ns);
  void RecordWait(std::int64_t deadline_ns);
  void RecordTone(std::uint16_t frequency_hz) { tones_.push_back({now_us_, frequency_hz}); }

  HeadlessOptions options_;
  std::vector<ScriptedKey> keys_;
  std::size_t next_key_ = 0;
  std::int64_t now_us_ = 0;
  std::ostringstream console_;
  std::ostringstream error_console_;
  std::vector<ToneEvent> tones_;
  std::vector<std::uint16_t> waits_;
  std::int64_t last_wait_deadline_ns_ = kNoDeadline;
  bool scripted_quit_delivered_ = false;
  InterruptHandling interrupt_handling_ = InterruptHandling::AsAtStart;
  int steady_reads_ = 0;
  std::vector<int> presents_at_steady_reads_;
  std::vector<Framebuffer> frames_at_steady_reads_;
  int present_count_ = 0;
  bool display_open_ = false;
  bool display_closed_ = false;
  Framebuffer last_presented_{};
};

// Installs a platform for the lifetime of the scope, with the services and
// the graphics library reset to their state at program start; puts back the
// platform that was installed before.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

// Puts the services' own state (key buffer, quit request, file failures,
// display) back to program start.
void ResetServicesForTest();

}  // namespace quibex
