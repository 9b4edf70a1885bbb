// Protects the child-process fixture itself: what a child reports as its
// output is what the child wrote, never text the test binary had buffered
// before the fork; a program starts with every signal at its default and
// unblocked, whatever the test binary has, but those it is asked to ignore;
// and a signal waits for the program's handler.
#include "platform/child_process_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace quibex {
namespace {

TEST(ChildProcessTest, AChildReportsOnlyWhatItWrote) {
  // No line end: the text stays in the buffer even when stdout is a terminal.
  std::fputs("(held in the parent's buffer) ", stdout);
  std::cout << "(and in the stream's) ";
  const testing::ChildResult result = testing::RunInChild([] { std::fputs("child", stdout); });
  std::fputs("\n", stdout);
  std::fflush(stdout);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.standard_output, "child");
}

TEST(ChildProcessTest, AProgramStartsWithTheSignalsAtTheirDefaults) {
  // The test binary as a job runner may start it: SIGPIPE ignored, the quit
  // signals blocked.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_pipe {};
  ::sigaction(SIGPIPE, &ignore, &saved_pipe);
  sigset_t quit, saved_mask;
  sigemptyset(&quit);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quit, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &quit, &saved_mask);
  const testing::ChildResult result =
      testing::ChildProcess::StartProgram(
          testing::FindOnPath("grep"), {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}, {SIGHUP})
          .Finish();
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGPIPE, &saved_pipe, nullptr);
  EXPECT_EQ(result.standard_output,
            "SigBlk:\t0000000000000000\n"
            "SigIgn:\t0000000000000001\n")
      << "only SIGHUP, asked for, is ignored";
}

TEST(ChildProcessTest, ASignalWaitsForTheProgramsHandler) {
  // The shell is slow to set its trap next to the signal sent at once.
  testing::ChildProcess child = testing::ChildProcess::StartProgram(
      "/bin/sh", {"-c", "sleep 0.2; trap 'exit 3' TERM; while :; do sleep 0.05; done"}, {});
  EXPECT_TRUE(child.SignalOnceCaught(SIGTERM));
  const testing::ChildResult result = child.Finish();
  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal_number;
  EXPECT_EQ(result.exit_code, 3);
}

}  // namespace
}  // namespace quibex
