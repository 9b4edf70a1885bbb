// Runs a piece of code, or a program, in a child process and collects what it
// wrote and how it ended: for the exits that end the process itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quibex::testing {

struct ChildResult {
  bool exited = false;  // false: ended by a signal
  int exit_code = -1;
  int signal_number = 0;
  std::string standard_output;
  std::string standard_error;
};

// Forks; the child runs body and then exits with 0.
ChildResult RunInChild(const std::function<void()>& body);

// In a child: gives up root for the "nobody" user, so that file permissions
// apply to it as to an ordinary user (root writes into read-only directories).
void DropRootPrivileges();

// Runs a program with the given environment changes ("NAME=value" sets,
// "NAME" alone unsets), standard input from /dev/null.
ChildResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment_changes);

}  // namespace quibex::testing
