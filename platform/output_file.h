// The one writer of every file the programs write: the results files, and
// quibex-bench's --output and --chart. A file takes the place of its name
// only when it is complete. The bytes go into an unnamed file in the
// target's directory (O_TMPFILE), which is flushed, linked under a short
// temporary name (.quibex-XXXXXX) and renamed onto the name at once: a kill
// never leaves a partial file under the name, an earlier file stays whole,
// and only a kill between the link and the rename leaves the temporary name
// behind. Where the file system has no unnamed files, or there is no /proc
// to link one through, a named temporary file of that pattern (mkstemp)
// takes its place. The rename replaces a symbolic link of that name, never
// following it, and refuses to replace a directory.
//
// A results file is always replaced so. A quibex-bench output is taken by
// what already stands under its name:
// - a name for one of the program's open descriptors (/dev/stdout,
//   /dev/fd/N, /proc/self/fd/N, or a link that leads to one): written into
//   that descriptor at its place, as standard output is, never replaced. A
//   reader that went away from it is told apart (ReaderGone).
// - a FIFO or a character device (/dev/null, a terminal), or a link to one:
//   written into directly, never replaced. A FIFO must have a reader when the
//   output is prepared. After a quit request the write goes on while the
//   reader takes bytes, and ends when it takes none for a while.
// - a directory, a block device or a socket: refused.
// - nothing, a regular file, or any other link: replaced as above. A regular
//   file's replacement gets its permissions, and its owner and group as far
//   as the process may give them.
// Every check that can fail runs in Prepare, before the caller's work: the
// kind, another user's file in a world-writable sticky directory, the name's
// length, a directory where a file can be created, and a sticky directory
// that would refuse the rename.
//
// The paths are held in place, so preparing, writing and committing a file
// allocates nothing.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_string.h"

namespace quibex {

// How Prepare takes the name.
enum class TargetRule {
  // Replaced by a regular file whatever stands there (the results files).
  Replace,
  // By what stands there, as above (quibex-bench's outputs).
  ByKind,
};

// Where an output failed, for the caller's message. The first group is
// Prepare's refusals, the second the steps of the write.
enum class OutputStep {
  DescriptorNotWritable,  // a name for a descriptor not open for writing
  Inspect,                // the name or its descriptor could not be looked at
  FifoWithoutReader,
  OpenStream,          // a FIFO or a device could not be opened
  ChangedWhileOpened,  // what was opened is no FIFO or device
  Directory,
  BlockDevice,
  Socket,
  OtherKind,
  NoFileBeside,     // no file can be created in the directory
  StickyDirectory,  // the rename onto another user's file would be refused
  OthersFileInStickyDirectory,
  Create,
  Write,
  Stopped,     // a quit request ended a write that the reader stopped taking
  ReaderGone,  // the reader of a descriptor of the caller's went away
  Replace,     // the link or the rename
  // A file kept in place (a store and its journals) refuses these too.
  Fifo,
  CharacterDevice,
  SymbolicLink,
};

struct OutputFailure {
  OutputStep step = OutputStep::Create;
  int error_number = 0;
};

// A file as the file system knows it, so that two names of one file are
// told apart from two files. Only what a write can destroy is compared: a
// regular file (or a link that a write replaces) and a name not yet made.
struct FileIdentity {
  enum class State { Untouchable, Existing, NotMade };
  State state = State::Untouchable;
  // The file's, or for a name not yet made its directory's.
  dev_t device = 0;
  ino_t inode = 0;
  // For a name not yet made: the name in that directory.
  BoundedString<255> name;

  bool IsSameFileAs(const FileIdentity& other) const;
};

// What a read of the path reads (links followed).
FileIdentity IdentifyInput(std::string_view path);
// What a write into the descriptor writes.
FileIdentity IdentifyDescriptor(int descriptor);
// Whether the descriptor is open, and open for writing.
bool DescriptorOpenForWriting(int descriptor);

// What the checks know of a sticky directory and the file in it.
struct StickyFacts {
  bool directory_sticky = false;
  bool file_exists = false;
  unsigned directory_owner = 0;
  unsigned file_owner = 0;
  unsigned user = 0;
  bool directory_world_writable = false;
};

// True when the kernel would refuse to rename onto the file: in a sticky
// directory only the owner of the file or of the directory (or root) may
// replace it.
bool StickyDirectoryRefusesReplace(const StickyFacts& facts);
// True when the file is another user's (neither ours nor the directory
// owner's) in a sticky directory that anyone may write to, such as /tmp:
// anyone could have planted it under the name we were given, to receive
// what we write or to have us destroy it. The kernel's protected_fifos and
// protected_regular refuse such a file to an open that would create it, root
// included; quibex-bench refuses it too, a FIFO, a device or a regular file.
bool StickyDirectoryProtectsFile(const StickyFacts& facts);

// A file that is opened and changed in place rather than replaced, as a
// database is, and the files its library makes beside it (journals): the
// outputs' rules hold for each of them before anything is opened. A link is
// followed only where it cannot have been planted: one of another user's in
// a sticky directory that anyone may write to is refused, as the kernel's
// protected_symlinks refuses it, and so is any other file of another user
// there. The file must be a regular file or not yet made; a file beside it
// must be a regular file or not there (a link there is refused wherever it
// stands).
struct KeptFileCheck {
  // Empty when every check passed.
  std::optional<OutputFailure> failure;
  // The name that failed: the file's as given, or the one beside it.
  std::string failed_path;
  // The name the links lead to, to be opened without following a link.
  std::string resolved_path;
  bool exists = false;
  // What each file is to a write, the file first and then those beside it
  // in the order of the suffixes; a name not made yet by its directory.
  std::vector<FileIdentity> identities;
};
KeptFileCheck CheckKeptFile(std::string_view path,
                            std::span<const std::string_view> beside_suffixes);

class OutputFile {
 public:
  // After a quit request a write into a stream goes on while its reader
  // takes bytes, so that the output arrives whole; a reader that takes
  // none for this long has stopped reading, and waiting for it would keep
  // the program from ending.
  static constexpr int kReaderPauseAfterQuitMs = 2000;

  OutputFile() = default;
  // Tests only: another pause than kReaderPauseAfterQuitMs.
  explicit OutputFile(int reader_pause_after_quit_ms)
      : reader_pause_after_quit_ms_(reader_pause_after_quit_ms) {}
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Discards what is not committed; the target stays as it was.
  ~OutputFile() { Discard(); }

  // Looks at the target by the rule and, for a FIFO, a device or a
  // descriptor name, opens it. Each call below returns false on failure, with
  // the failure kept and everything of this file already removed.
  bool Prepare(std::string_view path, TargetRule rule);
  // Creates the new file of a target to replace, before anything is written
  // into it: with the permissions a new file gets under the umask, or, to
  // replace a regular file, with that file's permissions, and its owner and
  // group where the process may give them (any as root, otherwise a group
  // the user is a member of). A stream needs none.
  bool Create();
  // Writes every byte, retrying when a signal interrupts.
  bool Write(std::string_view bytes);
  // Puts the file in place (flushed, linked, renamed), or closes the stream.
  bool Commit();
  // Create, Write and Commit of the whole text.
  bool CommitText(std::string_view text);
  // Closes and removes what is not committed; the target is untouched.
  void Discard();

  bool IsOpen() const { return descriptor_ >= 0; }
  const OutputFailure& Failure() const { return failure_; }
  // What a write of this output destroys or writes into; known after a
  // Prepare by kind.
  const FileIdentity& Identity() const { return identity_; }

 private:
  using PathText = std::array<char, 4096>;
  // A stream is a FIFO or device the writer opened, or a descriptor of the
  // caller's.
  enum class Kind { Replace, Stream, CallersDescriptor };
  enum class Temporary { None, Unnamed, Named };

  bool PrepareByKind();
  bool Fail(OutputStep step, int error_number);

  PathText target_path_{};
  PathText directory_{};
  // The temporary name while one exists; empty otherwise.
  PathText temporary_path_{};
  Kind kind_ = Kind::Replace;
  Temporary temporary_ = Temporary::None;
  int descriptor_ = -1;
  OutputFailure failure_;
  FileIdentity identity_;
  int reader_pause_after_quit_ms_ = kReaderPauseAfterQuitMs;
};

// Writes the text to a new file of its own, stem-XXXXXX with the target's
// extension, in $TMPDIR (when it is an absolute path) or /tmp: the place for
// output that could not be put where it was asked. Returns its path; none
// when even that failed, and then nothing is left of it.
std::optional<std::string> WriteFallbackFile(std::string_view text, std::string_view target_path,
                                             std::string_view stem);

}  // namespace quibex
