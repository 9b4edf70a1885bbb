// Protects the tone: a square wave of the asked frequency that lasts exactly
// as long as ToneOn to ToneOff did, however the audio thread cuts its blocks
// and however late it renders them, rising and falling without a click; and
// SDL's audio thread, which must not run with the program's trapping x87
// control word.
#include "platform/sdl/sdl_tone.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process_support.h"
#include "platform/fpu.h"

namespace quibex {
namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1000000;
// 1 ms at 48000 Hz.
constexpr std::size_t kRamp = 48;

std::vector<std::int16_t> RenderInBlocks(SquareWave& wave, std::size_t total, std::size_t block) {
  std::vector<std::int16_t> samples(total);
  for (std::size_t at = 0; at < total; at += block) {
    wave.Render(samples.data() + at, std::min(block, total - at));
  }
  return samples;
}

struct Burst {
  std::size_t first = 0;
  std::size_t length = 0;
  int sign_changes = 0;
};

// The stretches of non-zero samples.
std::vector<Burst> Bursts(const std::vector<std::int16_t>& samples) {
  std::vector<Burst> bursts;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    Burst burst{i, 0, 0};
    for (; i < samples.size() && samples[i] != 0; ++i) {
      if (i > burst.first && (samples[i] > 0) != (samples[i - 1] > 0)) ++burst.sign_changes;
    }
    burst.length = i - burst.first;
    bursts.push_back(burst);
  }
  return bursts;
}

TEST(SquareWaveTest, ATimedToneKeepsItsLengthAndFrequencyInAnyBlocks) {
  for (std::size_t block : {1u, 37u, 512u, 2048u, 9000u}) {
    SquareWave wave(kRate, 0);
    // The program asks for 16 ms at 4096 Hz; the audio thread comes later.
    wave.Schedule(4096, 100 * kMs);
    wave.Schedule(0, 116 * kMs);
    const std::vector<Burst> bursts = Bursts(RenderInBlocks(wave, 4 * 2048, block));
    ASSERT_EQ(bursts.size(), 1u) << "block " << block;
    // 16 ms of tone, then the 1 ms fall, whose last step is silence.
    EXPECT_EQ(bursts[0].length, 768 + kRamp - 1) << "block " << block;
    // It starts at once, in the first block rendered after it was asked.
    EXPECT_EQ(bursts[0].first, 0u) << "block " << block;
    const double seconds = static_cast<double>(bursts[0].length) / kRate;
    EXPECT_NEAR(bursts[0].sign_changes / 2.0 / seconds, 4096, 4096 * 0.02) << "block " << block;
  }
}

TEST(SquareWaveTest, AToneOffThatComesAfterTheAudioThreadRenderedIsStillOnTime) {
  // As it happens: the audio thread renders a block between ToneOn and
  // ToneOff. The tone starts one lead late, so its end is not yet rendered.
  for (std::uint32_t block : {512u, 2048u}) {
    SquareWave wave(kRate, block);
    std::vector<std::int16_t> samples(6 * block);
    wave.Schedule(4096, 100 * kMs);
    wave.Render(samples.data(), block);
    wave.Schedule(0, 116 * kMs);
    wave.Render(samples.data() + block, 5 * block);
    const std::vector<Burst> bursts = Bursts(samples);
    ASSERT_EQ(bursts.size(), 1u) << "block " << block;
    EXPECT_EQ(bursts[0].first, block) << "block " << block;
    EXPECT_EQ(bursts[0].length, 768 + kRamp - 1) << "block " << block;
  }
}

TEST(SquareWaveTest, BlocksJoinWithoutAStepAndTheToneRisesAndFalls) {
  SquareWave whole(kRate, 0);
  SquareWave pieces(kRate, 0);
  for (SquareWave* wave : {&whole, &pieces}) {
    wave->Schedule(4096, 0);
    wave->Schedule(1000, 30 * kMs);
    wave->Schedule(0, 60 * kMs);
  }
  const std::vector<std::int16_t> expected = RenderInBlocks(whole, 4000, 4000);
  EXPECT_EQ(RenderInBlocks(pieces, 4000, 333), expected) << "blocks change nothing";
  // The first sample is a small step, the plateau the full amplitude, and
  // the last sample of the fall small again.
  EXPECT_LE(std::abs(expected[0]), SquareWave::kAmplitude / static_cast<int>(kRamp) + 1);
  EXPECT_EQ(std::abs(expected[kRamp + 1]), SquareWave::kAmplitude);
  const std::vector<Burst> bursts = Bursts(expected);
  ASSERT_EQ(bursts.size(), 1u) << "a change of frequency is no gap";
  const std::size_t last = bursts[0].first + bursts[0].length - 1;
  EXPECT_LE(std::abs(expected[last]), SquareWave::kAmplitude / static_cast<int>(kRamp) + 1);
}

TEST(SquareWaveTest, TwoTonesKeepTheSilenceBetweenThem) {
  SquareWave wave(kRate, 0);
  wave.Schedule(4096, 0);
  wave.Schedule(0, 16 * kMs);
  wave.Schedule(4096, 50 * kMs);
  wave.Schedule(0, 66 * kMs);
  const std::vector<Burst> bursts = Bursts(RenderInBlocks(wave, 6000, 512));
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_EQ(bursts[1].first - bursts[0].first, 2400u) << "50 ms apart";
  EXPECT_EQ(bursts[1].length, bursts[0].length);
}

TEST(SquareWaveTest, AFullQueueKeepsTheLastWord) {
  SquareWave wave(kRate, 0);
  // Far more changes than the queue holds, ending in silence.
  for (int i = 0; i < 500; ++i) wave.Schedule(i % 2 == 0 ? 4096 : 0, i * kMs);
  std::vector<std::int16_t> samples = RenderInBlocks(wave, 48000, 512);
  EXPECT_EQ(samples.back(), 0) << "the tone stopped";
  EXPECT_FALSE(Bursts(samples).empty());
}

// The settings of a control word, without the reserved bit 40h, which reads
// as set whatever was loaded.
unsigned Settings(int control_word) { return static_cast<unsigned>(control_word) & 0x1F3F; }

// The x87 control word of a thread other than the caller's, read from the
// context a signal interrupted it in (a signal handler itself starts with a
// fresh unit, so the saved context is the only witness).
volatile std::sig_atomic_t interrupted_control_word = -1;

void RecordInterruptedControlWord(int, siginfo_t*, void* context) {
  const auto* user = static_cast<const ucontext_t*>(context);
  interrupted_control_word = user->uc_mcontext.fpregs->cwd;
}

int ControlWordOfThread(pid_t thread) {
  struct sigaction record {};
  record.sa_sigaction = RecordInterruptedControlWord;
  record.sa_flags = SA_SIGINFO;
  sigemptyset(&record.sa_mask);
  ::sigaction(SIGUSR1, &record, nullptr);
  interrupted_control_word = -1;
  ::syscall(SYS_tgkill, ::getpid(), thread, SIGUSR1);
  for (int i = 0; i < 1000 && interrupted_control_word < 0; ++i) ::usleep(1000);
  return interrupted_control_word;
}

// The threads of this process whose name starts with the prefix.
std::vector<pid_t> ThreadsNamed(const std::string& prefix) {
  std::vector<pid_t> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) threads.push_back(std::stoi(entry.path().filename()));
  }
  return threads;
}

TEST(SdlToneTest, TheAudioThreadRunsWithTheMaskedControlWord) {
  const testing::ChildResult result = testing::RunInChild([] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    LoadFpuControlWord(kFpuControlRun);
    const std::unique_ptr<SdlTone> tone = SdlTone::Open();
    std::printf("opened %d\n", tone != nullptr);
    std::printf("caller %04X\n", Settings(ReadFpuControlWord()));
    // The thread names itself as it starts, which may be a moment later.
    std::vector<pid_t> audio_threads;
    for (int i = 0; i < 2000 && audio_threads.empty(); ++i) {
      audio_threads = ThreadsNamed("SDLAudio");
      if (audio_threads.empty()) ::usleep(1000);
    }
    for (pid_t thread : audio_threads) {
      std::printf("audio thread %04X\n", Settings(ControlWordOfThread(thread)));
    }
    LoadFpuControlWord(kFpuControlMasked);
  });
  EXPECT_EQ(result.standard_output,
            "opened 1\n"
            "caller 1332\n"
            "audio thread 033F\n");
}

TEST(SdlToneTest, WithoutTheMaskAThreadWouldInheritTheTrappingWord) {
  // The witness of the test above, shown to see an inherited word.
  const testing::ChildResult result = testing::RunInChild([] {
    LoadFpuControlWord(kFpuControlRun);
    std::atomic<pid_t> id{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
      id = static_cast<pid_t>(::syscall(SYS_gettid));
      while (!done) ::usleep(1000);
    });
    while (id == 0) ::usleep(1000);
    std::printf("thread %04X\n", Settings(ControlWordOfThread(id)));
    done = true;
    worker.join();
    LoadFpuControlWord(kFpuControlMasked);
  });
  EXPECT_EQ(result.standard_output, "thread 1332\n");
}

TEST(SdlToneTest, NoAudioDeviceMeansSilenceNotAFailureAndNoWords) {
  // An unknown driver opens nothing; ALSA on a machine without a sound card
  // (as CI's) fails too and would print eight lines of its own. Whichever
  // opens or not, standard error stays clean.
  struct Case {
    const char* driver;
    bool must_fail;
  };
  for (const Case& c : {Case{"no-such-driver", true}, Case{"alsa", false}}) {
    const testing::ChildResult result = testing::RunInChild([&] {
      ::setenv("SDL_AUDIODRIVER", c.driver, 1);
      std::printf("opened %d\n", SdlTone::Open() != nullptr);
    });
    if (c.must_fail) {
      EXPECT_EQ(result.standard_output, "opened 0\n") << c.driver;
    }
    EXPECT_EQ(result.standard_error, "") << c.driver;
  }
}

}  // namespace
}  // namespace quibex
