// Protects the one writer of the results files and of quibex-bench's
// outputs: the step that failed is told with its error, a failure or a
// discard leaves the target as it was and no temporary file, a moved file
// still commits (its old owner must not remove the temporary), no name
// stands beside the target while it is written, and without /proc a named
// temporary serves. A replacement keeps the permissions of the file it
// replaces, and its owner and group where it may. For a descriptor shared
// with the caller it keeps the caller's flags; after a quit request a write
// goes on while its reader takes it and ends when the reader stops; a reader
// gone from the caller's descriptor is told apart; and two names are told to
// be one file as a write would find them.
#include "platform/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process_support.h"
#include "platform/headless/headless_platform.h"
#include "platform/scratch_directory_support.h"
#include "platform/services.h"

namespace quibex {
namespace {

namespace fs = std::filesystem;

bool WriteWhole(OutputFile& file, const std::string& path, std::string_view text) {
  return file.Prepare(path, TargetRule::Replace) && file.CommitText(text);
}

TEST(OutputFileTest, EachFailedStepIsToldAndLeavesTheTargetAlone) {
  testing::ScratchDirectory directory("output");
  const std::string folder = directory.path().string();
  fs::create_directory(directory.path() / "a-directory");
  struct Case {
    const char* what;
    std::string target;
    OutputStep step;
    int error_number;  // 0: any
  };
  const Case cases[] = {
      {"a missing directory", folder + "/missing/out", OutputStep::Create, ENOENT},
      {"a path longer than any the system takes", folder + "/" + std::string(5000, 'x'),
       OutputStep::Create, ENAMETOOLONG},
      {"a directory of the target's name", folder + "/a-directory", OutputStep::Replace, 0},
  };
  for (const Case& c : cases) {
    OutputFile file;
    EXPECT_FALSE(WriteWhole(file, c.target, "bytes")) << c.what;
    EXPECT_EQ(file.Failure().step, c.step) << c.what;
    if (c.error_number != 0) {
      EXPECT_EQ(file.Failure().error_number, c.error_number) << c.what;
    } else {
      EXPECT_NE(file.Failure().error_number, 0) << c.what;
    }
    EXPECT_FALSE(file.IsOpen()) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(directory.path() / "a-directory"));
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"a-directory"}) << "no temporary left";
}

TEST(OutputFileTest, ADiscardKeepsTheEarlierFileAndAMovedFileCommits) {
  testing::ScratchDirectory directory("output");
  const std::string target = (directory.path() / "out").string();
  std::ofstream(target) << "earlier";
  {
    OutputFile file;
    ASSERT_TRUE(file.Prepare(target, TargetRule::Replace) && file.Create());
    ASSERT_TRUE(file.Write("never seen"));
    // While it is written, nothing stands beside the target, so a kill
    // leaves nothing behind.
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out"});
  }  // discarded unfinished
  EXPECT_EQ(directory.Read("out"), "earlier");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out"});

  OutputFile first;
  ASSERT_TRUE(first.Prepare(target, TargetRule::Replace) && first.Create());
  OutputFile moved(std::move(first));
  first = OutputFile();
  ASSERT_TRUE(moved.Write("new"));
  ASSERT_TRUE(moved.Commit());
  EXPECT_EQ(directory.Read("out"), "new");
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out"});
}

// Without /proc an unnamed file cannot be linked into place: a named
// temporary beside the target takes its place, and is gone after the rename
// or a discard. The child hides /proc in a mount namespace of its own.
TEST(OutputFileTest, WithoutProcANamedTemporaryServes) {
  testing::ScratchDirectory directory("output");
  const std::string target = (directory.path() / "out.txt").string();
  const testing::ChildResult child = testing::RunInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      std::printf("skip: %s\n", std::strerror(errno));
      return;
    }
    for (const bool commit : {false, true}) {
      OutputFile file;
      if (!file.Prepare(target, TargetRule::Replace) || !file.Create() || !file.Write("text")) {
        std::printf("failed at %d: %s\n", static_cast<int>(file.Failure().step),
                    std::strerror(file.Failure().error_number));
        return;
      }
      std::printf("%s:", commit ? "committed" : "discarded");
      for (const std::string& name : directory.Entries()) {
        std::printf(" %s",
                    name.starts_with(".quibex-") && name.size() == 14 ? "temporary" : name.c_str());
      }
      if (commit && !file.Commit()) std::printf(" commit failed");
      file.Discard();
      std::printf(" then");
      for (const std::string& name : directory.Entries()) std::printf(" %s", name.c_str());
      std::printf("\n");
    }
    // A replaced file's permissions hold for the named temporary from the
    // start, since it stands under a name while it is written.
    const std::string kept = (directory.path() / "kept.txt").string();
    std::ofstream(kept) << "earlier";
    ::chmod(kept.c_str(), 0600);
    OutputFile file;
    if (file.Prepare(kept, TargetRule::Replace) && file.Create()) {
      for (const std::string& name : directory.Entries()) {
        struct stat status {};
        if (name.starts_with(".quibex-") &&
            ::stat((directory.path() / name).c_str(), &status) == 0) {
          std::printf("kept: temporary %o", status.st_mode & 0777);
        }
      }
      struct stat status {};
      if (file.Write("text") && file.Commit() && ::stat(kept.c_str(), &status) == 0) {
        std::printf(" then %o\n", status.st_mode & 0777);
      }
    }
    ::unlink(kept.c_str());
  });
  if (child.standard_output.starts_with("skip: ")) GTEST_SKIP() << child.standard_output;
  EXPECT_EQ(child.standard_output,
            "discarded: temporary then\n"
            "committed: temporary then out.txt\n"
            "kept: temporary 600 then 600\n");
  EXPECT_EQ(directory.Read("out.txt"), "text");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "as readable as a file the user creates";
}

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

// When --output names one of the caller's descriptors (/dev/stdout,
// /dev/fd/N), its flags are shared with whoever holds it (the shell), so the
// write never makes it non-blocking, not even while a reader holds the write
// up, and the whole text still arrives in order.
TEST(OutputFileTest, ADescriptorSharedWithTheCallerStaysBlockingWhileItsReaderHoldsUpTheWrite) {
  HeadlessPlatform platform{HeadlessOptions{}};
  ScopedPlatform scope(platform);
  Pipe pipe;
  const std::size_t filled = pipe.Fill();
  ASSERT_GT(filled, 0u);
  OutputFile output;
  ASSERT_TRUE(output.Prepare("/dev/fd/" + std::to_string(pipe.Writer()), TargetRule::ByKind))
      << static_cast<int>(output.Failure().step);

  std::string text;
  for (int line = 0; text.size() < 200000; ++line) text += "line " + std::to_string(line) + "\n";
  std::atomic<bool> done{false};
  bool committed = false;
  std::thread writer([&] {
    committed = output.CommitText(text);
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
  EXPECT_TRUE(committed) << std::strerror(output.Failure().error_number);
  EXPECT_FALSE(seen_non_blocking) << "the caller's pipe was made non-blocking during the write";
  EXPECT_EQ(received, std::string(filled, 'f') + text);
}

// After a quit request a write into a FIFO goes on while its reader takes
// bytes, so that a slow reader still gets the whole text; a reader that
// takes nothing for a while has stopped reading, and the write ends rather
// than hold the program up.
TEST(OutputFileTest, AfterAQuitRequestAWriteGoesOnWhileItsReaderTakesIt) {
  enum class Reader { NeverReads, ReadsSlowly };
  for (const Reader reading : {Reader::NeverReads, Reader::ReadsSlowly}) {
    const char* what =
        reading == Reader::NeverReads ? "a reader that never reads" : "a slow reader";
    testing::ScratchDirectory directory("output");
    const std::string fifo = (directory.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO fills after its first 64 KiB.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The program's pause for the reader that never reads; for the slow
    // one a minute, which only a reader that stopped reading exceeds, so
    // that a machine that takes the reader's processor away for a while
    // cannot end the write.
    OutputFile output(reading == Reader::NeverReads ? OutputFile::kReaderPauseAfterQuitMs : 60000);
    ASSERT_TRUE(output.Prepare(fifo, TargetRule::ByKind));
    HeadlessPlatform platform{HeadlessOptions{}};
    ScopedPlatform scope(platform);
    RequestQuit();
    std::string text;
    for (int line = 0; text.size() < 300000; ++line) text += "line " + std::to_string(line) + "\n";
    std::string received;
    std::atomic<bool> done{false};
    std::thread slow_reader([&] {
      if (reading == Reader::NeverReads) return;
      // 8 KiB every 20 ms, until the writer closes its end.
      char buffer[8192];
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (std::chrono::steady_clock::now() < until) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got == 0 && done.load()) break;
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool committed = output.CommitText(text);
    done.store(true);
    slow_reader.join();
    if (reading == Reader::NeverReads) {
      EXPECT_FALSE(committed) << what;
      EXPECT_EQ(output.Failure().step, OutputStep::Stopped) << what;
    } else {
      EXPECT_TRUE(committed) << what << ": " << static_cast<int>(output.Failure().step);
      EXPECT_EQ(received, text) << what;
    }
    ::close(reader);
  }
}

// A reader that went away from a descriptor of the caller's (quibex-bench |
// head -1) is told apart, for the caller to end as SIGPIPE ends a program;
// from a FIFO the writer opened itself it is a failed write. Neither sends
// SIGPIPE to the process.
TEST(OutputFileTest, AReaderThatWentAwayIsToldApartForTheCallersDescriptor) {
  testing::ScratchDirectory directory("output");
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  OutputFile callers;
  ASSERT_TRUE(callers.Prepare("/dev/fd/" + std::to_string(ends[1]), TargetRule::ByKind));
  EXPECT_FALSE(callers.CommitText("text"));
  EXPECT_EQ(callers.Failure().step, OutputStep::ReaderGone);
  EXPECT_EQ(callers.Failure().error_number, EPIPE);
  ::close(ends[1]);

  const std::string fifo = (directory.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputFile own;
  ASSERT_TRUE(own.Prepare(fifo, TargetRule::ByKind));
  ::close(reader);
  EXPECT_FALSE(own.CommitText("text"));
  EXPECT_EQ(own.Failure().step, OutputStep::Write);
  EXPECT_EQ(own.Failure().error_number, EPIPE);
}

// A replacement keeps what its owner set up for the file it replaces: its
// permissions, and its owner and group where the process may give them
// (both as root, else a group the user is a member of). A new name, or a
// link, which is replaced and not followed, gets a new file's permissions.
// Each case writes in a child, as root or as the user nobody, who is also a
// member of the group users.
TEST(OutputFileTest, AReplacementKeepsThePermissionsAndWhereItMayTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  constexpr unsigned kRoot = 0;
  constexpr unsigned kNobody = 65534;
  constexpr gid_t kUsers = 100;
  enum class Writer { Root, Nobody };
  enum class Earlier { None, File, Link };
  struct Case {
    const char* what;
    Writer writer;
    Earlier earlier;
    mode_t mode;  // of the earlier file, or of the file the link leads to
    unsigned owner;
    unsigned group;
    mode_t expected_mode;
    unsigned expected_owner;
    unsigned expected_group;
  };
  // clang-format off
  const Case cases[] = {
      {"a private file",                       Writer::Root,   Earlier::File, 0600, kRoot,   kRoot,   0600, kRoot,   kRoot},
      {"an executable",                        Writer::Root,   Earlier::File, 0750, kRoot,   kRoot,   0750, kRoot,   kRoot},
      {"another user's file, as root",         Writer::Root,   Earlier::File, 0600, kNobody, kNobody, 0600, kNobody, kNobody},
      {"a file of a group the user is in",     Writer::Nobody, Earlier::File, 0660, kNobody, kUsers,  0660, kNobody, kUsers},
      {"root's file, as an ordinary user",     Writer::Nobody, Earlier::File, 0640, kRoot,   kRoot,   0640, kNobody, kNobody},
      {"a new name",                           Writer::Root,   Earlier::None, 0,    0,       0,       0644, kRoot,   kRoot},
      {"a new name, as an ordinary user",      Writer::Nobody, Earlier::None, 0,    0,       0,       0644, kNobody, kNobody},
      {"a link to another user's private file", Writer::Root,  Earlier::Link, 0600, kNobody, kNobody, 0644, kRoot,   kRoot},
  };
  // clang-format on
  for (const TargetRule rule : {TargetRule::Replace, TargetRule::ByKind}) {
    for (const Case& c : cases) {
      testing::ScratchDirectory directory("output");
      ASSERT_EQ(::chmod(directory.path().c_str(), 0777), 0);
      const std::string target = (directory.path() / "out.txt").string();
      const std::string linked = (directory.path() / "linked.txt").string();
      const std::string earlier = c.earlier == Earlier::Link ? linked : target;
      if (c.earlier != Earlier::None) {
        std::ofstream(earlier) << "earlier";
        ASSERT_EQ(::chown(earlier.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(earlier.c_str(), c.mode), 0);
      }
      if (c.earlier == Earlier::Link) {
        ASSERT_EQ(::symlink(linked.c_str(), target.c_str()), 0);
      }
      const testing::ChildResult child = testing::RunInChild([&] {
        ::umask(022);
        if (c.writer == Writer::Nobody) {
          const gid_t groups[] = {kUsers};
          if (::setgroups(1, groups) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::printf("cannot become nobody: %s\n", std::strerror(errno));
            return;
          }
        }
        OutputFile file;
        if (!file.Prepare(target, rule) || !file.CommitText("new")) {
          std::printf("failed at step %d: %s\n", static_cast<int>(file.Failure().step),
                      std::strerror(file.Failure().error_number));
        }
      });
      const char* rule_name = rule == TargetRule::Replace ? "replace" : "by kind";
      EXPECT_EQ(child.standard_output, "") << c.what << ", " << rule_name;
      struct stat status {};
      ASSERT_EQ(::lstat(target.c_str(), &status), 0) << c.what;
      EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what << ", " << rule_name;
      EXPECT_EQ(status.st_mode & 07777, c.expected_mode) << c.what << ", " << rule_name;
      EXPECT_EQ(status.st_uid, c.expected_owner) << c.what << ", " << rule_name;
      EXPECT_EQ(status.st_gid, c.expected_group) << c.what << ", " << rule_name;
      EXPECT_EQ(directory.Read("out.txt"), "new") << c.what << ", " << rule_name;
      if (c.earlier == Earlier::Link) {
        EXPECT_EQ(directory.Read("linked.txt"), "earlier") << c.what << ", " << rule_name;
      }
    }
  }
}

TEST(OutputFileTest, OnlyTheOwnerOfTheFileOrOfTheStickyDirectoryMayReplace) {
  struct Case {
    StickyFacts facts;
    bool refused;
  };
  // clang-format off
  const Case cases[] = {
      //  sticky  exists  dir  file  user
      {{true,   true,   0,   0,    1000}, true},   // root's file in root's /tmp
      {{true,   true,   0,   1000, 1000}, false},  // our own file
      {{true,   true,   1000, 0,   1000}, false},  // our own directory
      {{true,   true,   5,   6,    0},    false},  // root may
      {{true,   false,  0,   0,    1000}, false},  // a new name
      {{false,  true,   0,   0,    1000}, false},  // not sticky
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(StickyDirectoryRefusesReplace(c.facts), c.refused)
        << c.facts.directory_owner << " " << c.facts.file_owner << " " << c.facts.user;
  }
}

// Two names are one file when a write through one would destroy what the
// other names: the same regular file (or link, which is replaced, not
// followed), or the same name not yet made in the same directory however
// the path spells it. A FIFO or device is written into in turn and destroys
// nothing.
TEST(FileIdentityTest, TwoNamesAreOneFileWhenAWriteOfOneDestroysTheOther) {
  testing::ScratchDirectory directory("identity");
  const std::string root = directory.path().string();
  std::ofstream(root + "/file") << "a file";
  fs::create_directory(root + "/sub");
  fs::create_symlink(root + "/file", root + "/link");
  fs::create_hard_link(root + "/file", root + "/hard");
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  const int reader = ::open((root + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto output = [](const std::string& path) {
    OutputFile file;
    EXPECT_TRUE(file.Prepare(path, TargetRule::ByKind)) << path;
    return file.Identity();
  };
  struct Case {
    std::string first;
    std::string second;
    bool same;
  };
  const Case outputs[] = {
      {root + "/file", root + "/./file", true}, {root + "/file", root + "/sub/../file", true},
      {root + "/file", root + "/hard", true},   {root + "/new", root + "/sub/../new", true},
      {root + "/new", root + "/other", false},  {root + "/new", root + "/sub/new", false},
      {root + "/file", root + "/link", false},  {root + "/fifo", root + "/./fifo", false},
  };
  for (const Case& c : outputs) {
    EXPECT_EQ(output(c.first).IsSameFileAs(output(c.second)), c.same) << c.first << " " << c.second;
  }
  // An input is what a read finds: the file behind a link, which a
  // replaced link leaves alone.
  const Case inputs[] = {
      {root + "/file", root + "/link", true},
      {root + "/link", root + "/file", false},
      {root + "/new", root + "/new", false},
      {root + "/fifo", root + "/fifo", false},
  };
  for (const Case& c : inputs) {
    EXPECT_EQ(output(c.first).IsSameFileAs(IdentifyInput(c.second)), c.same)
        << c.first << " read " << c.second;
  }
  ::close(reader);
}

}  // namespace
}  // namespace quibex
