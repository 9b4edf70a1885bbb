// The --output file: checks before the work, the write when it is done.
#include "batch/atomic_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/quit_signals.h"
#include "platform/replacement_file.h"
#include "platform/services.h"

namespace quibex::batch {

namespace {

std::string Reason(int error_number) { return std::strerror(error_number); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six random letters and digits for a temporary name.
std::string RandomSuffix() {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>((now.tv_nsec >> (i * 5)) ^ ::getpid());
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix.push_back(kLetters[byte % (sizeof kLetters - 1)]);
  return suffix;
}

bool WriteAll(int descriptor, std::string_view text, int& error_number) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Whether a file can be created in the directory, tried without leaving a
// name behind: an unnamed file where the file system has them, else a
// probe removed at once.
bool CanCreateIn(const std::string& directory, int& error_number) {
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error_number = errno;
    return false;
  }
  std::string probe = directory + "/.quibex-" + RandomSuffix();
  const int named = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (named < 0) {
    error_number = errno;
    return false;
  }
  ::close(named);
  ::unlink(probe.c_str());
  return true;
}

// The number of an open descriptor of this process that the name stands
// for: /dev/stdout, /dev/fd/N, /proc/self/fd/N, or a symbolic link that
// leads to one. Such a name is the descriptor itself, not a file to replace:
// replacing /dev/stdout would put a regular file in /dev.
std::optional<int> DescriptorNamedBy(const std::string& path) {
  auto number_after = [](std::string_view name, std::string_view prefix) -> std::optional<int> {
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
  };
  const std::string own_fd_folder = "/proc/" + std::to_string(::getpid()) + "/fd/";
  std::string current = path;
  // As many links as the kernel itself follows.
  for (int hop = 0; hop < 40; ++hop) {
    for (const std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own_fd_folder)}) {
      if (const std::optional<int> number = number_after(current, prefix)) return number;
    }
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size() - 1);
    if (length <= 0) break;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
  }
  return std::nullopt;
}

}  // namespace

bool StickyDirectoryRefusesReplace(const StickyFacts& facts) {
  return facts.directory_sticky && facts.file_exists && facts.user != 0 &&
         facts.user != facts.file_owner && facts.user != facts.directory_owner;
}

std::optional<OutputFile> OutputFile::Prepare(const std::string& path, std::string& error) {
  if (const std::optional<int> named = DescriptorNamedBy(path)) {
    const int flags = ::fcntl(*named, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = "names a descriptor that is not open for writing";
      return std::nullopt;
    }
    // Written like standard output itself: at its place, with its flags.
    const int descriptor = ::fcntl(*named, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
      error = "cannot use it: " + Reason(errno);
      return std::nullopt;
    }
    return OutputFile(path, Kind::Stream, descriptor);
  }
  struct stat target {};
  bool exists = ::lstat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) {
    error = "cannot use it: " + Reason(errno);
    return std::nullopt;
  }
  struct stat followed = target;
  if (exists && S_ISLNK(target.st_mode) && ::stat(path.c_str(), &followed) != 0) {
    followed = target;  // a dangling link: replaced like any link
  }
  const mode_t type = followed.st_mode & S_IFMT;
  if (exists && (type == S_IFIFO || type == S_IFCHR)) {
    // O_NONBLOCK: a FIFO that nobody reads fails at once instead of waiting.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
      error = errno == ENXIO && type == S_IFIFO ? std::string("is a FIFO that nobody reads")
                                                : "cannot open it: " + Reason(errno);
      return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 ||
        (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode))) {
      ::close(descriptor);
      error = "changed while it was opened";
      return std::nullopt;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return OutputFile(path, Kind::Stream, descriptor);
  }
  if (exists && !S_ISLNK(target.st_mode)) {
    const char* refused = nullptr;
    switch (type) {
      case S_IFREG:
        break;
      case S_IFDIR:
        error = "is a directory";
        return std::nullopt;
      case S_IFBLK:
        refused = "is a block device";
        break;
      case S_IFSOCK:
        refused = "is a socket";
        break;
      default:
        refused = "is not a regular file";
        break;
    }
    if (refused != nullptr) {
      error =
          std::string(refused) + "; quibex-bench writes only files, FIFOs and character devices";
      return std::nullopt;
    }
  }
  const std::string directory = DirectoryOf(path);
  const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && NameOf(path).size() > static_cast<std::size_t>(name_max)) {
    error = "cannot create it: " + Reason(ENAMETOOLONG);
    return std::nullopt;
  }
  int error_number = 0;
  if (!CanCreateIn(directory, error_number)) {
    error = "cannot create a file beside it: " + Reason(error_number);
    return std::nullopt;
  }
  struct stat directory_status {};
  if (::stat(directory.c_str(), &directory_status) == 0) {
    StickyFacts facts;
    facts.directory_sticky = (directory_status.st_mode & S_ISVTX) != 0;
    facts.file_exists = exists;
    facts.directory_owner = directory_status.st_uid;
    facts.file_owner = target.st_uid;
    facts.user = ::geteuid();
    if (StickyDirectoryRefusesReplace(facts)) {
      error = "cannot replace it: the directory is sticky and neither it nor the file is yours";
      return std::nullopt;
    }
  }
  return OutputFile(path, Kind::Replace, -1);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), kind_(other.kind_), descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

OutputFile::~OutputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool OutputFile::Commit(std::string_view text, std::string& error) {
  return kind_ == Kind::Stream ? CommitStream(text, error) : CommitReplace(text, error);
}

namespace {

// Writes all of the text into a FIFO or device without letting a reader
// that stops reading hold off a quit request. The descriptor's flags stay as
// they are: standard output shares them with the caller's shell, and a kill
// while they were changed would leave its terminal or pipe non-blocking. So
// each write first waits for room and writes at most PIPE_BUF bytes, which a
// pipe with room takes without blocking. A regular file behind a descriptor
// name is always writable and takes the whole text at once.
bool WriteAllUnlessQuit(int descriptor, std::string_view text, int& error_number) {
  struct stat status {};
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  while (!text.empty()) {
    if (!regular) {
      pollfd waits[2] = {{descriptor, POLLOUT, 0}, {QuitWakeDescriptor(), POLLIN, 0}};
      const nfds_t count = waits[1].fd >= 0 ? 2 : 1;
      // A quit ends only a write that the reader holds up.
      int timeout_ms = 0;
      for (;;) {
        const int ready = ::poll(waits, count, timeout_ms);
        if (ready < 0 && errno != EINTR) {
          error_number = errno;
          return false;
        }
        // Ready, or an error or hang-up that the write will tell.
        if (ready > 0 && waits[0].revents != 0) break;
        if (QuitRequested()) {
          error_number = EINTR;
          return false;
        }
        timeout_ms = 1000;
      }
    }
    const std::size_t size = regular ? text.size() : std::min<std::size_t>(text.size(), PIPE_BUF);
    const ssize_t written = ::write(descriptor, text.data(), size);
    if (written >= 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (errno != EINTR && errno != EAGAIN) {
      error_number = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

bool OutputFile::CommitStream(std::string_view text, std::string& error) {
  // A reader that went away must be an error to report, not a SIGPIPE that
  // ends the program and loses the output.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int error_number = 0;
  bool written = WriteAllUnlessQuit(descriptor_, text, error_number);
  if (!written && error_number == EPIPE) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (::close(descriptor_) != 0 && written) {
    written = false;
    error_number = errno;
  }
  descriptor_ = -1;
  if (!written) {
    error = error_number == EINTR ? std::string("stopped by a request to quit while writing it")
                                  : "cannot write it: " + Reason(error_number);
  }
  return written;
}

bool OutputFile::CommitReplace(std::string_view text, std::string& error) {
  const std::string directory = DirectoryOf(path_);
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    int error_number = 0;
    bool done = WriteAll(unnamed, text, error_number) && ::fsync(unnamed) == 0;
    if (!done && error_number == 0) error_number = errno;
    // The name exists only between the link and the rename.
    const std::string descriptor_path = "/proc/self/fd/" + std::to_string(unnamed);
    std::string temporary;
    bool linked = false;
    for (int attempt = 0; done && !linked && attempt < 16; ++attempt) {
      temporary = directory + "/.quibex-" + RandomSuffix();
      linked = ::linkat(AT_FDCWD, descriptor_path.c_str(), AT_FDCWD, temporary.c_str(),
                        AT_SYMLINK_FOLLOW) == 0;
      if (!linked && errno != EEXIST) break;
    }
    const int link_error = errno;
    ::close(unnamed);
    if (!done) {
      error = "cannot write it: " + Reason(error_number);
      return false;
    }
    if (linked) {
      if (::rename(temporary.c_str(), path_.c_str()) == 0) return true;
      const int rename_error = errno;
      ::unlink(temporary.c_str());
      error = "cannot put it in place: " + Reason(rename_error);
      return false;
    }
    // Without /proc the unnamed file cannot be linked: a named one does.
    if (link_error != ENOENT) {
      error = "cannot put it in place: " + Reason(link_error);
      return false;
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = "cannot create it: " + Reason(errno);
    return false;
  }
  ReplacementFile file;
  if (file.Create(path_, directory + "/.quibex-XXXXXX") && file.Write(text) && file.Commit()) {
    return true;
  }
  switch (file.FailedStep()) {
    case ReplaceStep::Create:
      error = "cannot create it: ";
      break;
    case ReplaceStep::Write:
      error = "cannot write it: ";
      break;
    case ReplaceStep::Replace:
      error = "cannot put it in place: ";
      break;
  }
  error += Reason(file.ErrorNumber());
  return false;
}

std::optional<std::string> WriteFallbackFile(std::string_view text, const std::string& directory,
                                             const std::string& target_path) {
  std::string extension;
  const std::string name = NameOf(target_path);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 8) extension = name.substr(dot);
  std::string pattern = directory + "/quibex-bench-XXXXXX" + extension;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int descriptor = ::mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (descriptor < 0) return std::nullopt;
  int error_number = 0;
  const bool written = WriteAll(descriptor, text, error_number) && ::fsync(descriptor) == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed) {
    ::unlink(buffer.data());
    return std::nullopt;
  }
  return std::string(buffer.data());
}

}  // namespace quibex::batch
