// Protects the child-process fixture itself: what a child reports as its
// output is what the child wrote, never text the test binary had buffered
// before the fork.
#include "platform/child_process_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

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

}  // namespace
}  // namespace quibex
