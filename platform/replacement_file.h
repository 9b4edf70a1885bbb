// A file that takes the place of its target only when it is complete: the
// bytes go to a new temporary file beside the target, which is flushed to the
// disk and renamed onto the target's name. A failure at any step removes the
// temporary file and leaves an earlier file of that name as it was; rename
// replaces a symbolic link of that name rather than following it, and refuses
// to replace a directory. The paths are held in place, so writing a file
// allocates nothing.
#pragma once

#include <array>
#include <string_view>

namespace quibex {

// The step that failed, for the caller's message.
enum class ReplaceStep { Create, Write, Replace };

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Discards the temporary file unless Commit succeeded.
  ~ReplacementFile() { Discard(); }

  // Creates the temporary file from the pattern, whose last six characters
  // are XXXXXX, with the permissions a new file gets under the umask. Each
  // call below returns false on failure, with the step and error number kept,
  // and the temporary file already removed.
  bool Create(std::string_view target_path, std::string_view temporary_pattern);
  // Writes every byte, retrying when a signal interrupts.
  bool Write(std::string_view bytes);
  // Flushes, closes and renames the file onto the target.
  bool Commit();
  // Closes and removes the temporary file; the target is untouched.
  void Discard();

  bool IsOpen() const { return descriptor_ >= 0; }
  ReplaceStep FailedStep() const { return failed_step_; }
  int ErrorNumber() const { return error_number_; }

 private:
  bool Fail(ReplaceStep step, int error_number);

  int descriptor_ = -1;
  std::array<char, 4096> target_path_{};
  std::array<char, 4096> temporary_path_{};
  ReplaceStep failed_step_ = ReplaceStep::Create;
  int error_number_ = 0;
};

}  // namespace quibex
