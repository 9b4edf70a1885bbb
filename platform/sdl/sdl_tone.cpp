#include "platform/sdl/sdl_tone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/fpu.h"

namespace quibex {

SquareWave::SquareWave(int sample_rate_hz, std::uint32_t lead_samples)
    : sample_rate_hz_(std::max(sample_rate_hz, 1)),
      lead_samples_(lead_samples),
      ramp_samples_(static_cast<std::uint32_t>(
          std::max(1.0, std::round(kRampSeconds * static_cast<double>(sample_rate_hz_))))) {}

void SquareWave::Schedule(std::uint16_t frequency_hz, std::int64_t at_ns) {
  if (queue_count_ == kQueueCapacity) {
    queue_head_ = (queue_head_ + 1) % kQueueCapacity;
    --queue_count_;
  }
  queue_[(queue_head_ + queue_count_) % kQueueCapacity] = {frequency_hz, at_ns};
  ++queue_count_;
}

std::uint64_t SquareWave::DueSample(const Change& change) const {
  if (change.at_ns <= anchor_ns_) return anchor_sample_;
  const auto elapsed_ns = static_cast<std::uint64_t>(change.at_ns - anchor_ns_);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const std::uint64_t rate = static_cast<std::uint64_t>(sample_rate_hz_);
  const std::uint64_t samples = elapsed_ns / 1000000000u * rate +
                                (elapsed_ns % 1000000000u * rate + 500000000u) / 1000000000u;
  return anchor_sample_ + samples;
}

void SquareWave::Render(std::int16_t* samples, std::size_t count) {
  // Silence with nothing pending, as almost always: the audio thread renders
  // a block every few milliseconds while the program sits idle.
  if (queue_count_ == 0 && level_ == 0 && frequency_hz_ == 0) {
    anchored_ = false;
    std::fill(samples, samples + count, std::int16_t{0});
    next_sample_ += count;
    return;
  }
  for (std::size_t i = 0; i < count; ++i, ++next_sample_) {
    while (queue_count_ > 0) {
      const Change& change = queue_[queue_head_];
      if (!anchored_) {
        // A tone from silence: its first change sets the timeline, one lead
        // from now.
        anchored_ = true;
        anchor_sample_ = next_sample_ + lead_samples_;
        anchor_ns_ = change.at_ns;
      }
      if (DueSample(change) > next_sample_) break;
      if (change.frequency_hz != 0 && level_ == 0) phase_ = 0;
      frequency_hz_ = change.frequency_hz;
      if (frequency_hz_ != 0) {
        // One period is 2^32 of phase.
        phase_step_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(frequency_hz_) << 32) /
                                                 static_cast<std::uint64_t>(sample_rate_hz_));
      }
      queue_head_ = (queue_head_ + 1) % kQueueCapacity;
      --queue_count_;
    }
    if (frequency_hz_ != 0) {
      level_ = std::min(level_ + 1, ramp_samples_);
    } else if (level_ > 0) {
      --level_;
    }
    if (level_ == 0) {
      samples[i] = 0;
      if (frequency_hz_ == 0 && queue_count_ == 0) anchored_ = false;
      continue;
    }
    const std::int32_t amplitude = static_cast<std::int32_t>(kAmplitude) *
                                   static_cast<std::int32_t>(level_) /
                                   static_cast<std::int32_t>(ramp_samples_);
    samples[i] = static_cast<std::int16_t>(phase_ < 0x80000000u ? amplitude : -amplitude);
    phase_ += phase_step_;
  }
}

namespace {

// Sound libraries tell a missing device on standard error (ALSA in eight
// lines, on every machine without a sound card). No sound is no error here:
// their words are held back while the device opens.
class QuietStandardError {
 public:
  QuietStandardError()
      : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)),
        null_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (saved_ >= 0 && null_ >= 0) ::dup2(null_, STDERR_FILENO);
  }
  ~QuietStandardError() {
    if (saved_ >= 0 && null_ >= 0) ::dup2(saved_, STDERR_FILENO);
    if (saved_ >= 0) ::close(saved_);
    if (null_ >= 0) ::close(null_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
  int null_;
};

}  // namespace

std::unique_ptr<SdlTone> SdlTone::Open() {
  // The audio thread, and any a sound server's library starts, copy this
  // thread's control word: they get the masked one, not the trapping one.
  const FpuControlScope masked(kFpuControlMasked);
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec wanted{};
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  // About 43 ms a block: the delay before a tone starts, and the rhythm at
  // which the audio thread wakes while the program sits idle.
  wanted.samples = 2048;
  wanted.callback = Fill;
  // The object's address is known only once it exists; the callback does
  // not run before the device is unpaused.
  std::unique_ptr<SdlTone> tone(new SdlTone(0, wanted.freq, wanted.samples));
  wanted.userdata = tone.get();
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  // The destructor closes the audio subsystem again.
  if (device == 0) return nullptr;
  tone->device_ = device;
  // A quarter block more than the block, for the audio thread's own jitter.
  tone->wave_ = SquareWave(obtained.freq, obtained.samples + obtained.samples / 4u);
  SDL_PauseAudioDevice(device, 0);
  return tone;
}

SdlTone::SdlTone(SDL_AudioDeviceID device, int sample_rate_hz, std::uint32_t lead_samples)
    : device_(device), wave_(sample_rate_hz, lead_samples) {}

SdlTone::~SdlTone() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The device lock is held only while the callback renders one block, which
// takes microseconds.
void SdlTone::Schedule(std::uint16_t frequency_hz, std::int64_t at_ns) {
  SDL_LockAudioDevice(device_);
  wave_.Schedule(frequency_hz, at_ns);
  SDL_UnlockAudioDevice(device_);
}

void SdlTone::Fill(void* self, Uint8* stream, int length_bytes) {
  auto* tone = static_cast<SdlTone*>(self);
  tone->wave_.Render(reinterpret_cast<std::int16_t*>(stream),
                     static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t));
}

}  // namespace quibex
