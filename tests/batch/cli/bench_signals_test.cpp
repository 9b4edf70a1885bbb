// Protects how quibex-bench ends on a signal, as a shell expects: a quit
// signal that was ignored at start (nohup, trap '' INT) stays ignored and the
// run writes its whole output; one that is caught stops the run, cleans up
// and ends the program by that same signal, so that a shell loop stops on
// Ctrl+C; one that comes while the output is written lets the write finish
// first; and a reader of standard output that went away ends the program
// quietly by SIGPIPE, or with one line where SIGPIPE was ignored at start.
// The real program, in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "platform/child_process_support.h"
#include "platform/process_stat_support.h"
#include "tests/batch/bench_support.h"

namespace quibex::batch {
namespace {

TEST(BenchSignalsTest, AQuitSignalEndsTheProgramByItselfUnlessIgnoredAtStart) {
  struct Case {
    const char* what;
    std::vector<int> ignored;
    int signal_number;  // sent three times
    bool completes;
  };
  const Case cases[] = {
      {"a hangup under nohup", {SIGHUP}, SIGHUP, true},
      {"an interrupt under trap '' INT", {SIGINT}, SIGINT, true},
      {"a hangup, started normally", {}, SIGHUP, false},
      {"an interrupt, started normally", {}, SIGINT, false},
      {"a termination, started normally", {}, SIGTERM, false},
  };
  for (const Case& c : cases) {
    // A run that the signal ends takes a minute otherwise, so that only a
    // signal can have ended it; one that completes takes two seconds.
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY,
        {"--run", "cpu", "--min-time", c.completes ? "2" : "60", "--format", "json"}, {"87"},
        c.ignored);
    // The interrupt's handler comes last, after the others (or its staying
    // ignored, after the termination's).
    const int last_installed = c.signal_number == SIGINT && c.completes ? SIGTERM : SIGINT;
    EXPECT_TRUE(child.WaitUntilCatching(last_installed)) << c.what << ": no handler installed";
    if (c.completes) {
      // Stopped meanwhile, so that the signals land while it runs however
      // slow the machine: an ignored signal is dropped as it is sent.
      child.Signal(SIGSTOP);
      for (int i = 0; i < 3; ++i) child.Signal(c.signal_number);
      child.Signal(SIGCONT);
    } else {
      // The sleeps put the signals into the measurement.
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child.Signal(c.signal_number);
      }
    }
    const testing::ChildResult result = child.Finish();
    if (c.completes) {
      ASSERT_TRUE(result.exited) << c.what << ": ended by signal " << result.signal_number;
      EXPECT_EQ(result.exit_code, 0) << c.what << ": " << result.standard_error;
      const nlohmann::json parsed = nlohmann::json::parse(result.standard_output, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << c.what;
      EXPECT_TRUE(parsed.contains("score")) << c.what;
    } else {
      EXPECT_FALSE(result.exited) << c.what << ": exited with " << result.exit_code;
      EXPECT_EQ(result.signal_number, c.signal_number) << c.what;
      EXPECT_EQ(result.standard_output, "") << c.what;
      EXPECT_EQ(result.standard_error,
                "quibex-bench: stopped by a request to quit; nothing written\n")
          << c.what;
    }
  }
}

// Ctrl+C reaches every process of the terminal's foreground job: the shell
// and the quibex-bench it waits for. bash goes on with its loop after a
// program that exited, whatever its code, and stops it after one that the
// interrupt ended.
TEST(BenchSignalsTest, AShellLoopStopsOnAnInterrupt) {
  const std::string bash = testing::FindOnPath("bash");
  if (bash.empty()) GTEST_SKIP() << "no bash";
  testing::ChildProcess shell = testing::ChildProcess::Start([&bash] {
    // A job of its own, as a terminal's foreground job is.
    ::setpgid(0, 0);
    const std::string loop =
        "for i in 1 2 3; do \"$0\" --run cpu --min-time 30 --format csv; echo \"after run $i\"; "
        "done";
    ::execl(bash.c_str(), "bash", "-c", loop.c_str(), QUIBEX_BENCH_BINARY,
            static_cast<char*>(nullptr));
    ::_exit(127);
  });
  // The shell's child is the program once it catches the interrupt.
  bool catching = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!catching && std::chrono::steady_clock::now() < until) {
    const pid_t program = testing::ChildOf(shell.Pid());
    catching = program > 0 && testing::CatchesSignal(program, SIGINT);
    if (!catching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(catching) << "the program never caught the interrupt";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(-shell.Pid(), SIGINT);
  // A loop that goes on measures for half a minute: it is killed instead.
  const bool ended = shell.EndsWithin(20000);
  if (!ended) ::kill(-shell.Pid(), SIGKILL);
  const testing::ChildResult result = shell.Finish();
  EXPECT_TRUE(ended) << "the loop went on";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_FALSE(result.exited) << "the shell exited with " << result.exit_code;
  EXPECT_EQ(result.signal_number, SIGINT);
}

// Bytes queued in the FIFO's pipe, read from its reading end.
int QueuedBytes(int reader) {
  int queued = 0;
  return ::ioctl(reader, FIONREAD, &queued) == 0 ? queued : -1;
}

// What a comparison of two reports of an earlier build says of them on
// standard error: their work was not checked.
std::string UncheckedWorkNotes(const std::string& a, const std::string& b) {
  std::string notes;
  for (const std::string* name : {&a, &b}) {
    notes += "quibex-bench: --compare " + *name +
             ": the work was not checked: the report does not say that its timed loops did their "
             "passes (a build that did not count them)\n";
  }
  return notes;
}

// A signal that arrives once the measurement is over, while an output is
// written, lets the write finish and every output be put in place, then
// ends the program. The FIFO's pipe is shrunk to one page, which its reader
// leaves full until the signal is sent, then empties slowly.
TEST(BenchSignalsTest, AQuitWhileTheOutputIsWrittenLetsItFinishThenEndsTheProgram) {
  ScriptedBenchClock clock({1000000});
  const std::string dump = RunBench({"--dump"}, clock).out;
  // Two results of several threads: a chart of two tables, over 4 KiB.
  const std::string a = Fixture("schema2_cpu_threads2.json");
  const std::string b = Fixture("schema2_cpu_scaling.json");
  const std::string comparison = RunBench({"--compare", a, b}, clock).out;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // FIFO and FILE stand for the paths
    bool fifo_holds_dump;                // else the chart, before FILE is written
  };
  const Case cases[] = {
      {"the dump into a FIFO", {"--dump", "--output", "FIFO"}, true},
      {"a comparison's chart into a FIFO, then its output into a file",
       {"--compare", a, b, "--chart", "FIFO", "--output", "FILE"},
       false},
  };
  for (const Case& c : cases) {
    TemporaryDirectory directory;
    // Named .svg, as a chart's name must be.
    const std::string fifo = directory.Path() + "/out.fifo.svg";
    const std::string file = directory.Path() + "/out.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "FIFO") argument = fifo;
      if (argument == "FILE") argument = file;
    }
    // A fallback file would show in the directory.
    testing::ChildProcess child = testing::ChildProcess::StartProgram(
        QUIBEX_BENCH_BINARY, arguments, {"87", "TMPDIR=" + directory.Path()});
    bool full = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!full && std::chrono::steady_clock::now() < until &&
           !testing::ProcessGone(child.Pid())) {
      full = QueuedBytes(reader) >= 4096;
      if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(full) << c.what << ": the write never filled the FIFO";
    child.Signal(SIGTERM);
    // Slowly: a page every 20 ms, until the writer closes its end.
    std::string received;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(reader, buffer, sizeof buffer);
      if (got == 0) break;
      if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
      if (got < 0 && errno != EAGAIN) break;
      if (std::chrono::steady_clock::now() > until + std::chrono::seconds(20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(reader);
    const testing::ChildResult result = child.Finish();
    EXPECT_FALSE(result.exited) << c.what << ": exited with " << result.exit_code << ": "
                                << result.standard_error;
    EXPECT_EQ(result.signal_number, SIGTERM) << c.what;
    EXPECT_EQ(result.standard_error, c.fifo_holds_dump ? "" : UncheckedWorkNotes(a, b)) << c.what;
    if (c.fifo_holds_dump) {
      EXPECT_EQ(received, dump) << c.what;
      EXPECT_EQ(directory.Entries(), std::vector<std::string>{"out.fifo.svg"}) << c.what;
    } else {
      EXPECT_TRUE(received.starts_with("<?xml")) << c.what;
      EXPECT_TRUE(received.ends_with("</svg>\n")) << c.what;
      EXPECT_EQ(ReadFileText(file), comparison) << c.what;
      EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"out.fifo.svg", "out.txt"}))
          << c.what;
    }
  }
}

// quibex-bench | head -1: the reader has what it wanted and closed the pipe.
// The program dies by SIGPIPE with nothing said of the pipe and no fallback file, as a
// program that simply writes does, once the other output is in place;
// started with SIGPIPE ignored, it says so in one line and exits with 2,
// still with no fallback file.
TEST(BenchSignalsTest, AReaderOfStandardOutputThatWentAwayEndsTheProgramQuietly) {
  ScriptedBenchClock clock({1000000});
  const std::string a = Fixture("schema2_cpu_threads2.json");
  const std::string b = Fixture("schema2_cpu_scaling.json");
  const std::string comparison = RunBench({"--compare", a, b}, clock).out;
  enum class PipeSignal { Default, Ignored };
  struct Case {
    std::vector<std::string> arguments;  // FILE stands for a file's path
    PipeSignal pipe_signal;
    // With SIGPIPE at its default the program ends by it, saying nothing
    // of the pipe.
    std::string err;
  };
  const Case cases[] = {
      {{"--dump"}, PipeSignal::Default, ""},
      {{"--dump", "--output", "/dev/stdout"}, PipeSignal::Default, ""},
      // A chart's name ends in .svg: a link of that name to /dev/stdout.
      {{"--compare", a, b, "--output", "FILE", "--chart", "LINK"},
       PipeSignal::Default,
       UncheckedWorkNotes(a, b)},
      {{"--dump"},
       PipeSignal::Ignored,
       "quibex-bench: cannot write to standard output: Broken pipe\n"},
      {{"--dump", "--output", "/dev/stdout"},
       PipeSignal::Ignored,
       "quibex-bench: --output /dev/stdout: cannot write it: Broken pipe\n"},
  };
  for (const Case& c : cases) {
    const std::string what =
        c.arguments.back() +
        (c.pipe_signal == PipeSignal::Ignored ? ", SIGPIPE ignored" : ", SIGPIPE at its default");
    TemporaryDirectory directory;
    const std::string file = directory.Path() + "/out.txt";
    const std::string link = directory.Path() + "/stdout.svg";
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "FILE") argument = file;
      if (argument == "LINK") {
        ASSERT_EQ(::symlink("/dev/stdout", link.c_str()), 0);
        argument = link;
      }
    }
    const testing::ChildResult result = testing::RunInChild([&] {
      int ends[2];
      if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(126);
      ::close(ends[0]);
      ::close(ends[1]);
      if (c.pipe_signal == PipeSignal::Ignored) ::signal(SIGPIPE, SIG_IGN);
      ::setenv("TMPDIR", directory.Path().c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(QUIBEX_BENCH_BINARY)};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(QUIBEX_BENCH_BINARY, argv.data());
      ::_exit(127);
    });
    if (c.pipe_signal == PipeSignal::Default) {
      EXPECT_FALSE(result.exited) << what << ": exited with " << result.exit_code;
      EXPECT_EQ(result.signal_number, SIGPIPE) << what;
    } else {
      EXPECT_TRUE(result.exited) << what << ": ended by signal " << result.signal_number;
      EXPECT_EQ(result.exit_code, 2) << what;
    }
    EXPECT_EQ(result.standard_error, c.err) << what;
    if (c.arguments.front() == "--compare") {
      EXPECT_EQ(ReadFileText(file), comparison) << what;
      EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"out.txt", "stdout.svg"})) << what;
    } else {
      EXPECT_EQ(directory.Entries(), std::vector<std::string>{}) << what << ": a fallback file";
    }
  }
}

}  // namespace
}  // namespace quibex::batch
