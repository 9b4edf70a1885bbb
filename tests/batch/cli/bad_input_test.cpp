// Protects quibex-bench against what a hostile or careless user passes:
// output targets that are not regular files, kills during a run, a directory
// that changes under a run, JSON too large or too costly to read, figures
// that contradict their samples, waits that a quit request must end, numbers
// out of range, text that must not reach the terminal as it is, and a build
// whose timed loops do not do their passes. Each case
// ends in one line on standard error and exit 2 (after a quit signal, the
// line and then that signal), or in the output where it belongs, and never
// in a file destroyed or left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/cli/compare_action.h"
#include "batch/cli/program_stop.h"
#include "batch/report/report_json_read.h"
#include "platform/graphics/png_writer.h"
#include "platform/headless/headless_platform.h"
#include "platform/services.h"
#include "tests/batch/bench_support.h"
#include "tests/platform/child_process_support.h"

namespace quibex::batch {
namespace {

// Reads a FIFO to its end on a thread of its own, as a reader process would.
// Its read end is open from the start, so a writer finds a reader; the
// thread gives up after a deadline rather than hang the suite.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          char buffer[4096];
          while (descriptor_ >= 0 && std::chrono::steady_clock::now() < deadline) {
            // Until a writer has come, the FIFO is not readable.
            pollfd wait{descriptor_, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
            if (got == 0) break;
            if (got > 0) text_.append(buffer, static_cast<std::size_t>(got));
          }
        }) {}
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  std::string Finish() {
    thread_.join();
    return text_;
  }

 private:
  int descriptor_;
  std::string text_;
  std::thread thread_;
};

TEST(BadOutputTest, AFifoOrACharacterDeviceIsWrittenIntoAndNeverReplaced) {
  ScriptedBenchClock clock({1000000});
  const std::string dump = RunBench({"--dump"}, clock).out;
  TemporaryDirectory directory;

  const std::string fifo = directory.Path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FifoReader reader(fifo);
  const BenchRun into_fifo = RunBench({"--dump", "--output", fifo}, clock);
  EXPECT_EQ(into_fifo.exit_code, 0) << into_fifo.err;
  EXPECT_EQ(reader.Finish(), dump);
  struct stat status {};
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // A scratch null device of our own, never the machine's: as root only.
  const std::string device = directory.Path() + "/null";
  std::vector<std::string> expected_entries = {"fifo"};
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    expected_entries.push_back("null");
    const BenchRun into_device = RunBench({"--dump", "--output", device}, clock);
    EXPECT_EQ(into_device.exit_code, 0) << into_device.err;
    ASSERT_EQ(::lstat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, ::makedev(1, 3));
  } else {
    std::printf("no character device test: mknod: %s\n", std::strerror(errno));
  }
  // Nothing beside them: no temporary, no replacement.
  EXPECT_EQ(directory.Entries(), expected_entries);
}

// /dev/stdout and its like name a descriptor the program already has:
// written into at its place, like standard output, and never replaced (as
// root, replacing /dev/stdout would put a regular file into /dev). A link of
// the test's own to /proc/self/fd/1 stands in for /dev/stdout.
TEST(BadOutputTest, ANameForAnOpenDescriptorIsWrittenIntoNotReplaced) {
  ScriptedBenchClock clock({1000000});
  const std::string dump = RunBench({"--dump"}, clock).out;
  TemporaryDirectory directory;
  const std::string standard_output = directory.Path() + "/standard-output.txt";
  struct Case {
    const char* what;
    const char* link_target;
    int exit_code;
    std::string written;
  };
  const Case cases[] = {
      {"standard output, a regular file", "/proc/self/fd/1", 0, "header\n" + dump},
      {"standard input, open only for reading", "/proc/self/fd/0", 2, "header\n"},
  };
  for (const Case& c : cases) {
    const std::string link = directory.Path() + "/out";
    std::filesystem::remove(link);
    ASSERT_EQ(::symlink(c.link_target, link.c_str()), 0);
    const testing::ChildResult child = testing::RunInChild([&] {
      const int file = ::open(standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || ::write(file, "header\n", 7) != 7 || ::dup2(file, STDOUT_FILENO) < 0) {
        ::_exit(126);
      }
      const char* arguments[] = {QUIBEX_BENCH_BINARY, "--dump", "--output", link.c_str(), nullptr};
      ::execv(QUIBEX_BENCH_BINARY, const_cast<char**>(arguments));
      ::_exit(127);
    });
    ASSERT_TRUE(child.exited) << c.what;
    EXPECT_EQ(child.exit_code, c.exit_code) << c.what << ": " << child.standard_error;
    std::ifstream written(standard_output, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(text, c.written) << c.what;
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0) << c.what;
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.what << ": the link was replaced";
  }
}

TEST(BadOutputTest, ABlockDeviceOrAFifoWithoutReaderIsRefusedAtOnceAndKept) {
  TemporaryDirectory directory;
  ScriptedBenchClock clock({1000000});
  struct Case {
    std::string name;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    std::string expected;                          // after "--output PATH: "
    mode_t type;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
       "is a FIFO that nobody reads", S_IFIFO},
      {"block",
       [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFBLK | 0600, ::makedev(7, 200)) == 0;
       },
       "is a block device; quibex-bench writes only files, FIFOs and character devices", S_IFBLK},
  };
  for (const Case& c : cases) {
    const std::string path = directory.Path() + "/" + c.name;
    if (!c.make(path)) {
      std::printf("no %s test: %s\n", c.name.c_str(), std::strerror(errno));
      continue;
    }
    const int readings = clock.Readings();
    const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "1", "--output", path}, clock);
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_EQ(run.err, "quibex-bench: --output " + path + ": " + c.expected + "\n") << c.name;
    EXPECT_EQ(clock.Readings(), readings) << c.name << ": refused before measuring";
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IFMT, c.type) << c.name;
  }
}

TEST(BadOutputTest, NoKillDuringARunLeavesAFileBesideTheOutput) {
  for (const int signal_number : {SIGKILL, SIGUSR1, SIGALRM, SIGPIPE}) {
    TemporaryDirectory directory;
    const std::string path = directory.Path() + "/out.json";
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY,
        {"--run", "cpu", "--min-time", "30", "--format", "json", "--output", path, "--chart",
         directory.Path() + "/out.svg"},
        {"87"});
    // The program is past its start-up once its interrupt handler is in
    // place; the sleep puts the signal into the measurement.
    EXPECT_TRUE(child.WaitUntilCatching(SIGINT)) << strsignal(signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.Signal(signal_number);
    const testing::ChildResult result = child.Finish();
    EXPECT_FALSE(result.exited) << strsignal(signal_number);
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{}) << strsignal(signal_number);
  }
}

// A clock that does something to the file system at its first reading, in
// the middle of a measurement, after every check before it has passed.
class SabotagingClock final : public BenchClock {
 public:
  explicit SabotagingClock(std::function<void()> sabotage) : sabotage_(std::move(sabotage)) {}
  std::int64_t NowNanoseconds() override {
    if (readings_++ == 0) sabotage_();
    now_ns_ += 400000000;
    return now_ns_;
  }

 private:
  std::function<void()> sabotage_;
  std::int64_t now_ns_ = 1000000000;
  int readings_ = 0;
};

// Runs body in a child process as an ordinary user (root writes anywhere),
// and returns what it printed.
testing::ChildResult AsOrdinaryUser(const std::function<void()>& body) {
  return testing::RunInChild([&body] {
    testing::DropRootPrivileges();
    body();
  });
}

TEST(BadOutputTest, AFailureAfterTheMeasurementKeepsItInANamedFallback) {
  struct Case {
    std::string what;
    // Done to the output's directory during the measurement.
    std::function<void(const std::string& directory)> sabotage;
  };
  const Case cases[] = {
      {"directory moved away",
       [](const std::string& directory) {
         ASSERT_EQ(::rename(directory.c_str(), (directory + "-moved").c_str()), 0);
       }},
      {"directory made read-only",
       [](const std::string& directory) { ASSERT_EQ(::chmod(directory.c_str(), 0555), 0); }},
  };
  for (const Case& c : cases) {
    TemporaryDirectory scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
    const std::string directory = scratch.Path() + "/out";
    const std::string fallback_directory = scratch.Path() + "/fallback";
    const testing::ChildResult child = AsOrdinaryUser([&] {
      ::mkdir(directory.c_str(), 0755);
      ::mkdir(fallback_directory.c_str(), 0755);
      ::setenv("TMPDIR", fallback_directory.c_str(), 1);
      SabotagingClock clock([&] { c.sabotage(directory); });
      const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "2", "--format", "csv",
                                     "--output", directory + "/results.csv"},
                                    clock);
      std::printf("%d\n%s", run.exit_code, run.err.c_str());
    });
    ASSERT_TRUE(child.exited) << c.what;
    const std::string& printed = child.standard_output;
    EXPECT_TRUE(printed.starts_with("2\n")) << c.what << ": " << printed;
    const std::string err = printed.substr(std::min<std::size_t>(2, printed.size()));
    EXPECT_TRUE(IsOneErrorLine(err)) << c.what << ": " << err;
    const std::string marker = "; the output is in ";
    const std::size_t at = err.find(marker);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << err;
    const std::string kept = err.substr(at + marker.size(), err.size() - 1 - at - marker.size());
    EXPECT_TRUE(kept.starts_with(fallback_directory + "/")) << c.what << ": " << kept;
    EXPECT_TRUE(ReadFileText(kept).starts_with("name,label,passes")) << c.what;
    // Nothing was left where the output was to go.
    for (const std::string& place : {directory, directory + "-moved"}) {
      if (::access(place.c_str(), F_OK) != 0) continue;
      ::chmod(place.c_str(), 0755);
      std::vector<std::string> entries;
      for (const auto& entry : std::filesystem::directory_iterator(place)) {
        entries.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(entries, std::vector<std::string>{}) << c.what << ": " << place;
    }
  }
}

TEST(BadOutputTest, AChartPathIsHandledLikeAnyOutputPath) {
  TemporaryDirectory directory;
  const std::string& root = directory.Path();
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1", "--format", "csv"};
  auto run_with_chart = [&run](const std::string& chart, ScriptedBenchClock& clock) {
    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--chart", chart});
    return RunBench(arguments, clock);
  };
  // Refused before any kernel is timed, and left as they are.
  ASSERT_EQ(::mkfifo((root + "/unread.svg").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((root + "/folder.svg").c_str(), 0755), 0);
  struct Refusal {
    std::string path;
    std::string expected;
  };
  const Refusal refusals[] = {
      {root + "/unread.svg", "is a FIFO that nobody reads"},
      {root + "/folder.svg", "is a directory"},
      {root + "/missing/run.svg", "cannot create a file beside it: No such file or directory"},
  };
  for (const Refusal& c : refusals) {
    ScriptedBenchClock clock({1000000});
    const BenchRun refused = run_with_chart(c.path, clock);
    EXPECT_EQ(refused.exit_code, 2) << c.path;
    EXPECT_EQ(refused.err, "quibex-bench: --chart " + c.path + ": " + c.expected + "\n");
    EXPECT_EQ(clock.Readings(), 0) << c.path;
    EXPECT_TRUE(refused.out.empty()) << c.path;
  }

  // A FIFO with a reader is written into and stays a FIFO.
  ASSERT_EQ(::mkfifo((root + "/read.svg").c_str(), 0600), 0);
  FifoReader reader(root + "/read.svg");
  ScriptedBenchClock clock({1000000});
  const BenchRun into_fifo = run_with_chart(root + "/read.svg", clock);
  EXPECT_EQ(into_fifo.exit_code, 0) << into_fifo.err;
  const std::string svg = reader.Finish();
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 100);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_TRUE(into_fifo.out.starts_with("name,label,")) << "the report still goes to its place";

  // A file is replaced whole; a link is replaced, never followed.
  WriteFileText(root + "/old.svg", "earlier chart");
  WriteFileText(root + "/target.txt", "not a chart");
  ASSERT_EQ(::symlink((root + "/target.txt").c_str(), (root + "/link.svg").c_str()), 0);
  for (const std::string& name : {std::string("old.svg"), std::string("link.svg")}) {
    const BenchRun replaced = run_with_chart(root + "/" + name, clock);
    EXPECT_EQ(replaced.exit_code, 0) << name << ": " << replaced.err;
    struct stat status {};
    ASSERT_EQ(::lstat((root + "/" + name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    EXPECT_EQ(ReadFileText(root + "/" + name).substr(0, 5), "<?xml") << name;
  }
  EXPECT_EQ(ReadFileText(root + "/target.txt"), "not a chart");
  EXPECT_EQ(directory.Entries(),
            (std::vector<std::string>{"folder.svg", "link.svg", "old.svg", "read.svg", "target.txt",
                                      "unread.svg"}));
}

// The chart's form is its name's extension: .svg the document, .png that
// document drawn (pixel for pixel as librsvg's rsvg-convert draws it), and
// any other name refused in one line before any kernel is timed, with
// nothing written.
TEST(BadOutputTest, AChartIsWrittenInTheFormItsNameAsks) {
  TemporaryDirectory directory;
  const std::string& root = directory.Path();
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "2", "--format", "csv"};
  auto run_with_chart = [&run](const std::string& chart) {
    ScriptedBenchClock clock({1000000});
    std::vector<std::string> arguments = run;
    arguments.insert(arguments.end(), {"--chart", chart});
    BenchRun result = RunBench(arguments, clock);
    return std::pair(std::move(result), clock.Readings());
  };
  const std::pair<const char*, const char*> refusals[] = {
      {"/run.gif", "the chart is written as .svg or .png, not .gif"},
      {"/run.svg.txt", "the chart is written as .svg or .png, not .txt"},
      {"/run", "the name must end in .svg or .png"},
  };
  for (const auto& [name, expected] : refusals) {
    const auto [refused, readings] = run_with_chart(root + name);
    EXPECT_EQ(refused.exit_code, 2) << name;
    EXPECT_EQ(refused.err, "quibex-bench: --chart " + root + name + ": " + expected + "\n");
    EXPECT_EQ(readings, 0) << name << ": measured before refusing";
    EXPECT_TRUE(refused.out.empty()) << name;
  }
  EXPECT_TRUE(directory.Entries().empty());

  const auto [as_svg, svg_readings] = run_with_chart(root + "/run.svg");
  ASSERT_EQ(as_svg.exit_code, 0) << as_svg.err;
  const auto [as_png, png_readings] = run_with_chart(root + "/run.PNG");
  ASSERT_EQ(as_png.exit_code, 0) << as_png.err;
  EXPECT_EQ(as_png.out, as_svg.out) << "the report is the same whatever the chart's form";
  EXPECT_TRUE(ReadFileText(root + "/run.svg").starts_with("<?xml"));
  ASSERT_TRUE(ReadFileText(root + "/run.PNG").starts_with("\x89PNG\r\n\x1a\n"));
  const std::string renderer = testing::FindOnPath("rsvg-convert");
  ASSERT_FALSE(renderer.empty()) << "rsvg-convert (librsvg2-bin) is not on PATH";
  const testing::ChildResult drawn =
      testing::RunProgram(renderer, {"-o", root + "/drawn.png", root + "/run.svg"}, {});
  ASSERT_TRUE(drawn.exited && drawn.exit_code == 0) << drawn.standard_error;
  std::vector<std::uint8_t> ours, theirs;
  int our_width = 0, our_height = 0, their_width = 0, their_height = 0;
  std::string error;
  ASSERT_TRUE(ReadPngRgb(root + "/run.PNG", ours, our_width, our_height, &error)) << error;
  ASSERT_TRUE(ReadPngRgb(root + "/drawn.png", theirs, their_width, their_height, &error)) << error;
  EXPECT_EQ(our_width, their_width);
  EXPECT_EQ(our_height, their_height);
  EXPECT_TRUE(ours == theirs) << "the PNG is not the SVG as rsvg-convert draws it";
}

TEST(BadOutputTest, AChartThatCannotBePutInPlaceAfterTheRunIsKept) {
  TemporaryDirectory scratch;
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0777), 0);
  const std::string directory = scratch.Path() + "/out";
  const std::string fallback_directory = scratch.Path() + "/fallback";
  const testing::ChildResult child = AsOrdinaryUser([&] {
    ::mkdir(directory.c_str(), 0755);
    ::mkdir(fallback_directory.c_str(), 0755);
    ::setenv("TMPDIR", fallback_directory.c_str(), 1);
    SabotagingClock clock([&] { ::rename(directory.c_str(), (directory + "-moved").c_str()); });
    const BenchRun run = RunBench({"--run", "cpu", "--repetitions", "2", "--format", "csv",
                                   "--chart", directory + "/run.svg"},
                                  clock);
    std::printf("%d\n%s", run.exit_code, run.err.c_str());
  });
  ASSERT_TRUE(child.exited);
  const std::string& printed = child.standard_output;
  EXPECT_TRUE(printed.starts_with("2\n")) << printed;
  const std::string marker = "; the chart is in ";
  const std::size_t at = printed.find(marker);
  ASSERT_NE(at, std::string::npos) << printed;
  const std::size_t end = printed.find('\n', at);
  const std::string kept = printed.substr(at + marker.size(), end - at - marker.size());
  EXPECT_TRUE(kept.starts_with(fallback_directory + "/quibex-bench-")) << kept;
  EXPECT_TRUE(kept.ends_with(".svg")) << kept;
  EXPECT_TRUE(ReadFileText(kept).starts_with("<?xml")) << kept;
  EXPECT_TRUE(std::filesystem::is_empty(directory + "-moved"));
}

TEST(BadOutputTest, ChecksThatCanFailRunBeforeTheMeasurement) {
  // As root a sticky directory of another user and a read-only one are
  // refused to an ordinary user only; both need a child that gives up root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  TemporaryDirectory scratch;
  ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
  const std::string sticky = scratch.Path() + "/sticky";
  const std::string read_only = scratch.Path() + "/read-only";
  ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  WriteFileText(sticky + "/theirs.csv", "someone else's\n");
  ASSERT_EQ(::mkdir(read_only.c_str(), 0755), 0);
  ASSERT_EQ(::chown(read_only.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {sticky + "/theirs.csv",
       "cannot replace it: the directory is sticky and neither it nor the file is yours"},
      {read_only + "/results.csv", "cannot create a file beside it: Permission denied"},
  };
  for (const Case& c : cases) {
    const testing::ChildResult child = AsOrdinaryUser([&] {
      ScriptedBenchClock clock({1000000});
      const BenchRun run = RunBench(
          {"--run", "cpu", "--repetitions", "1", "--format", "csv", "--output", c.path}, clock);
      std::printf("%d %d\n%s", run.exit_code, clock.Readings(), run.err.c_str());
    });
    EXPECT_EQ(child.standard_output,
              "2 0\nquibex-bench: --output " + c.path + ": " + c.expected + "\n");
  }
  EXPECT_EQ(ReadFileText(sticky + "/theirs.csv"), "someone else's\n");
}

// A FIFO, a device or a regular file of another user in a sticky directory
// that anyone may write to (/tmp) could have been planted under the name:
// refused before any work, root included, as the kernel's protected_fifos
// and protected_regular refuse it. Ours, the directory owner's, and another
// user's in a directory that is not both sticky and world-writable are
// written.
TEST(BadOutputTest, AnotherUsersFileInAWorldWritableStickyDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  constexpr uid_t kRoot = 0;
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kOther = 1234;
  struct Case {
    const char* what;
    mode_t directory_mode;
    uid_t directory_owner;
    mode_t type;  // S_IFREG, S_IFIFO or S_IFCHR
    uid_t file_owner;
    bool refused;
  };
  const Case cases[] = {
      {"another user's file", 01777, kRoot, S_IFREG, kNobody, true},
      {"another user's FIFO", 01777, kRoot, S_IFIFO, kNobody, true},
      {"another user's device", 01777, kRoot, S_IFCHR, kNobody, true},
      {"another user's file in another user's directory", 01777, kOther, S_IFREG, kNobody, true},
      {"our own FIFO", 01777, kRoot, S_IFIFO, kRoot, false},
      {"the directory owner's file", 01777, kOther, S_IFREG, kOther, false},
      {"the directory owner's FIFO", 01777, kNobody, S_IFIFO, kNobody, false},
      {"another user's file, not world-writable", 01775, kRoot, S_IFREG, kNobody, false},
      {"another user's FIFO, not sticky", 0777, kRoot, S_IFIFO, kNobody, false},
  };
  for (const Case& c : cases) {
    TemporaryDirectory scratch;
    const std::string shared = scratch.Path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.directory_mode), 0);
    const std::string path = shared + "/out.csv";
    if (c.type == S_IFREG) {
      WriteFileText(path, "theirs\n");
    } else if (c.type == S_IFIFO) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    } else if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
      std::printf("no %s test: mknod: %s\n", c.what, std::strerror(errno));
      continue;
    }
    ASSERT_EQ(::lchown(path.c_str(), c.file_owner, c.file_owner), 0);
    // A reader, so that only the refusal keeps the FIFO from being written.
    std::optional<FifoReader> reader;
    if (c.type == S_IFIFO) reader.emplace(path);
    ScriptedBenchClock clock({1000000});
    const BenchRun run = RunBench(
        {"--run", "cpu", "--repetitions", "1", "--format", "csv", "--output", path}, clock);
    if (reader && c.refused) {
      // The reader ends at the end of a writer of the test's own.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const std::string written = reader ? reader->Finish() : ReadFileText(path);
    if (c.refused) {
      EXPECT_EQ(run.exit_code, 2) << c.what;
      EXPECT_EQ(run.err, "quibex-bench: --output " + path +
                             ": belongs to another user, in a sticky directory that anyone may "
                             "write to\n")
          << c.what;
      EXPECT_EQ(clock.Readings(), 0) << c.what << ": refused before measuring";
      EXPECT_EQ(written, c.type == S_IFREG ? "theirs\n" : "") << c.what;
    } else {
      EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
      EXPECT_TRUE(written.starts_with("name,label,")) << c.what << ": " << written;
    }
  }
}

TEST(BadOutputTest, AFileNameOfTwoHundredAndFiftyCharactersIsWritten) {
  TemporaryDirectory directory;
  ScriptedBenchClock clock({1000000});
  const std::string name(250, 'r');
  const BenchRun run = RunBench({"--dump", "--output", directory.Path() + "/" + name}, clock);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{name});
}

TEST(BadOutputTest, StandardOutputThatCannotBeWrittenIsAnError) {
  // /dev/full is only written to, never replaced: its writes fail.
  const testing::ChildResult help = testing::RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", QUIBEX_BENCH_BINARY}, {});
  EXPECT_EQ(help.exit_code, 2);
  EXPECT_EQ(help.standard_error,
            "quibex-bench: cannot write to standard output: No space left on device\n");
}

// An output that names an input of --compare, or the other output, would
// destroy it: refused before any work, however the two paths spell the file.
// A link is replaced, never followed, so a link to an input is no input.
TEST(BadOutputTest, AnOutputThatNamesAnInputOrTheOtherOutputIsRefusedBeforeAnyWork) {
  TemporaryDirectory directory;
  const std::string& root = directory.Path();
  const std::string a = root + "/a.json";
  const std::string b = root + "/b.json";
  const std::string a_text = ReadFileText(Fixture("cpu_a.json"));
  const std::string b_text = ReadFileText(Fixture("cpu_b.json"));
  WriteFileText(a, a_text);
  WriteFileText(b, b_text);
  WriteFileText(root + "/same.svg", "earlier");
  ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(a.c_str(), (root + "/to-a.json").c_str()), 0);
  // A chart's name ends in .svg: a second name of the input's own file.
  ASSERT_EQ(::link(a.c_str(), (root + "/a.svg").c_str()), 0);
  const std::vector<std::string> compare = {"--compare", a, b};
  const std::vector<std::string> run = {"--run", "cpu", "--repetitions", "1"};
  struct Case {
    std::vector<std::string> action;
    std::vector<std::string> outputs;
    std::string expected;  // after "quibex-bench: "
  };
  const Case cases[] = {
      {compare,
       {"--output", a},
       "--output " + a + " and the input " + a + " of --compare name the same file"},
      {compare,
       {"--output", root + "/./b.json"},
       "--output " + root + "/./b.json and the input " + b + " of --compare name the same file"},
      {compare,
       {"--output", root + "/out.txt", "--chart", root + "/sub/../a.svg"},
       "--chart " + root + "/sub/../a.svg and the input " + a +
           " of --compare name the same file"},
      {run,
       {"--output", root + "/./new.svg", "--chart", root + "/new.svg"},
       "--chart and --output name the same file"},
      {run,
       {"--output", root + "/same.svg", "--chart", root + "/sub/../same.svg"},
       "--chart and --output name the same file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.action;
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    ScriptedBenchClock clock({1000000});
    const BenchRun refused = RunBench(arguments, clock);
    EXPECT_EQ(refused.exit_code, 2) << c.expected;
    EXPECT_EQ(refused.err, "quibex-bench: " + c.expected + "\n");
    EXPECT_EQ(clock.Readings(), 0) << c.expected;
    EXPECT_TRUE(refused.out.empty()) << c.expected;
  }
  EXPECT_EQ(ReadFileText(a), a_text);
  EXPECT_EQ(ReadFileText(b), b_text);
  EXPECT_EQ(ReadFileText(root + "/same.svg"), "earlier");
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"a.json", "a.svg", "b.json", "same.svg",
                                                           "sub", "to-a.json"}));

  ScriptedBenchClock clock({1000000});
  const BenchRun through_link =
      RunBench({"--compare", a, b, "--output", root + "/to-a.json"}, clock);
  EXPECT_EQ(through_link.exit_code, 0) << through_link.err;
  EXPECT_FALSE(std::filesystem::is_symlink(root + "/to-a.json"));
  EXPECT_EQ(ReadFileText(a), a_text);
}

// Standard output is an output like the others. Closed at start
// (quibex-bench >&-), it is refused before the run, instead of the run being
// measured and its report lost into whatever descriptor took the number; a
// file on it is kept apart from the chart and the inputs.
TEST(BadOutputTest, StandardOutputIsCheckedBeforeTheRun) {
  TemporaryDirectory directory;
  const std::string& root = directory.Path();
  const std::string a_text = ReadFileText(Fixture("cpu_a.json"));
  WriteFileText(root + "/a.json", a_text);
  // Half a minute of measurement, unless it is refused first.
  const std::string run = "--run cpu --min-time 30";
  const std::string closed = "quibex-bench: cannot write to standard output: Bad file descriptor\n";
  struct Case {
    std::string command;  // after the program's name, in the shell
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {run + " >&-", 2, closed},
      {"--help >&-", 2, closed},
      {"--dump --output /dev/stdout >&-", 2,
       "quibex-bench: --output /dev/stdout: names a descriptor that is not open for writing\n"},
      {"--dump --output dump.txt >&-", 0, ""},
      {"--compare a.json " + Fixture("cpu_b.json") + " >>a.json", 2,
       "quibex-bench: standard output and the input a.json of --compare name the same file\n"},
      {run + " --chart run.svg >run.svg", 2,
       "quibex-bench: --chart run.svg and standard output name the same file\n"},
  };
  for (const Case& c : cases) {
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        "/bin/sh", {"-c", "exec \"$0\" " + c.command, QUIBEX_BENCH_BINARY}, {}, {}, root);
    // A child still measuring is killed, so that the test fails instead of
    // waiting for it.
    const bool ended = child.EndsWithin(20000);
    if (!ended) child.Signal(SIGKILL);
    const testing::ChildResult result = child.Finish();
    EXPECT_TRUE(ended) << c.command << ": still measuring";
    EXPECT_EQ(result.exit_code, c.exit_code) << c.command;
    EXPECT_EQ(result.standard_error, c.err) << c.command;
  }
  EXPECT_EQ(ReadFileText(root + "/a.json"), a_text);
  ScriptedBenchClock clock({1000000});
  EXPECT_EQ(ReadFileText(root + "/dump.txt"), RunBench({"--dump"}, clock).out);
}

TEST(BadInputTest, AQuitRequestEndsTheWaitForAnInputThatNeverComes) {
  TemporaryDirectory directory;
  const std::string fifo = directory.Path() + "/a.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const int signal_number : {SIGTERM, SIGINT}) {
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY, {"--compare", fifo, Fixture("cpu_b.json")}, {});
    EXPECT_TRUE(child.SignalOnceCaught(signal_number)) << strsignal(signal_number);
    // A child still waiting is killed, so that a hang fails the test instead
    // of stopping the suite.
    const bool ended = child.EndsWithin(20000);
    if (!ended) child.Signal(SIGKILL);
    const testing::ChildResult result = child.Finish();
    EXPECT_TRUE(ended) << strsignal(signal_number) << ": still waiting";
    EXPECT_FALSE(result.exited) << strsignal(signal_number) << ": exited with " << result.exit_code;
    EXPECT_EQ(result.signal_number, signal_number) << strsignal(signal_number);
    EXPECT_EQ(result.standard_error,
              "quibex-bench: stopped by a request to quit; nothing written\n")
        << strsignal(signal_number);
  }
}

TEST(BadInputTest, JsonBeyondTheSizeCapIsRefusedBeforeItIsRead) {
  TemporaryDirectory directory;
  // 100 MB of empty arrays: cheap to write, and a parse tree of it would cost
  // gigabytes.
  const std::string path = directory.Path() + "/huge.json";
  {
    std::string chunk;
    for (int i = 0; i < (1 << 18); ++i) chunk += "[],";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputc('[', file);
    for (int i = 0; i < 133; ++i) std::fwrite(chunk.data(), 1, chunk.size(), file);
    std::fputs("[]]", file);
    std::fclose(file);
  }
  const testing::ChildResult result =
      testing::RunProgram(QUIBEX_BENCH_BINARY, {"--compare", path, Fixture("cpu_b.json")}, {});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.standard_error,
            "quibex-bench: " + path + ": larger than 32 MiB, not a quibex-bench result\n");
}

// No report nests deeper than ten levels: deeper text is refused while it
// is parsed, small or large (a large one before any parser indexes it),
// and brackets inside strings are text, not nesting.
TEST(BadInputTest, NestingDeeperThanAnyReportIsRefusedWhileParsing) {
  auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const std::string in_strings = "{\"schema\": 1, \"program\": \"" + std::string(1 << 20, '[') +
                                 "\\\"[{\", \"version\": [[[[\"[\"]]]]}";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"33 levels", nested(33), "not valid JSON: nested deeper than 32 levels, as no report is"},
      {"32 levels", nested(32), "the JSON value is not an object"},
      {"an object in 33 levels", "{\"a\":" + nested(32) + "}",
       "not valid JSON: nested deeper than 32 levels, as no report is"},
      {"16 Mi levels", nested(16 << 20),
       "not valid JSON: byte 33: nested deeper than 32 levels, as no report is"},
      {"a megabyte of brackets in a string", in_strings,
       "\"program\" is \"" + std::string(60, '[') + "...\", not quibex-bench"},
  };
  for (const Case& c : cases) {
    const ReadReportResult read = ReadJsonReport(c.text, StopSource{});
    EXPECT_FALSE(read.report) << c.what;
    EXPECT_EQ(read.error, c.error) << c.what;
  }
}

TEST(BadInputTest, MoreObjectsAndArraysThanAnyReportHoldsAreRefusedBeforeParsing) {
  // Millions of empty arrays cost both parsers gigabytes; numbers do not
  // count, so a long run's samples still read.
  auto elements = [](std::size_t count, const std::string& element) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += element + ",";
    return text + element + "]";
  };
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"600,001 empty arrays", elements(600000, "[]"),
       "not valid JSON: byte 196607: more than 65536 objects and arrays, as no report holds"},
      {"600,001 empty objects", elements(600000, "{}"),
       "not valid JSON: byte 196607: more than 65536 objects and arrays, as no report holds"},
      {"600,001 numbers", elements(600000, "0"), "the JSON value is not an object"},
      {"65,536 objects and arrays, the most a report may hold", elements(65534, "[]") + std::string(1 << 20, ' '),
       "the JSON value is not an object"},
  };
  for (const Case& c : cases) {
    const ReadReportResult read = ReadJsonReport(c.text, StopSource{});
    EXPECT_FALSE(read.report) << c.what;
    EXPECT_EQ(read.error, c.error) << c.what;
  }
}

TEST(BadInputTest, AnObjectOfAMillionMembersIsReadInLinearTime) {
  // The old reader compared every name with all before it: a million members
  // took hours. The duplicate at the end is still found.
  std::string text =
      "{\"schema\": 1, \"program\": \"quibex-bench\", \"version\": \"3.1\", \"machine\": {";
  for (int i = 0; i < 1000000; ++i) text += "\"m" + std::to_string(i) + "\": 0, ";
  text += "\"cpu\": \"a\", \"cpu\": \"b\"}}";
  const ReadReportResult read = ReadJsonReport(text, StopSource{});
  EXPECT_FALSE(read.report);
  EXPECT_EQ(read.error, "machine: member \"cpu\" appears twice");
}

// The program's stop is its quit request: the reader, and the loading of a
// report that --compare, --against and --fleet share, end by it.
TEST(BadInputTest, AQuitRequestStopsTheReadingOfAReport) {
  const std::string text = ReadFileText(Fixture("cpu_a.json"));
  HeadlessPlatform platform{HeadlessOptions{}};
  ScopedPlatform scope(platform);
  RequestQuit();
  const ReadReportResult read = ReadJsonReport(text, ProgramStop());
  EXPECT_FALSE(read.report);
  EXPECT_EQ(read.error, "stopped by a request to quit");
  const LoadResult load = LoadReportSource(
      ReportSource{ReportSourceKind::File, Fixture("cpu_a.json"), 0}, {}, {}, nullptr,
      ProgramStop());
  EXPECT_FALSE(load.loaded);
  EXPECT_TRUE(load.stopped);
}

TEST(BadInputTest, AMinimumTimeBeyondTheRepetitionCapIsRefusedNotCut) {
  // At 0.1 ms a kernel, a day of measurement would need far more than the
  // 100000 repetitions a run may record.
  ScriptedBenchClock clock({100000});
  const BenchRun run = RunBench({"--run", "cpu", "--min-time", "86400"}, clock);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(IsOneErrorLine(run.err)) << run.err;
  EXPECT_TRUE(
      run.err.starts_with("quibex-bench: --min-time 86400: at this machine's pace it "
                          "needs more than the 100000 repetitions a run may record"))
      << run.err;
  EXPECT_TRUE(run.out.empty());
}

TEST(BadInputTest, TheDefaultRunDoesNotWarnAboutItself) {
  // Kernels as short as this machine's, 25 ms a call.
  ScriptedBenchClock clock({25000000});
  const BenchRun run = RunBench({"--run", "cpu", "--format", "csv"}, clock);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(BadInputTest, ALoopThatDoesNotDoItsPassesGetsNoRateAnywhere) {
  // A loop that stops after its first pass, one that is one pass short and
  // one that repeats a pass: every check and every run names the kernel,
  // the passes asked and the count found, and exits with 1.
  const std::int32_t asked = IterationCounts[Index(TestKind::Int32Ops)];
  struct Miscount {
    const char* what;
    std::function<std::int32_t(std::int32_t)> count;
    std::int32_t found;
  };
  const Miscount miscounts[] = {
      {"stops after one pass", [](std::int32_t) { return 1; }, 1},
      {"one pass short", [](std::int32_t run) { return run - 1; }, asked - 1},
      {"one pass over", [](std::int32_t run) { return run + 1; }, asked + 1},
  };
  struct Action {
    std::vector<std::string> arguments;
    // Where the line goes, and what stands before the count.
    bool on_standard_error;
    std::string before;
  };
  const Action actions[] = {
      {{"--verify"}, false, "Int32Ops: "},
      {{"--soak", "2"}, false, "Int32Ops "},
      {{"--run", "cpu", "--repetitions", "1"}, true, "quibex-bench: Int32Ops: "},
      {{"--run", "cpu", "--repetitions", "1", "--verify-first", "--format", "json"},
       true,
       "quibex-bench: Int32Ops: "},
  };
  for (const Miscount& miscount : miscounts) {
    CheckSeams seams;
    seams.corrupt_passes_run = [&miscount](TestKind kind, std::int32_t passes_run) {
      return kind == TestKind::Int32Ops ? miscount.count(passes_run) : passes_run;
    };
    const std::string found = "the timed loop counted " + std::to_string(miscount.found) +
                              (miscount.found == 1 ? " pass" : " passes") + " of the " +
                              std::to_string(asked) + " asked";
    for (const Action& action : actions) {
      const std::string name = std::string(miscount.what) + ", " + action.arguments.front();
      // A second a reading: two calls of the soak.
      ScriptedBenchClock clock({1000000000});
      const BenchRun run = RunBench(action.arguments, clock, "", ErrorStream::NotTerminal, seams);
      EXPECT_EQ(run.exit_code, 1) << name << "\n" << run.err;
      const std::string& text = action.on_standard_error ? run.err : run.out;
      EXPECT_NE(text.find(action.before), std::string::npos) << name << "\n" << text;
      EXPECT_NE(text.find(found), std::string::npos) << name << "\n" << text;
      if (!action.on_standard_error) continue;
      // A run writes no rate at all: its score would stand on the kernel.
      EXPECT_EQ(run.out, "") << name;
      EXPECT_EQ(run.err, action.before + found + "; no rate\n") << name;
    }
  }
}

}  // namespace
}  // namespace quibex::batch
