// Protects the caller's descriptors when --output names one of them
// (/dev/stdout, /dev/fd/N): its flags are shared with whoever holds it (the
// shell), so the write never makes it non-blocking, not even while a reader
// holds the write up, and the whole text still arrives in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "batch/atomic_output.h"
#include "platform/headless/headless_platform.h"

namespace quibex::batch {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
  ~Pipe() {
    for (const int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int Reader() const { return ends_[0]; }
  int Writer() const { return ends_[1]; }

  // Writes until the pipe is full, leaving the writer's flags as they were.
  std::size_t Fill() {
    const int flags = ::fcntl(Writer(), F_GETFL);
    ::fcntl(Writer(), F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    std::size_t filled = 0;
    for (ssize_t count; (count = ::write(Writer(), block.data(), block.size())) > 0;) {
      filled += static_cast<std::size_t>(count);
    }
    ::fcntl(Writer(), F_SETFL, flags);
    return filled;
  }

 private:
  int ends_[2] = {-1, -1};
};

TEST(OutputStreamTest, ADescriptorSharedWithTheCallerStaysBlockingWhileItsReaderHoldsUpTheWrite) {
  HeadlessPlatform platform{HeadlessOptions{}};
  ScopedPlatform scope(platform);
  Pipe pipe;
  const std::size_t filled = pipe.Fill();
  ASSERT_GT(filled, 0u);
  std::string error;
  std::optional<OutputFile> output =
      OutputFile::Prepare("/dev/fd/" + std::to_string(pipe.Writer()), error);
  ASSERT_TRUE(output) << error;

  std::string text;
  for (int line = 0; text.size() < 200000; ++line) text += "line " + std::to_string(line) + "\n";
  std::atomic<bool> done{false};
  bool committed = false;
  std::thread writer([&] {
    committed = output->Commit(text, error);
    done.store(true);
  });
  // The pipe is full, so the write is held up as long as nothing is read:
  // the flags are looked at all that while.
  bool seen_non_blocking = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    seen_non_blocking = seen_non_blocking || (::fcntl(pipe.Writer(), F_GETFL) & O_NONBLOCK) != 0;
  }
  std::string received;
  char buffer[65536];
  while (received.size() < filled + text.size()) {
    pollfd readable{pipe.Reader(), POLLIN, 0};
    if (::poll(&readable, 1, 100) == 0) {
      if (done.load()) break;  // the write gave up: the comparison shows where
      continue;
    }
    const ssize_t count = ::read(pipe.Reader(), buffer, sizeof buffer);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
    seen_non_blocking = seen_non_blocking || (::fcntl(pipe.Writer(), F_GETFL) & O_NONBLOCK) != 0;
  }
  writer.join();
  EXPECT_TRUE(committed) << error;
  EXPECT_FALSE(seen_non_blocking) << "the caller's pipe was made non-blocking during the write";
  EXPECT_EQ(received, std::string(filled, 'f') + text);
}

}  // namespace
}  // namespace quibex::batch
