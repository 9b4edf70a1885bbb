#include "platform/replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quibex {

namespace {

// Copies the path with its terminating zero; false when it does not fit.
bool CopyPath(std::string_view path, std::array<char, 4096>& into) {
  if (path.size() >= into.size() || path.find('\0') != std::string_view::npos) return false;
  std::memcpy(into.data(), path.data(), path.size());
  into[path.size()] = '\0';
  return true;
}

}  // namespace

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : descriptor_(other.descriptor_),
      target_path_(other.target_path_),
      temporary_path_(other.temporary_path_),
      failed_step_(other.failed_step_),
      error_number_(other.error_number_) {
  other.descriptor_ = -1;
  other.temporary_path_[0] = '\0';
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    Discard();
    descriptor_ = other.descriptor_;
    target_path_ = other.target_path_;
    temporary_path_ = other.temporary_path_;
    failed_step_ = other.failed_step_;
    error_number_ = other.error_number_;
    other.descriptor_ = -1;
    other.temporary_path_[0] = '\0';
  }
  return *this;
}

bool ReplacementFile::Create(std::string_view target_path, std::string_view temporary_pattern) {
  Discard();
  if (!CopyPath(target_path, target_path_) || !CopyPath(temporary_pattern, temporary_path_)) {
    temporary_path_[0] = '\0';
    return Fail(ReplaceStep::Create, ENAMETOOLONG);
  }
  const int descriptor = ::mkstemp(temporary_path_.data());
  if (descriptor < 0) {
    const int error_number = errno;
    temporary_path_[0] = '\0';
    return Fail(ReplaceStep::Create, error_number);
  }
  descriptor_ = descriptor;
  // mkstemp makes the file private; the file gets the permissions of any
  // file the user creates.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor_, 0666 & ~mask);
  return true;
}

bool ReplacementFile::Write(std::string_view bytes) {
  if (descriptor_ < 0) return Fail(ReplaceStep::Write, EBADF);
  const char* data = bytes.data();
  std::size_t length = bytes.size();
  while (length > 0) {
    const ssize_t written = ::write(descriptor_, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail(ReplaceStep::Write, errno);
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (descriptor_ < 0) return Fail(ReplaceStep::Write, EBADF);
  const int synced = ::fsync(descriptor_);
  const int sync_error = errno;
  const int closed = ::close(descriptor_);
  const int close_error = errno;
  descriptor_ = -1;
  if (synced != 0) return Fail(ReplaceStep::Write, sync_error);
  if (closed != 0) return Fail(ReplaceStep::Write, close_error);
  if (::rename(temporary_path_.data(), target_path_.data()) != 0) {
    return Fail(ReplaceStep::Replace, errno);
  }
  temporary_path_[0] = '\0';
  return true;
}

void ReplacementFile::Discard() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (temporary_path_[0] != '\0') ::unlink(temporary_path_.data());
  temporary_path_[0] = '\0';
}

bool ReplacementFile::Fail(ReplaceStep step, int error_number) {
  Discard();
  failed_step_ = step;
  error_number_ = error_number;
  return false;
}

}  // namespace quibex
