// The platform's clock for the engine, and the tests of a run.
#include "batch/measure/runner.h"

#include "platform/platform.h"

namespace quibex::batch {

std::int64_t PlatformClock::NowNanoseconds() { return CurrentPlatform().MonotonicNanoseconds(); }

ClockReading PlatformClock::Read() {
  Platform& platform = CurrentPlatform();
  const std::int64_t wall_ns = platform.MonotonicNanoseconds();
  return {wall_ns, platform.ThreadCpuNanoseconds().value_or(wall_ns)};
}

std::vector<TestKind> TestsOfRun(RunMode run) {
  std::vector<TestKind> tests;
  for (const TestEntry& entry : kTestCatalogue) {
    if (TestInRun(entry.kind, run)) tests.push_back(entry.kind);
  }
  return tests;
}

}  // namespace quibex::batch
