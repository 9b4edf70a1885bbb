// Protects the standard descriptors a program is started without: each is
// occupied so that every use of it fails as on a closed descriptor, and the
// next descriptor opened takes a number above them.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/child_process_support.h"

namespace quibex {
namespace {

TEST(StandardDescriptorsTest, AClosedOneFailsAsClosedAndKeepsItsNumber) {
  // Standard error stays open to tell what happened.
  const testing::ChildResult child = testing::RunInChild([] {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    OccupyClosedStandardDescriptors();
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    char byte = 'x';
    errno = 0;
    const bool read_fails = ::read(STDIN_FILENO, &byte, 1) < 0 && errno == EBADF;
    errno = 0;
    const bool write_fails = ::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EBADF;
    std::fprintf(stderr, "%s %s %s", wake > STDERR_FILENO ? "above" : "taken",
                 read_fails ? "unreadable" : "readable", write_fails ? "unwritable" : "writable");
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.standard_error, "above unreadable unwritable");
  EXPECT_EQ(child.standard_output, "");
}

TEST(StandardDescriptorsTest, OpenOnesAreLeftAsTheyAre) {
  const testing::ChildResult child = testing::RunInChild([] {
    OccupyClosedStandardDescriptors();
    std::printf("still here\n");
  });
  EXPECT_EQ(child.standard_output, "still here\n");
}

}  // namespace
}  // namespace quibex
