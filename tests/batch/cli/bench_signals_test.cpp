// Protects quibex-bench under a hangup: started with SIGHUP ignored (as nohup
// starts it) a run survives the hangup and writes its whole output; started
// normally, the hangup is a quit request that stops the run with nothing
// written. The real program, in a child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "platform/child_process_support.h"

namespace quibex::batch {
namespace {

TEST(BenchSignalsTest, AHangupIgnoredAtStartStaysIgnored) {
  struct Case {
    const char* what;
    std::vector<int> ignored;
    bool completes;
  };
  const Case cases[] = {
      {"under nohup", {SIGHUP}, true},
      {"started normally", {}, false},
  };
  for (const Case& c : cases) {
    // Long enough that the hangups land during the measurement.
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY, {"--run", "cpu", "--min-time", "2", "--format", "json"}, {"87"},
        c.ignored);
    // The interrupt's handler comes last, after the hangup's (or its staying
    // ignored); the sleeps then put the hangups into the measurement.
    EXPECT_TRUE(child.WaitUntilCatching(SIGINT)) << c.what << ": no handler installed";
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      child.Signal(SIGHUP);
    }
    const testing::ChildResult result = child.Finish();
    ASSERT_TRUE(result.exited) << c.what << ": ended by signal " << result.signal_number;
    if (c.completes) {
      EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.standard_error;
      const nlohmann::json parsed = nlohmann::json::parse(result.standard_output, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << c.what;
      EXPECT_TRUE(parsed.contains("score")) << c.what;
    } else {
      EXPECT_EQ(result.exit_code, 2) << c.what;
      EXPECT_EQ(result.standard_output, "") << c.what;
      EXPECT_NE(result.standard_error.find("stopped by a request to quit"), std::string::npos)
          << c.what << ": " << result.standard_error;
    }
  }
}

}  // namespace
}  // namespace quibex::batch
