// The tone: a square wave of the requested frequency for as long as ToneOn
// to ToneOff lasts, through SDL audio. The program's thread only schedules
// changes with their times; SDL's audio thread renders them, so neither
// side waits for the other beyond the moment the device lock is held. A
// tone keeps its length even though the audio thread renders whole blocks
// ahead of time: each change lands at its own time, counted in samples from
// the first change of the tone, and the tone starts one block late, so that
// a ToneOff arrives before the block it falls into is rendered.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quibex {

// The samples of the tone, apart from any device, so that its timing and its
// shape can be tested without sound.
class SquareWave {
 public:
  static constexpr std::int16_t kAmplitude = 6000;
  // Rise and fall of the amplitude at the start and end of a tone, against
  // the click of a sudden step.
  static constexpr double kRampSeconds = 0.001;

  // lead_samples: how late a tone starts after its first change is seen, at
  // least the audio thread's block, so that later changes are never due
  // before they have come.
  SquareWave(int sample_rate_hz, std::uint32_t lead_samples);

  // A change to the frequency (0: silence) at a time of the monotonic clock.
  // Changes come in time order. When more are pending than the queue holds,
  // the earliest pending is dropped: the last word is never lost.
  void Schedule(std::uint16_t frequency_hz, std::int64_t at_ns);
  // Renders the next samples, mono 16-bit.
  void Render(std::int16_t* samples, std::size_t count);

  int SampleRate() const { return sample_rate_hz_; }

 private:
  struct Change {
    std::uint16_t frequency_hz = 0;
    std::int64_t at_ns = 0;
  };
  static constexpr std::size_t kQueueCapacity = 64;

  // The sample at which a change is due on the current timeline.
  std::uint64_t DueSample(const Change& change) const;

  int sample_rate_hz_;
  std::uint32_t lead_samples_;
  std::uint32_t ramp_samples_;
  std::array<Change, kQueueCapacity> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_count_ = 0;
  // The timeline: the sample that the first change of a tone fell on, and
  // that change's time. Set while a tone sounds or changes are pending.
  bool anchored_ = false;
  std::uint64_t anchor_sample_ = 0;
  std::int64_t anchor_ns_ = 0;
  std::uint64_t next_sample_ = 0;
  std::uint16_t frequency_hz_ = 0;
  // The phase advance per sample of the frequency that sounds, kept through
  // the fall after a change to 0.
  std::uint32_t phase_step_ = 0;
  std::uint32_t phase_ = 0;
  std::uint32_t level_ = 0;  // 0 .. ramp_samples_
};

// The audio device playing a SquareWave. Opening fails quietly: no device
// means silence.
class SdlTone {
 public:
  // Initialises SDL audio and opens the default output device; nullptr when
  // there is none. SDL's audio thread starts here, with the masked x87
  // control word; the caller's word is back on return.
  static std::unique_ptr<SdlTone> Open();
  ~SdlTone();
  SdlTone(const SdlTone&) = delete;
  SdlTone& operator=(const SdlTone&) = delete;

  void Schedule(std::uint16_t frequency_hz, std::int64_t at_ns);

 private:
  SdlTone(SDL_AudioDeviceID device, int sample_rate_hz, std::uint32_t lead_samples);
  static void Fill(void* self, Uint8* stream, int length_bytes);

  SDL_AudioDeviceID device_;
  SquareWave wave_;
};

}  // namespace quibex
