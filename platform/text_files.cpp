// The text files over the installed platform's file directory, with the
// write failure a test may inject. No allocation: a results file is written
// from fixed storage.
#include "platform/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace quibex {

namespace {

constexpr std::size_t kMaxFileFailures = 100;
std::array<FileFailure, kMaxFileFailures> file_failures{};
std::size_t file_failure_count = 0;

}  // namespace

struct TextFile {
  bool in_use = false;
  bool failed = false;
  int descriptor = -1;
  int error_number = 0;
  const char* failed_step = "";
  std::size_t bytes_written = 0;
  // Paths in place: the results file is written without allocation.
  std::array<char, 4096> final_path{};
  std::array<char, 4096> temporary_path{};
  BoundedString<32> name;
};

namespace {

// A results file is open only while it is written; two slots are plenty.
std::array<TextFile, 2> text_files;

void RecordFileFailure(const TextFile& file) {
  BoundedString<80> reason(file.failed_step);
  reason.Append(": ");
  reason.Append(std::strerror(file.error_number));
  for (std::size_t i = 0; i < file_failure_count; ++i) {
    if (file_failures[i].name == file.name.view()) {
      file_failures[i].reason = reason;
      return;
    }
  }
  if (file_failure_count < kMaxFileFailures) {
    file_failures[file_failure_count++] = {file.name, reason};
  }
}

// A file written complete after an earlier failure is no longer missing, so
// the banner must not name it.
void ForgetFileFailure(const TextFile& file) {
  for (std::size_t i = 0; i < file_failure_count; ++i) {
    if (file_failures[i].name == file.name.view()) {
      for (std::size_t j = i + 1; j < file_failure_count; ++j)
        file_failures[j - 1] = file_failures[j];
      --file_failure_count;
      return;
    }
  }
}

void FailFile(TextFile& file, const char* step, int error_number) {
  if (file.failed) return;
  file.failed = true;
  file.failed_step = step;
  file.error_number = error_number;
}

}  // namespace

TextFile* CreateTextFile(std::string_view name) {
  TextFile* file = nullptr;
  for (TextFile& slot : text_files) {
    if (!slot.in_use) {
      file = &slot;
      break;
    }
  }
  if (file == nullptr) file = &text_files[0];  // never happens: files are written one at a time
  *file = TextFile{};
  file->in_use = true;
  file->name.Assign(name);
  const std::string directory = CurrentPlatform().FileDirectory();
  const char* folder = directory.empty() ? "." : directory.c_str();
  const int name_length = static_cast<int>(file->name.size());
  const char* name_chars = reinterpret_cast<const char*>(file->name.data());
  const int final_length = std::snprintf(file->final_path.data(), file->final_path.size(),
                                         "%s/%.*s", folder, name_length, name_chars);
  const int temporary_length =
      std::snprintf(file->temporary_path.data(), file->temporary_path.size(), "%s/.%.*s.XXXXXX",
                    folder, name_length, name_chars);
  if (final_length < 0 || temporary_length < 0 ||
      static_cast<std::size_t>(temporary_length) >= file->temporary_path.size()) {
    FailFile(*file, "cannot create", ENAMETOOLONG);
    file->temporary_path[0] = '\0';
    return file;
  }
  const int descriptor = ::mkstemp(file->temporary_path.data());
  if (descriptor < 0) {
    FailFile(*file, "cannot create", errno);
    file->temporary_path[0] = '\0';
    return file;
  }
  file->descriptor = descriptor;
  // mkstemp makes the file private; a results sheet is as readable as any
  // file the user creates.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  return file;
}

void WriteText(TextFile* file, std::string_view text) {
  if (file == nullptr || file->failed || text.empty()) return;
  std::size_t length = text.size();
  int injected_error = 0;
  if (const std::optional<FileWriteFault> fault = CurrentPlatform().WriteFault()) {
    if (file->bytes_written + length > fault->after_bytes) {
      length =
          fault->after_bytes > file->bytes_written ? fault->after_bytes - file->bytes_written : 0;
      injected_error = fault->error_number;
    }
  }
  const char* data = text.data();
  while (length > 0) {
    const ssize_t written = ::write(file->descriptor, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      FailFile(*file, "cannot write", errno);
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
    file->bytes_written += static_cast<std::size_t>(written);
  }
  if (injected_error != 0) FailFile(*file, "cannot write", injected_error);
}

void WriteLine(TextFile* file) { WriteText(file, "\r\n"); }

void CloseTextFile(TextFile* file) {
  if (file == nullptr || !file->in_use) return;
  if (file->descriptor >= 0) {
    if (!file->failed && ::fsync(file->descriptor) != 0) FailFile(*file, "cannot write", errno);
    if (::close(file->descriptor) != 0) FailFile(*file, "cannot write", errno);
    file->descriptor = -1;
  }
  // rename replaces a symbolic link of that name rather than following it,
  // and refuses to replace a directory.
  if (!file->failed && ::rename(file->temporary_path.data(), file->final_path.data()) != 0) {
    FailFile(*file, "cannot replace", errno);
  }
  if (file->failed) {
    if (file->temporary_path[0] != '\0') ::unlink(file->temporary_path.data());
    RecordFileFailure(*file);
  } else {
    ForgetFileFailure(*file);
  }
  file->in_use = false;
}

std::size_t FileFailureCount() { return file_failure_count; }

const FileFailure& FileFailureAt(std::size_t index) { return file_failures[index]; }

void ResetTextFilesForTest() {
  for (TextFile& file : text_files) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    if (file.in_use && file.temporary_path[0] != '\0') ::unlink(file.temporary_path.data());
    file = TextFile{};
  }
  file_failures = {};
  file_failure_count = 0;
}

}  // namespace quibex
