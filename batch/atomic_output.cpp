// The output file over the platform's replacement file, with the messages
// quibex-bench gives for each step.
#include "batch/atomic_output.h"

#include <sys/stat.h>

#include <cstring>

namespace quibex::batch {

namespace {

std::string StepError(const ReplacementFile& file) {
  const char* step = "";
  switch (file.FailedStep()) {
    case ReplaceStep::Create:
      step = "cannot create it: ";
      break;
    case ReplaceStep::Write:
      step = "cannot write it: ";
      break;
    case ReplaceStep::Replace:
      step = "cannot put it in place: ";
      break;
  }
  return step + std::string(std::strerror(file.ErrorNumber()));
}

}  // namespace

std::optional<AtomicOutputFile> AtomicOutputFile::Create(const std::string& path,
                                                         std::string& error) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    error = "is a directory";
    return std::nullopt;
  }
  ReplacementFile file;
  if (!file.Create(path, path + ".XXXXXX")) {
    error = StepError(file);
    return std::nullopt;
  }
  return AtomicOutputFile(std::move(file));
}

bool AtomicOutputFile::Commit(std::string_view text, std::string& error) {
  if (!file_.IsOpen()) {
    error = "the file is already closed";
    return false;
  }
  if (!file_.Write(text) || !file_.Commit()) {
    error = StepError(file_);
    return false;
  }
  return true;
}

}  // namespace quibex::batch
