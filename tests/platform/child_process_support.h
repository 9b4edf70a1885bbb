// Runs a piece of code, or a program, in a child process and collects what it
// wrote and how it ended: for the exits that end the process itself, and for
// signals sent to a running child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quibex::testing {

struct ChildResult {
  bool exited = false;  // false: ended by a signal
  int exit_code = -1;
  int signal_number = 0;
  std::string standard_output;
  std::string standard_error;
};

// A child that is running: the test may read its output as it comes and send
// it signals, then collects it with Finish.
class ChildProcess {
 public:
  // Forks; the child runs body and then exits with 0. Stdio is flushed first,
  // so the child never repeats text the parent had buffered. In the child
  // every signal starts at its default and none is blocked.
  static ChildProcess Start(const std::function<void()>& body);
  // Runs a program with the given environment changes ("NAME=value" sets,
  // "NAME" alone unsets), standard input from /dev/null, every signal at its
  // default and unblocked but those given ignored (as a shell's nohup leaves
  // them), and in the working directory given (the test's own when empty).
  // Returns once the program has replaced the child.
  static ChildProcess StartProgram(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment_changes,
                                   const std::vector<int>& ignored_signals = {},
                                   const std::string& working_directory = "");

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Collects a child that was not finished, so none is left behind.
  ~ChildProcess();

  // Reads standard output until it holds the text; false if the child closed
  // it first. What was read stays part of the result.
  bool WaitForOutput(std::string_view text);
  // What standard output has brought so far through WaitForOutput.
  const std::string& OutputSoFar() const { return output_so_far_; }
  void Signal(int signal_number) const;
  // Waits, polling, until the child has a handler for the signal; false if
  // none came within the time or the child ended. A signal sent while a
  // program is still starting would meet the default action instead.
  bool WaitUntilCatching(int signal_number, int timeout_ms = 20000) const;
  // WaitUntilCatching, then the signal (sent all the same when it failed).
  bool SignalOnceCaught(int signal_number) const;
  pid_t Pid() const { return pid_; }
  // Waits up to the time for the child to end; false if it is still running
  // then (it is left running, for the test to look at or to kill).
  bool EndsWithin(int timeout_ms);
  // Reads the rest of both outputs and waits for the child to end.
  ChildResult Finish();

 private:
  ChildProcess(pid_t pid, int out_read, int err_read)
      : pid_(pid), out_read_(out_read), err_read_(err_read) {}

  pid_t pid_ = -1;
  int out_read_ = -1;
  int err_read_ = -1;
  std::string output_so_far_;
  // The wait status once EndsWithin has collected the child.
  int collected_status_ = -1;
};

// The full path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

// ChildProcess::Start(body).Finish().
ChildResult RunInChild(const std::function<void()>& body);

// In a child: gives up root for the "nobody" user, so that file permissions
// apply to it as to an ordinary user (root writes into read-only directories).
void DropRootPrivileges();

// ChildProcess::StartProgram(...).Finish().
ChildResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment_changes);

}  // namespace quibex::testing
