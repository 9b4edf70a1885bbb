// The output file written to a temporary name and renamed when complete.
#include "batch/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quibex::batch {

std::optional<AtomicOutputFile> AtomicOutputFile::Create(const std::string& path,
                                                         std::string& error) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) {
    error = std::string("cannot create it: ") + std::strerror(errno);
    return std::nullopt;
  }
  // mkstemp makes the file private; an output file gets the usual
  // permissions under the process's umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  return AtomicOutputFile(path, std::string(name.data()), descriptor);
}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
  other.temporary_path_.clear();
}

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Discard() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
}

bool AtomicOutputFile::Commit(std::string_view text, std::string& error) {
  if (descriptor_ < 0) {
    error = "the file is already closed";
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(descriptor_, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot write it: ") + std::strerror(errno);
      Discard();
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
    descriptor_ = -1;
    error = std::string("cannot write it: ") + std::strerror(errno);
    Discard();
    return false;
  }
  descriptor_ = -1;
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    error = std::string("cannot put it in place: ") + std::strerror(errno);
    Discard();
    return false;
  }
  temporary_path_.clear();
  return true;
}

}  // namespace quibex::batch
