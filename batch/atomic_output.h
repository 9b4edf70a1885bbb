// The --output file. What is there already decides how it is written:
//
// - nothing, a regular file, or a symbolic link (to anything else than a
//   FIFO or a character device): replaced atomically when the output is
//   complete. The text goes into an unnamed file in the same directory that
//   is linked under a short temporary name (.quibex-XXXXXX) and renamed onto
//   the name at once, so a kill never leaves a partial file under the name
//   and an earlier file stays whole; only a kill between the link and the
//   rename leaves the temporary name behind. A symbolic link is replaced,
//   never followed.
// - a name for one of the program's open descriptors (/dev/stdout,
//   /dev/fd/N, /proc/self/fd/N, or a link to one): written into that
//   descriptor at its place, as standard output is, never replaced.
// - a FIFO or a character device (/dev/null, a terminal): written into
//   directly, never replaced. A FIFO must have a
//   reader when the run starts; a quit request ends a write that its reader
//   holds up.
// - a directory, a block device or a socket: refused.
//
// Every check that can fail runs in Prepare, before any work: the kind, the
// name's length, a directory where a file can be created, and a sticky
// directory that would refuse the rename.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibex::batch {

// What the checks know of a sticky directory and the file in it.
struct StickyFacts {
  bool directory_sticky = false;
  bool file_exists = false;
  unsigned directory_owner = 0;
  unsigned file_owner = 0;
  unsigned user = 0;
};

// True when the kernel would refuse to rename onto the file: in a sticky
// directory only the owner of the file or of the directory (or root) may
// replace it.
bool StickyDirectoryRefusesReplace(const StickyFacts& facts);

class OutputFile {
 public:
  // Checks the target and, for a FIFO or a device, opens it. Returns none
  // with a one-line error (without the path) when it cannot be written.
  static std::optional<OutputFile> Prepare(const std::string& path, std::string& error);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Puts the whole text in place. False with a one-line error when it could
  // not; nothing of it is then left beside the target.
  bool Commit(std::string_view text, std::string& error);

 private:
  enum class Kind { Replace, Stream };
  OutputFile(std::string path, Kind kind, int descriptor)
      : path_(std::move(path)), kind_(kind), descriptor_(descriptor) {}

  bool CommitReplace(std::string_view text, std::string& error);
  bool CommitStream(std::string_view text, std::string& error);

  std::string path_;
  Kind kind_ = Kind::Replace;
  int descriptor_ = -1;
};

// Writes the text to a new file in the directory, named after the target's
// extension (quibex-bench-XXXXXX.json), and returns its name; none when even
// that fails.
std::optional<std::string> WriteFallbackFile(std::string_view text, const std::string& directory,
                                             const std::string& target_path);

}  // namespace quibex::batch
