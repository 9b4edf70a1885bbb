// The writer: the checks before the work, the temporary file and its
// rename, the write into a stream that a quit request may end when its
// reader stops taking it, and the fallback file.
#include "platform/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/quit_signals.h"

namespace quibex {

namespace {

using PathText = std::array<char, 4096>;

// The temporary names: short, so that a target name of the file system's
// full length still works.
constexpr std::string_view kTemporaryName = ".quibex-XXXXXX";
constexpr std::size_t kRandomLetters = 6;
// Copies the text with its terminating zero; false when it does not fit.
bool CopyPath(std::string_view text, PathText& into) {
  if (text.size() >= into.size() || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(into.data(), text.data(), text.size());
  into[text.size()] = '\0';
  return true;
}

// directory/name; false when it does not fit.
bool JoinPath(std::string_view directory, std::string_view name, PathText& into) {
  const int length =
      std::snprintf(into.data(), into.size(), "%.*s/%.*s", static_cast<int>(directory.size()),
                    directory.data(), static_cast<int>(name.size()), name.data());
  return length >= 0 && static_cast<std::size_t>(length) < into.size();
}

std::string_view DirectoryOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Replaces the last six characters, XXXXXX, by random letters and digits.
void FillRandomLetters(char* end) {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, kRandomLetters> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<unsigned char>((now.tv_nsec >> (i * 5)) ^ ::getpid());
    }
  }
  char* const first = end - bytes.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) first[i] = kLetters[bytes[i] % kLetters.size()];
}

// The temporary name in the directory with fresh random letters.
bool RandomTemporaryPath(std::string_view directory, PathText& into) {
  if (!JoinPath(directory, kTemporaryName, into)) return false;
  FillRandomLetters(into.data() + std::strlen(into.data()));
  return true;
}

// What open(O_TMPFILE) says of a file system without unnamed files.
bool NoUnnamedFiles(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

bool WriteAll(int descriptor, std::string_view bytes, int& error_number) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes all of the bytes into a FIFO or device without letting a reader
// that stops reading hold off a quit request; EINTR in error_number when a
// quit ended the write, the reader having taken nothing for
// reader_pause_ms after it. The descriptor's flags stay as they are:
// standard output shares them with the caller's shell, and a kill while they
// were changed would leave its terminal or pipe non-blocking. So each write
// first waits for room and writes at most PIPE_BUF bytes, which a pipe with
// room takes without blocking. A regular file behind a descriptor name is
// always writable and takes the whole text at once.
bool WriteAllUnlessQuit(int descriptor, std::string_view bytes, int reader_pause_ms,
                        int& error_number) {
  struct stat status {};
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  while (!bytes.empty()) {
    if (!regular) {
      DescriptorWait waited = WaitForDescriptorOrQuit(descriptor, POLLOUT, -1);
      if (waited == DescriptorWait::Woken) {
        waited = WaitForDescriptor(descriptor, POLLOUT, -1, reader_pause_ms);
        if (waited == DescriptorWait::TimedOut) {
          error_number = EINTR;
          return false;
        }
      }
      // Ready includes an error or hang-up, which the write will tell.
      if (waited == DescriptorWait::Failed) {
        error_number = errno;
        return false;
      }
    }
    const std::size_t size = regular ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t written = ::write(descriptor, bytes.data(), size);
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno != EINTR && errno != EAGAIN) {
      error_number = errno;
      return false;
    }
  }
  return true;
}

// The write into a stream with SIGPIPE held: a reader that went away must be
// an error to report, not a signal that ends the program and loses the
// output.
bool WriteToStream(int descriptor, std::string_view bytes, int reader_pause_ms, int& error_number) {
  PipeSignalHeld pipe_signal_held;
  const bool written = WriteAllUnlessQuit(descriptor, bytes, reader_pause_ms, error_number);
  if (!written && error_number == EPIPE) pipe_signal_held.TakeBackRaisedSignal();
  return written;
}

// Whether a file can be created in the directory, tried without leaving a
// name behind: an unnamed file where the file system has them, else a
// probe removed at once.
bool CanCreateIn(const char* directory, int& error_number) {
  const int unnamed = ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    return true;
  }
  if (!NoUnnamedFiles(errno)) {
    error_number = errno;
    return false;
  }
  PathText probe{};
  if (!RandomTemporaryPath(directory, probe)) {
    error_number = ENAMETOOLONG;
    return false;
  }
  const int named = ::open(probe.data(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (named < 0) {
    error_number = errno;
    return false;
  }
  ::close(named);
  ::unlink(probe.data());
  return true;
}

// The number after the prefix, as /dev/fd/ and its like spell a descriptor.
std::optional<int> DescriptorNumberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() ||
      name.size() > prefix.size() + 9) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The number of an open descriptor of this process that the name stands
// for: /dev/stdout, /dev/fd/N, /proc/self/fd/N, or a symbolic link that
// leads to one. Such a name is the descriptor itself, not a file to replace:
// replacing /dev/stdout would put a regular file in /dev.
std::optional<int> DescriptorNamedBy(const char* path) {
  std::array<char, 32> own_folder{};
  std::snprintf(own_folder.data(), own_folder.size(), "/proc/%d/fd/", static_cast<int>(::getpid()));
  const std::string_view prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                       own_folder.data()};
  PathText current{};
  if (!CopyPath(path, current)) return std::nullopt;
  // As many links as the kernel itself follows.
  for (int hop = 0; hop < 40; ++hop) {
    for (const std::string_view prefix : prefixes) {
      if (const std::optional<int> number = DescriptorNumberAfter(current.data(), prefix)) {
        return number;
      }
    }
    PathText target{};
    const ssize_t length = ::readlink(current.data(), target.data(), target.size() - 1);
    if (length <= 0) break;
    const std::string_view next(target.data(), static_cast<std::size_t>(length));
    PathText followed{};
    const bool fits = next.front() == '/' ? CopyPath(next, followed)
                                          : JoinPath(DirectoryOf(current.data()), next, followed);
    if (!fits) break;
    current = followed;
  }
  return std::nullopt;
}

// The replaced file's read, write and execute permissions (not its set-ID
// or sticky bits, which no text of ours should carry), and its owner and
// group as far as the process may give them: both as root, else the group
// where the user is a member of it. What cannot be given stays as the new
// file has it.
void TakeOwnerAndPermissions(int descriptor, const struct stat& replaced) {
  if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0) {
    [[maybe_unused]] const int group_only =
        ::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
  }
  ::fchmod(descriptor, replaced.st_mode & 0777);
}

FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  if (S_ISREG(status.st_mode)) identity.state = FileIdentity::State::Existing;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return identity;
}

}  // namespace

bool FileIdentity::IsSameFileAs(const FileIdentity& other) const {
  return state != State::Untouchable && state == other.state && device == other.device &&
         inode == other.inode && (state != State::NotMade || name == other.name.view());
}

FileIdentity IdentifyInput(std::string_view path) {
  PathText text{};
  struct stat status {};
  if (!CopyPath(path, text) || ::stat(text.data(), &status) != 0) return {};
  return IdentityOf(status);
}

FileIdentity IdentifyDescriptor(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return {};
  return IdentityOf(status);
}

bool DescriptorOpenForWriting(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

bool StickyDirectoryRefusesReplace(const StickyFacts& facts) {
  return facts.directory_sticky && facts.file_exists && facts.user != 0 &&
         facts.user != facts.file_owner && facts.user != facts.directory_owner;
}

bool StickyDirectoryProtectsFile(const StickyFacts& facts) {
  return facts.directory_sticky && facts.directory_world_writable && facts.file_exists &&
         facts.file_owner != facts.user && facts.file_owner != facts.directory_owner;
}

namespace {

// Who owns the name and its directory, for the sticky-directory rule.
StickyFacts StickyFactsOf(const char* path, const struct stat& status) {
  StickyFacts facts;
  PathText directory{};
  struct stat folder {};
  if (!CopyPath(DirectoryOf(path), directory) || ::stat(directory.data(), &folder) != 0) {
    return facts;
  }
  facts.directory_sticky = (folder.st_mode & S_ISVTX) != 0;
  facts.directory_world_writable = (folder.st_mode & S_IWOTH) != 0;
  facts.file_exists = true;
  facts.directory_owner = folder.st_uid;
  facts.file_owner = status.st_uid;
  facts.user = ::geteuid();
  return facts;
}

// The refusal of a file that is not a regular file.
std::optional<OutputStep> RefusedKind(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return std::nullopt;
    case S_IFDIR:
      return OutputStep::Directory;
    case S_IFIFO:
      return OutputStep::Fifo;
    case S_IFCHR:
      return OutputStep::CharacterDevice;
    case S_IFBLK:
      return OutputStep::BlockDevice;
    case S_IFSOCK:
      return OutputStep::Socket;
    case S_IFLNK:
      return OutputStep::SymbolicLink;
    default:
      return OutputStep::OtherKind;
  }
}

// What a write of a name not made yet would make: the directory's file.
FileIdentity NotMadeIdentity(const char* path) {
  FileIdentity identity;
  PathText directory{};
  struct stat folder {};
  if (!CopyPath(DirectoryOf(path), directory) || ::stat(directory.data(), &folder) != 0) {
    return identity;
  }
  identity.state = FileIdentity::State::NotMade;
  identity.device = folder.st_dev;
  identity.inode = folder.st_ino;
  identity.name.Assign(NameOf(path));
  return identity;
}

// False when a link on the way from the name, or the file it ends at, is
// another user's in a sticky directory that anyone may write to.
bool LinksPassStickyRule(const char* path) {
  PathText current{};
  if (!CopyPath(path, current)) return false;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (::lstat(current.data(), &status) != 0) return false;
    if (StickyDirectoryProtectsFile(StickyFactsOf(current.data(), status))) return false;
    if (!S_ISLNK(status.st_mode)) return true;
    PathText target{};
    const ssize_t length = ::readlink(current.data(), target.data(), target.size() - 1);
    if (length <= 0) return false;
    const std::string_view next(target.data(), static_cast<std::size_t>(length));
    PathText followed{};
    const bool fits = next.front() == '/' ? CopyPath(next, followed)
                                          : JoinPath(DirectoryOf(current.data()), next, followed);
    if (!fits) return false;
    current = followed;
  }
  return false;
}

}  // namespace

KeptFileCheck CheckKeptFile(std::string_view path,
                            std::span<const std::string_view> beside_suffixes) {
  KeptFileCheck check;
  auto fail = [&check](OutputStep step, int error_number, std::string_view failed) {
    check.failure = OutputFailure{step, error_number};
    check.failed_path = std::string(failed);
    check.identities.clear();
    return check;
  };
  PathText current{};
  if (!CopyPath(path, current)) return fail(OutputStep::Inspect, ENAMETOOLONG, path);
  // As many links as the kernel itself follows; each is judged where it
  // stands before it is followed.
  struct stat status {};
  bool resolved = false;
  for (int hop = 0; hop < 40 && !resolved; ++hop) {
    if (::lstat(current.data(), &status) != 0) {
      if (errno != ENOENT) return fail(OutputStep::Inspect, errno, path);
      resolved = true;
      break;
    }
    if (StickyDirectoryProtectsFile(StickyFactsOf(current.data(), status))) {
      return fail(OutputStep::OthersFileInStickyDirectory, EPERM, path);
    }
    if (!S_ISLNK(status.st_mode)) {
      if (const std::optional<OutputStep> refused = RefusedKind(status.st_mode)) {
        return fail(*refused, 0, path);
      }
      check.exists = true;
      resolved = true;
      break;
    }
    PathText target{};
    const ssize_t length = ::readlink(current.data(), target.data(), target.size() - 1);
    if (length <= 0) return fail(OutputStep::Inspect, length < 0 ? errno : ENOENT, path);
    const std::string_view next(target.data(), static_cast<std::size_t>(length));
    PathText followed{};
    const bool fits = next.front() == '/' ? CopyPath(next, followed)
                                          : JoinPath(DirectoryOf(current.data()), next, followed);
    if (!fits) return fail(OutputStep::Inspect, ENAMETOOLONG, path);
    current = followed;
  }
  if (!resolved) return fail(OutputStep::Inspect, ELOOP, path);
  check.resolved_path = current.data();
  check.identities.push_back(check.exists ? IdentityOf(status) : NotMadeIdentity(current.data()));
  for (const std::string_view suffix : beside_suffixes) {
    PathText beside{};
    if (!CopyPath(check.resolved_path + std::string(suffix), beside)) {
      return fail(OutputStep::Inspect, ENAMETOOLONG, check.resolved_path + std::string(suffix));
    }
    struct stat beside_status {};
    if (::lstat(beside.data(), &beside_status) != 0) {
      if (errno != ENOENT) return fail(OutputStep::Inspect, errno, beside.data());
      check.identities.push_back(NotMadeIdentity(beside.data()));
      continue;
    }
    if (StickyDirectoryProtectsFile(StickyFactsOf(beside.data(), beside_status))) {
      return fail(OutputStep::OthersFileInStickyDirectory, EPERM, beside.data());
    }
    if (const std::optional<OutputStep> refused = RefusedKind(beside_status.st_mode)) {
      return fail(*refused, 0, beside.data());
    }
    check.identities.push_back(IdentityOf(beside_status));
  }
  return check;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_path_(other.target_path_),
      directory_(other.directory_),
      temporary_path_(other.temporary_path_),
      kind_(other.kind_),
      temporary_(other.temporary_),
      descriptor_(other.descriptor_),
      failure_(other.failure_),
      identity_(other.identity_),
      reader_pause_after_quit_ms_(other.reader_pause_after_quit_ms_) {
  other.descriptor_ = -1;
  other.temporary_path_[0] = '\0';
  other.temporary_ = Temporary::None;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    target_path_ = other.target_path_;
    directory_ = other.directory_;
    temporary_path_ = other.temporary_path_;
    kind_ = other.kind_;
    temporary_ = other.temporary_;
    descriptor_ = other.descriptor_;
    failure_ = other.failure_;
    identity_ = other.identity_;
    reader_pause_after_quit_ms_ = other.reader_pause_after_quit_ms_;
    other.descriptor_ = -1;
    other.temporary_path_[0] = '\0';
    other.temporary_ = Temporary::None;
  }
  return *this;
}

bool OutputFile::Prepare(std::string_view path, TargetRule rule) {
  Discard();
  kind_ = Kind::Replace;
  identity_ = {};
  // A path the system takes no longer is refused as a look at it would be.
  if (!CopyPath(path, target_path_)) {
    target_path_[0] = '\0';
    return Fail(rule == TargetRule::ByKind ? OutputStep::Inspect : OutputStep::Create,
                ENAMETOOLONG);
  }
  CopyPath(DirectoryOf(path), directory_);
  return rule == TargetRule::Replace || PrepareByKind();
}

bool OutputFile::PrepareByKind() {
  if (const std::optional<int> named = DescriptorNamedBy(target_path_.data())) {
    if (!DescriptorOpenForWriting(*named)) return Fail(OutputStep::DescriptorNotWritable, EBADF);
    // Written like standard output itself: at its place, with its flags.
    const int descriptor = ::fcntl(*named, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return Fail(OutputStep::Inspect, errno);
    descriptor_ = descriptor;
    kind_ = Kind::CallersDescriptor;
    identity_ = IdentifyDescriptor(descriptor);
    return true;
  }
  struct stat target {};
  const bool exists = ::lstat(target_path_.data(), &target) == 0;
  if (!exists && errno != ENOENT) return Fail(OutputStep::Inspect, errno);
  struct stat followed = target;
  if (exists && S_ISLNK(target.st_mode) && ::stat(target_path_.data(), &followed) != 0) {
    followed = target;  // a dangling link: replaced like any link
  }
  const mode_t type = followed.st_mode & S_IFMT;
  struct stat directory {};
  const bool directory_known = ::stat(directory_.data(), &directory) == 0;
  StickyFacts facts;
  if (directory_known) {
    facts.directory_sticky = (directory.st_mode & S_ISVTX) != 0;
    facts.directory_world_writable = (directory.st_mode & S_IWOTH) != 0;
    facts.file_exists = exists;
    facts.directory_owner = directory.st_uid;
    facts.file_owner = target.st_uid;
    facts.user = ::geteuid();
  }
  // Before a FIFO or device is opened, which its owner could notice. A link
  // is replaced, never written through, unless it leads to a stream.
  const mode_t own_type = target.st_mode & S_IFMT;
  if (exists && (own_type == S_IFREG || own_type == S_IFIFO || own_type == S_IFCHR) &&
      StickyDirectoryProtectsFile(facts)) {
    return Fail(OutputStep::OthersFileInStickyDirectory, EPERM);
  }
  // A link to a stream is written through, so every link on the way and the
  // stream itself are judged where they stand, as the stream would be.
  if (exists && S_ISLNK(target.st_mode) && (type == S_IFIFO || type == S_IFCHR) &&
      !LinksPassStickyRule(target_path_.data())) {
    return Fail(OutputStep::OthersFileInStickyDirectory, EPERM);
  }
  if (exists && (type == S_IFIFO || type == S_IFCHR)) {
    // O_NONBLOCK: a FIFO that nobody reads fails at once instead of waiting.
    const int descriptor =
        ::open(target_path_.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
      return errno == ENXIO && type == S_IFIFO ? Fail(OutputStep::FifoWithoutReader, errno)
                                               : Fail(OutputStep::OpenStream, errno);
    }
    descriptor_ = descriptor;
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 ||
        (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode))) {
      return Fail(OutputStep::ChangedWhileOpened, 0);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    kind_ = Kind::Stream;
    return true;
  }
  if (exists && !S_ISLNK(target.st_mode)) {
    switch (type) {
      case S_IFREG:
        break;
      case S_IFDIR:
        return Fail(OutputStep::Directory, EISDIR);
      case S_IFBLK:
        return Fail(OutputStep::BlockDevice, 0);
      case S_IFSOCK:
        return Fail(OutputStep::Socket, 0);
      default:
        return Fail(OutputStep::OtherKind, 0);
    }
  }
  const std::string_view name = NameOf(target_path_.data());
  const long name_max = ::pathconf(directory_.data(), _PC_NAME_MAX);
  if (name_max > 0 && name.size() > static_cast<std::size_t>(name_max)) {
    return Fail(OutputStep::Create, ENAMETOOLONG);
  }
  int error_number = 0;
  if (!CanCreateIn(directory_.data(), error_number)) {
    return Fail(OutputStep::NoFileBeside, error_number);
  }
  if (directory_known) {
    if (StickyDirectoryRefusesReplace(facts)) return Fail(OutputStep::StickyDirectory, EPERM);
    if (!exists) {
      identity_.state = FileIdentity::State::NotMade;
      identity_.device = directory.st_dev;
      identity_.inode = directory.st_ino;
      identity_.name.Assign(name);
    }
  }
  if (exists) {
    // The name itself is what the rename replaces, a link as much as a file.
    identity_.state = FileIdentity::State::Existing;
    identity_.device = target.st_dev;
    identity_.inode = target.st_ino;
  }
  return true;
}

bool OutputFile::Create() {
  if (kind_ != Kind::Replace) return true;
  Discard();
  // A regular file under the name: the user's choice of who may read it
  // holds for its replacement too. A link is replaced by a new file.
  struct stat replaced {};
  const bool replaces_file =
      ::lstat(target_path_.data(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  const int unnamed = ::open(directory_.data(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    // The unnamed file is linked through /proc; without it, a named one
    // serves.
    std::array<char, 32> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", unnamed);
    struct stat status {};
    if (::lstat(link.data(), &status) == 0) {
      descriptor_ = unnamed;
      temporary_ = Temporary::Unnamed;
      if (replaces_file) TakeOwnerAndPermissions(unnamed, replaced);
      return true;
    }
    ::close(unnamed);
  } else if (!NoUnnamedFiles(errno)) {
    return Fail(OutputStep::Create, errno);
  }
  if (!JoinPath(directory_.data(), kTemporaryName, temporary_path_)) {
    temporary_path_[0] = '\0';
    return Fail(OutputStep::Create, ENAMETOOLONG);
  }
  const int named = ::mkostemp(temporary_path_.data(), O_CLOEXEC);
  if (named < 0) {
    const int error_number = errno;
    temporary_path_[0] = '\0';
    return Fail(OutputStep::Create, error_number);
  }
  descriptor_ = named;
  temporary_ = Temporary::Named;
  if (replaces_file) {
    TakeOwnerAndPermissions(named, replaced);
  } else {
    // mkstemp makes the file private; the file gets the permissions of any
    // file the user creates, as the unnamed file does.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(named, 0666 & ~mask);
  }
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (descriptor_ < 0) return Fail(OutputStep::Write, EBADF);
  int error_number = 0;
  if (kind_ != Kind::Replace) {
    if (WriteToStream(descriptor_, bytes, reader_pause_after_quit_ms_, error_number)) return true;
    if (error_number == EINTR) return Fail(OutputStep::Stopped, error_number);
    // The caller's reader has taken what it wanted (quibex-bench | head -1);
    // the reader of a FIFO of our own going away is a failure.
    if (error_number == EPIPE && kind_ == Kind::CallersDescriptor) {
      return Fail(OutputStep::ReaderGone, error_number);
    }
    return Fail(OutputStep::Write, error_number);
  }
  return WriteAll(descriptor_, bytes, error_number) || Fail(OutputStep::Write, error_number);
}

bool OutputFile::Commit() {
  if (descriptor_ < 0) return Fail(OutputStep::Write, EBADF);
  const int descriptor = descriptor_;
  if (kind_ != Kind::Replace) {
    descriptor_ = -1;
    return ::close(descriptor) == 0 || Fail(OutputStep::Write, errno);
  }
  if (::fsync(descriptor) != 0) return Fail(OutputStep::Write, errno);
  if (temporary_ == Temporary::Unnamed) {
    // The name exists only between the link and the rename.
    std::array<char, 32> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", descriptor);
    bool linked = false;
    for (int attempt = 0; !linked && attempt < 16; ++attempt) {
      if (!RandomTemporaryPath(directory_.data(), temporary_path_)) {
        errno = ENAMETOOLONG;
        break;
      }
      linked =
          ::linkat(AT_FDCWD, link.data(), AT_FDCWD, temporary_path_.data(), AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) break;
    }
    if (!linked) {
      temporary_path_[0] = '\0';
      return Fail(OutputStep::Replace, errno);
    }
  }
  descriptor_ = -1;
  if (::close(descriptor) != 0) return Fail(OutputStep::Write, errno);
  if (::rename(temporary_path_.data(), target_path_.data()) != 0) {
    return Fail(OutputStep::Replace, errno);
  }
  temporary_path_[0] = '\0';
  temporary_ = Temporary::None;
  return true;
}

bool OutputFile::CommitText(std::string_view text) { return Create() && Write(text) && Commit(); }

void OutputFile::Discard() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (temporary_path_[0] != '\0') ::unlink(temporary_path_.data());
  temporary_path_[0] = '\0';
  temporary_ = Temporary::None;
}

bool OutputFile::Fail(OutputStep step, int error_number) {
  Discard();
  failure_ = {step, error_number};
  return false;
}

std::optional<std::string> WriteFallbackFile(std::string_view text, std::string_view target_path,
                                             std::string_view stem) {
  const char* temporary_directory = std::getenv("TMPDIR");
  const std::string_view directory = temporary_directory != nullptr && temporary_directory[0] == '/'
                                         ? temporary_directory
                                         : "/tmp";
  std::string_view extension;
  const std::string_view name = NameOf(target_path);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 8) {
    extension = name.substr(dot);
  }
  std::string path = std::string(directory) + "/" + std::string(stem) + "-XXXXXX";
  path += extension;
  const int descriptor = ::mkostemps(path.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  int error_number = 0;
  const bool written = WriteAll(descriptor, text, error_number) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace quibex
