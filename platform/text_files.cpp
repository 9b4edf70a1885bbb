// The text files over the installed platform's file directory, each one an
// output file that is always replaced, with the write failure a test may
// inject. A results file is written from fixed storage.
#include "platform/text_files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/output_file.h"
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
  int error_number = 0;
  const char* failed_step = "";
  std::size_t bytes_written = 0;
  OutputFile output;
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
  file.output.Discard();
}

// The failed step of the output, in the words of the banner line. A file
// that is always replaced fails only in creating, writing or replacing.
void FailFileAt(TextFile& file, const OutputFailure& failure) {
  const char* step = "cannot create";
  if (failure.step == OutputStep::Write) step = "cannot write";
  if (failure.step == OutputStep::Replace) step = "cannot replace";
  FailFile(file, step, failure.error_number);
}

// Fixed room for the path, as the output holds it.
using PathText = std::array<char, 4096>;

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
  PathText final_path{};
  const int final_length = std::snprintf(final_path.data(), final_path.size(), "%s/%.*s", folder,
                                         name_length, name_chars);
  if (final_length < 0 || static_cast<std::size_t>(final_length) >= final_path.size()) {
    FailFile(*file, "cannot create", ENAMETOOLONG);
    return file;
  }
  const std::string_view path(final_path.data(), static_cast<std::size_t>(final_length));
  if (!file->output.Prepare(path, TargetRule::Replace) || !file->output.Create()) {
    FailFileAt(*file, file->output.Failure());
  }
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
  if (!file->output.Write(text.substr(0, length))) {
    FailFileAt(*file, file->output.Failure());
    return;
  }
  file->bytes_written += length;
  if (injected_error != 0) FailFile(*file, "cannot write", injected_error);
}

void WriteLine(TextFile* file) { WriteText(file, "\r\n"); }

void CloseTextFile(TextFile* file) {
  if (file == nullptr || !file->in_use) return;
  if (!file->failed && !file->output.Commit()) FailFileAt(*file, file->output.Failure());
  if (file->failed) {
    RecordFileFailure(*file);
  } else {
    ForgetFileFailure(*file);
  }
  file->in_use = false;
}

std::size_t FileFailureCount() { return file_failure_count; }

const FileFailure& FileFailureAt(std::size_t index) { return file_failures[index]; }

void ResetTextFilesForTest() {
  for (TextFile& file : text_files) file = TextFile{};
  file_failures = {};
  file_failure_count = 0;
}

}  // namespace quibex
