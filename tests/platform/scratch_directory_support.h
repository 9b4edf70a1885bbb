// A directory of a test's own under the system's temporary directory, named
// after the test, emptied at the start and removed at the end (write
// permission restored first, for tests that take it away).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quibex::testing {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& purpose);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The names of every entry, sorted: temporary files would show here.
  std::vector<std::string> Entries() const;
  // The bytes of a file in it; empty when there is none.
  std::string Read(const std::string& name) const;
  // Empties it again, for a test that starts over within itself.
  void Clear();

 private:
  std::filesystem::path path_;
};

}  // namespace quibex::testing
