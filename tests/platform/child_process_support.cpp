#include "platform/child_process_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/process_stat_support.h"

namespace quibex::testing {

namespace {

void ReadInto(int descriptor, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A forked child inherits the parent's unwritten stdio buffers and would
// write them out as its own; everything buffered goes out before the fork.
void FlushBeforeFork() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

struct Pipes {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  bool Open() { return ::pipe(out) == 0 && ::pipe(err) == 0; }
  // In the child: standard output and error into the pipes.
  void BindChild() const {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    ::close(out[1]);
    ::close(err[1]);
  }
  void CloseWriteEnds() const {
    ::close(out[1]);
    ::close(err[1]);
  }
};

// Every signal starts at its default and unblocked in a child, whatever the
// tests were started with (a background job of a shell ignores SIGINT, many
// job runners ignore SIGPIPE or block the quit signals), so a test sees the
// same child everywhere. Dispositions and the mask both survive exec.
void ResetSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

ChildProcess ChildProcess::Start(const std::function<void()>& body) {
  Pipes pipes;
  if (!pipes.Open()) return ChildProcess(-1, -1, -1);
  FlushBeforeFork();
  const pid_t child = ::fork();
  if (child == 0) {
    pipes.BindChild();
    ResetSignals();
    body();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(0);
  }
  pipes.CloseWriteEnds();
  return ChildProcess(child, pipes.out[0], pipes.err[0]);
}

ChildProcess ChildProcess::StartProgram(const std::string& path,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment_changes,
                                        const std::vector<int>& ignored_signals,
                                        const std::string& working_directory) {
  Pipes pipes;
  if (!pipes.Open()) return ChildProcess(-1, -1, -1);
  // Closed by the exec: until then the child still has the test binary's
  // signal handlers, which a look at its /proc status must not see.
  int exec_done[2] = {-1, -1};
  if (::pipe2(exec_done, O_CLOEXEC) != 0) return ChildProcess(-1, -1, -1);
  FlushBeforeFork();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(exec_done[0]);
    const int null_input = ::open("/dev/null", O_RDONLY);
    ::dup2(null_input, STDIN_FILENO);
    pipes.BindChild();
    for (const std::string& change : environment_changes) {
      const std::size_t equals = change.find('=');
      if (equals == std::string::npos) {
        ::unsetenv(change.c_str());
      } else {
        ::setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
      }
    }
    if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) ::_exit(126);
    ResetSignals();
    // An ignored signal stays ignored across exec.
    for (int signal_number : ignored_signals) ::signal(signal_number, SIG_IGN);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  pipes.CloseWriteEnds();
  ::close(exec_done[1]);
  char ignored = 0;
  while (::read(exec_done[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  ::close(exec_done[0]);
  return ChildProcess(child, pipes.out[0], pipes.err[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      out_read_(other.out_read_),
      err_read_(other.err_read_),
      output_so_far_(std::move(other.output_so_far_)),
      collected_status_(other.collected_status_) {
  other.pid_ = -1;
  other.out_read_ = -1;
  other.err_read_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Finish();
}

bool ChildProcess::WaitForOutput(std::string_view text) {
  if (out_read_ < 0) return false;
  char buffer[4096];
  while (output_so_far_.find(text) == std::string::npos) {
    const ssize_t got = ::read(out_read_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_so_far_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void ChildProcess::Signal(int signal_number) const {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

bool ChildProcess::WaitUntilCatching(int signal_number, int timeout_ms) const {
  if (pid_ <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!CatchesSignal(pid_, signal_number)) {
    if (ProcessGone(pid_) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool ChildProcess::SignalOnceCaught(int signal_number) const {
  const bool caught = WaitUntilCatching(signal_number);
  Signal(signal_number);
  return caught;
}

bool ChildProcess::EndsWithin(int timeout_ms) {
  if (pid_ <= 0) return true;
  if (collected_status_ >= 0) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      collected_status_ = status;
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ChildResult ChildProcess::Finish() {
  ChildResult result;
  if (pid_ <= 0) return result;
  // Both pipes are small in these tests; read one, then the other.
  result.standard_output = std::move(output_so_far_);
  ReadInto(out_read_, result.standard_output);
  ReadInto(err_read_, result.standard_error);
  ::close(out_read_);
  ::close(err_read_);
  out_read_ = err_read_ = -1;
  int status = collected_status_;
  if (status < 0) ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal_number = WTERMSIG(status);
  }
  return result;
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ChildResult RunInChild(const std::function<void()>& body) {
  return ChildProcess::Start(body).Finish();
}

void DropRootPrivileges() {
  if (::geteuid() != 0) return;
  constexpr gid_t kNobodyGroup = 65534;
  constexpr uid_t kNobodyUser = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 || ::setuid(kNobodyUser) != 0) {
    std::perror("cannot give up root");
    ::_exit(125);
  }
}

ChildResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment_changes) {
  return ChildProcess::StartProgram(path, arguments, environment_changes).Finish();
}

}  // namespace quibex::testing
