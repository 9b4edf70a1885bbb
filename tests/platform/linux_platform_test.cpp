// Protects the Linux platform's quit requests, each in a child process: a
// signal wakes a blocked wait at once, SIGTERM and SIGHUP request a quit,
// SIGINT does while a window back end asks for it, and a signal that was
// ignored when the program started stays ignored.
#include "platform/linux_platform.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/child_process_support.h"
#include "platform/services.h"

namespace quibex {
namespace {

// A wait of 3 s must end on SIGTERM, not at its deadline. The bound is a
// third of the wait, generous for a loaded machine; the figure is recorded.
// The signal, not the deadline, ends the wait: a minute's wait that ends
// within half of it was ended by the signal, however slow the machine.
TEST(LinuxPlatformTest, SigtermEndsAMinuteLongWaitAtOnce) {
  constexpr std::uint16_t kWaitMs = 60000;
  testing::ChildProcess child = testing::ChildProcess::Start([] {
    LinuxPlatform platform;
    InstallPlatform(&platform);
    std::printf("waiting\n");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    WaitMilliseconds(kWaitMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    std::printf("%lld %d\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()),
                QuitRequested() ? 1 : 0);
  });
  ASSERT_TRUE(child.WaitForOutput("waiting\n"));
  // Most likely in the wait by then; a signal that comes before it is a
  // quit request the wait sees at its start, which ends it at once too.
  constexpr int kSignalAfterMs = 100;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSignalAfterMs));
  child.Signal(SIGTERM);
  const testing::ChildResult result = child.Finish();
  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal_number;
  long long waited_ms = -1;
  int quit = -1;
  ASSERT_EQ(std::sscanf(result.standard_output.c_str(), "waiting\n%lld %d", &waited_ms, &quit), 2)
      << result.standard_output;
  EXPECT_EQ(quit, 1);
  EXPECT_LT(waited_ms, kWaitMs / 2) << "the wait ran on to its deadline after the quit request";
  RecordProperty("signal_after_ms", kSignalAfterMs);
  RecordProperty("waited_ms", static_cast<int>(waited_ms));
}

enum class Handling { Unchanged, QuitRequest, QuitRequestThenAsAtStart };

TEST(LinuxPlatformTest, QuitSignalsAndThoseIgnoredAtStart) {
  struct Case {
    const char* what;
    int ignored_at_start;  // 0: none
    Handling interrupt;
    int signal_number;
    bool quits;
    int ends_by_signal;  // 0: the child goes on to its end
  };
  const Case cases[] = {
      {"SIGTERM", 0, Handling::Unchanged, SIGTERM, true, 0},
      {"SIGHUP", 0, Handling::Unchanged, SIGHUP, true, 0},
      {"SIGHUP under nohup", SIGHUP, Handling::Unchanged, SIGHUP, false, 0},
      {"SIGTERM ignored at start", SIGTERM, Handling::Unchanged, SIGTERM, false, 0},
      {"SIGINT with no window ends the program", 0, Handling::Unchanged, SIGINT, false, SIGINT},
      {"SIGINT while a window asks", 0, Handling::QuitRequest, SIGINT, true, 0},
      {"SIGINT ignored at start, a window asks", SIGINT, Handling::QuitRequest, SIGINT, false, 0},
      {"SIGINT after the window closed", 0, Handling::QuitRequestThenAsAtStart, SIGINT, false,
       SIGINT},
  };
  for (const Case& c : cases) {
    const testing::ChildResult result = testing::RunInChild([&c] {
      if (c.ignored_at_start != 0) ::signal(c.ignored_at_start, SIG_IGN);
      LinuxPlatform platform;
      InstallPlatform(&platform);
      if (c.interrupt != Handling::Unchanged) {
        platform.SetInterruptHandling(InterruptHandling::QuitRequest);
      }
      if (c.interrupt == Handling::QuitRequestThenAsAtStart) {
        platform.SetInterruptHandling(InterruptHandling::AsAtStart);
      }
      ::raise(c.signal_number);
      pollfd wake{platform.WakeDescriptor(), POLLIN, 0};
      const bool woken = ::poll(&wake, 1, 0) == 1;
      std::printf("quit %d wake %d", QuitRequested() ? 1 : 0, woken ? 1 : 0);
    });
    if (c.ends_by_signal != 0) {
      EXPECT_FALSE(result.exited) << c.what;
      EXPECT_EQ(result.signal_number, c.ends_by_signal) << c.what;
      continue;
    }
    ASSERT_TRUE(result.exited) << c.what << ": ended by signal " << result.signal_number;
    EXPECT_EQ(result.standard_output, c.quits ? "quit 1 wake 1" : "quit 0 wake 0") << c.what;
  }
}

}  // namespace
}  // namespace quibex
