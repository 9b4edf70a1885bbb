/*
 * Gives a test its own directory, whose path joins the purpose, the process id and the running
 * test's name, so test processes running side by side stay apart. Two objects with the same
 * purpose in one test would share the path, and the second would wipe the first's files.
 */
#include "platform/scratch_directory_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quibex::testing {

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory(const std::string& purpose) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  path_ = fs::temp_directory_path() / ("quibex-" + purpose + "-" + std::to_string(::getpid()) +
                                       "-" + (test != nullptr ? test->name() : "outside"));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code these calls report failure without throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified, so tests could not compare lists without this.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScratchDirectory::Read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void ScratchDirectory::Clear() {
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add);
  fs::remove_all(path_);
  fs::create_directories(path_);
}

}  // namespace quibex::testing
