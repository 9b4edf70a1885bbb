// Protects the worker pool: each worker runs on the processor it was given,
// pinned by the system (the one test of the suite that pins on the real
// machine, and so the one that needs two processors); a stop asked for
// before a job runs none of it, and a stop's wake descriptor wakes the
// calling thread to ask while the workers are busy.
#include "batch/measure/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "batch/measure/topology.h"

namespace quibex::batch {
namespace {

TEST(WorkerPoolTest, EachWorkerRunsOnTheProcessorItWasPinnedTo) {
  std::string error;
  const std::vector<int> allowed = AllowedProcessors(error).value_or(std::vector<int>{});
  if (allowed.size() < 2) GTEST_SKIP() << "pinning two workers apart needs two processors";
  const std::vector<int> cpus = {allowed.back(), allowed.front()};
  WorkerPool pool(cpus, PinCallingThread);
  ASSERT_EQ(pool.Error(), "");
  std::vector<int> ran_on(cpus.size(), -1);
  const StopSource never;
  ASSERT_TRUE(pool.Run(
      cpus.size(), [&](std::size_t w) { ran_on[w] = ::sched_getcpu(); }, never));
  EXPECT_EQ(ran_on, cpus);
}

TEST(WorkerPoolTest, AStopAskedForBeforeTheJobRunsNoneOfIt) {
  const std::vector<int> cpus = {kAnyProcessor, kAnyProcessor};
  WorkerPool pool(cpus, PinCallingThread);
  std::atomic<int> ran{0};
  int asks = 0;
  const StopSource stop([&asks] { return ++asks > 1; }, -1);
  EXPECT_TRUE(pool.Run(
      2, [&](std::size_t) { ++ran; }, stop));
  EXPECT_EQ(ran.load(), 2);
  EXPECT_FALSE(pool.Run(
      2, [&](std::size_t) { ++ran; }, stop));
  EXPECT_FALSE(pool.Run(
      2, [&](std::size_t) { ++ran; }, stop));
  EXPECT_EQ(ran.load(), 2);
  // A yes stays yes: the question is not asked again.
  EXPECT_EQ(asks, 2);
}

// The job holds its worker until the calling thread has asked: only the
// wake descriptor can have made it ask, since nothing else wakes it.
TEST(WorkerPoolTest, TheWakeDescriptorHasTheCallingThreadAskWhileTheWorkersRun) {
  const std::vector<int> cpus = {kAnyProcessor};
  WorkerPool pool(cpus, PinCallingThread);
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  std::atomic<bool> wanted{false};
  std::atomic<int> asks{0};
  const StopSource stop(
      [&] {
        ++asks;
        return wanted.load();
      },
      wake);
  bool answered_while_held = false;
  ASSERT_TRUE(pool.Run(
      1,
      [&](std::size_t) {
        wanted = true;
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        // Far longer than a wake takes; only a calling thread that slept
        // through the wake leaves it to pass.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.AlreadyAsked() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
        answered_while_held = stop.AlreadyAsked();
      },
      stop));
  ::close(wake);
  EXPECT_TRUE(answered_while_held);
  EXPECT_EQ(asks.load(), 2);
}

}  // namespace
}  // namespace quibex::batch
