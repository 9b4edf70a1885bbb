/*
 * Each call reads /proc afresh and nothing is kept between calls. Questions about time, parent and
 * state go through StatFields, which splits the text after the command name, and Field, which
 * picks an entry by its proc(5) number; the signal mask comes from the status file through
 * StatusValue. A process that can't be read yields no fields or an empty string, which the callers
 * turn into -1, a skipped entry, gone or false.
 */
#include "platform/process_stat_support.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace quibex::testing {

namespace {

// The fields of /proc/<pid>/stat from the third (the state) on: the command
// name before them is in parentheses and may itself hold spaces.
std::optional<std::vector<std::string>> StatFields(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The search runs from the end because the name may hold a ')' too: "12 (a) b) S 1" must give
  // "S" and "1".
  const std::size_t close = text.rfind(')');
  // An unreadable file gives empty text and ends here; the second test keeps substr from throwing
  // past the end.
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::istringstream words(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; words >> field;) fields.push_back(field);
  return fields;
}

// A field by its number in proc(5), counting the process id as 1.
constexpr std::size_t kState = 3;
constexpr std::size_t kParent = 4;
constexpr std::size_t kUserTime = 14;
constexpr std::size_t kSystemTime = 15;

const std::string& Field(const std::vector<std::string>& fields, std::size_t number) {
  static const std::string missing = "0";
  // The parent, number 4, is at index 1. A number below 3 wraps round to a huge index and gets
  // "0", like a field past the end.
  return number - kState < fields.size() ? fields[number - kState] : missing;
}

}  // namespace

std::int64_t ProcessorNanoseconds(pid_t pid) {
  const auto fields = StatFields(std::to_string(pid));
  if (!fields) return -1;
  const std::int64_t ticks =
      std::stoll(Field(*fields, kUserTime)) + std::stoll(Field(*fields, kSystemTime));
  // At 100 ticks a second, one tick counts 10,000,000 ns.
  return ticks * (1000000000LL / ::sysconf(_SC_CLK_TCK));
}

pid_t ChildOf(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = StatFields(name);
    // A process may end between the listing and this read.
    if (!fields) continue;
    if (std::stol(Field(*fields, kParent)) == parent && Field(*fields, kState) != "Z") {
      found = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  ::closedir(proc);
  return found;
}

bool ProcessGone(pid_t pid) {
  const auto fields = StatFields(std::to_string(pid));
  return !fields || Field(*fields, kState) == "Z";
}

bool CatchesSignal(pid_t pid, int signal_number) {
  // A mask in hexadecimal, bit N-1 for signal N.
  const std::string caught = StatusValue(pid, "SigCgt");
  if (caught.empty()) return false;
  const unsigned long long mask = std::stoull(caught, nullptr, 16);
  // Signal 15 is read from bit 14; a number below 1 would make the shift undefined.
  return (mask >> (signal_number - 1) & 1) != 0;
}

std::string StatusValue(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Matching at position 0 with the colon keeps a name from matching inside a line or as the
    // start of a longer name.
    if (line.rfind(name + ":", 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return "";
}

}  // namespace quibex::testing
