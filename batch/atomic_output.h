// An output file that appears complete or not at all: the text goes to a new
// temporary file beside it, which is renamed onto the name only when every
// byte is written and flushed. A failure leaves no partial file and keeps an
// earlier file of that name; an existing symbolic link of that name is
// replaced, never followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/replacement_file.h"

namespace quibex::batch {

class AtomicOutputFile {
 public:
  // Creates the temporary file now, so that a path in a missing or
  // unwritable directory is refused before any work is done.
  static std::optional<AtomicOutputFile> Create(const std::string& path, std::string& error);

  AtomicOutputFile(AtomicOutputFile&& other) noexcept = default;
  AtomicOutputFile& operator=(AtomicOutputFile&&) = delete;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  // The temporary file goes unless Commit succeeded.
  ~AtomicOutputFile() = default;

  // Writes the whole text and renames the file onto its name.
  bool Commit(std::string_view text, std::string& error);

 private:
  explicit AtomicOutputFile(ReplacementFile file) : file_(std::move(file)) {}

  ReplacementFile file_;
};

}  // namespace quibex::batch
