// The headless platform: a scripted clock and key script, and records of
// everything the program sends out.
#include "platform/headless/headless_platform.h"

#include <algorithm>

#include "platform/graphics/graph.h"
#include "platform/services.h"

namespace quibex {

// The display of the headless platform: presenting copies the frame into the
// platform's record, tones are recorded, and keys come from the script as the
// scripted clock reaches them.
class HeadlessDisplay : public DisplayBackend {
 public:
  explicit HeadlessDisplay(HeadlessPlatform& platform) : platform_(platform) {}

  void Present(const Framebuffer& frame) override {
    platform_.last_presented_ = frame;
    ++platform_.present_count_;
  }
  void PollInput(KeyBuffer& keys) override { platform_.DeliverArrivals(&keys); }
  void WaitForInput(KeyBuffer& keys, std::int64_t deadline_ns) override {
    platform_.WaitForArrival(&keys, deadline_ns);
  }
  void ToneOn(std::uint16_t frequency_hz) override { platform_.RecordTone(frequency_hz); }
  void ToneOff() override { platform_.RecordTone(0); }
  void Close() override {
    platform_.display_open_ = false;
    platform_.display_closed_ = true;
  }
  void RestoreForRuntimeError() noexcept override { Close(); }

 private:
  HeadlessPlatform& platform_;
};

HeadlessPlatform::HeadlessPlatform(HeadlessOptions options)
    : options_(std::move(options)), keys_(options_.keys), now_us_(options_.start_time_us) {
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_us < b.at_us; });
}

HeadlessPlatform::~HeadlessPlatform() = default;

ClockTime HeadlessPlatform::TimeAt(std::int64_t time_us) const {
  return TimeOfDayFromMicroseconds(time_us);
}

ClockDate HeadlessPlatform::ReadDate() { return options_.date; }

ClockTime HeadlessPlatform::ReadTime() { return TimeAt(now_us_); }

ClockTime HeadlessPlatform::ReadSteadyTime() {
  ++steady_reads_;
  presents_at_steady_reads_.push_back(present_count_);
  if (options_.keep_frames_at_steady_reads) frames_at_steady_reads_.push_back(last_presented_);
  const ClockTime time = TimeAt(now_us_);
  now_us_ += options_.steady_advance_per_read_us;
  return time;
}

void HeadlessPlatform::WaitUntil(std::int64_t deadline_ns) { WaitForArrival(nullptr, deadline_ns); }

const char* HeadlessPlatform::Environment(const char* name) {
  if (std::string_view(name) == "87" && options_.fpu_variable)
    return options_.fpu_variable->c_str();
  const auto found = options_.environment.find(name);
  return found == options_.environment.end() ? nullptr : found->second.c_str();
}

DisplayOpenResult HeadlessPlatform::OpenDisplay() {
  if (!options_.display_available) return {nullptr, "no display (headless test)"};
  display_open_ = true;
  display_closed_ = false;
  return {std::make_unique<HeadlessDisplay>(*this), ""};
}

std::string HeadlessPlatform::DescribeDisplayChoice() {
  return options_.display_available ? "Here quibex would use the headless display of a test."
                                    : "Here quibex would open no display (headless test).";
}

void HeadlessPlatform::Exit(int code) { throw HeadlessExit{code}; }

void HeadlessPlatform::AddKey(std::int64_t at_us, KeyCode key) {
  const auto position =
      std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), at_us,
                       [](std::int64_t time, const ScriptedKey& k) { return time < k.at_us; });
  keys_.insert(position, ScriptedKey{at_us, key});
}

void HeadlessPlatform::DeliverArrivals(KeyBuffer* keys) {
  // A key that finds the buffer full is lost, as on a PC.
  while (keys != nullptr && next_key_ < keys_.size() && keys_[next_key_].at_us <= now_us_) {
    keys->Push(keys_[next_key_].key);
    ++next_key_;
  }
  if (!scripted_quit_delivered_ && options_.quit_request_at_us &&
      *options_.quit_request_at_us <= now_us_) {
    scripted_quit_delivered_ = true;
    RequestQuit();
  }
}

void HeadlessPlatform::WaitForArrival(KeyBuffer* keys, std::int64_t deadline_ns) {
  RecordWait(deadline_ns);
  std::int64_t until_us = deadline_ns == kNoDeadline ? INT64_MAX : deadline_ns / 1000;
  if (keys != nullptr && next_key_ < keys_.size()) {
    until_us = std::min(until_us, keys_[next_key_].at_us);
  }
  if (!scripted_quit_delivered_ && options_.quit_request_at_us) {
    until_us = std::min(until_us, *options_.quit_request_at_us);
  }
  if (until_us == INT64_MAX) {
    if (!options_.quit_when_script_ends) throw HeadlessExit{99};
    RequestQuit();
    return;
  }
  now_us_ = std::max(now_us_, until_us);
  DeliverArrivals(keys);
}

void HeadlessPlatform::RecordWait(std::int64_t deadline_ns) {
  if (deadline_ns == kNoDeadline || deadline_ns == last_wait_deadline_ns_) return;
  last_wait_deadline_ns_ = deadline_ns;
  const std::int64_t length_ms = (deadline_ns - MonotonicNanoseconds()) / 1000000;
  waits_.push_back(static_cast<std::uint16_t>(std::max<std::int64_t>(length_ms, 0)));
}

ScopedPlatform::ScopedPlatform(Platform& platform) : previous_(InstalledPlatform()) {
  ResetServicesForTest();
  ResetGraphicsForTest();
  InstallPlatform(&platform);
}

ScopedPlatform::~ScopedPlatform() {
  ResetServicesForTest();
  ResetGraphicsForTest();
  InstallPlatform(previous_);
}

}  // namespace quibex
