#include "platform/sdl/x11_probe.h"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quibex {

namespace {

constexpr int kFirstTcpPort = 6000;
constexpr const char* kCookieName = "MIT-MAGIC-COOKIE-1";
// X.h's address families of the authority file; FamilyLocal comes from
// Xauth.h.
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool ParseNumber(std::string_view digits, int& value) {
  if (digits.empty() || digits.size() > 5) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 - kFirstTcpPort;
}

// Closes the descriptor when it goes out of scope.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int descriptor) : descriptor_(descriptor) {}
  ~Socket() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Socket(Socket&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

enum class Waited { Ready, TimedOut, Quit };

// Waits for the events on the descriptor until the deadline, or for the wake
// descriptor; a signal that interrupts the poll is looked at as a quit would
// be, through the wake descriptor it made readable.
Waited WaitFor(int descriptor, short events, std::int64_t deadline_ms, int wake_descriptor) {
  for (;;) {
    const std::int64_t left_ms = deadline_ms - MonotonicMilliseconds();
    if (left_ms <= 0) return Waited::TimedOut;
    pollfd watched[2] = {{descriptor, events, 0}, {wake_descriptor, POLLIN, 0}};
    const int ready = ::poll(watched, wake_descriptor >= 0 ? 2 : 1, static_cast<int>(left_ms));
    if (ready < 0 && errno != EINTR) return Waited::Ready;  // let the next call tell the error
    if (wake_descriptor >= 0 && (watched[1].revents & POLLIN) != 0) return Waited::Quit;
    if (ready > 0 && watched[0].revents != 0) return Waited::Ready;
  }
}

struct Connection {
  Socket socket;
  XServerAnswer failure = XServerAnswer::Unreachable;
  // The authority file's address of the server, as Xlib looks it up.
  unsigned short family = FamilyLocal;
  std::string address;
};

// A non-blocking connect, waited for until the deadline.
XServerAnswer ConnectWithin(Socket& socket, const sockaddr* address, socklen_t length,
                            std::int64_t deadline_ms, int wake_descriptor) {
  if (::connect(socket.get(), address, length) == 0) return XServerAnswer::Answered;
  if (errno != EINPROGRESS) return XServerAnswer::Unreachable;
  switch (WaitFor(socket.get(), POLLOUT, deadline_ms, wake_descriptor)) {
    case Waited::TimedOut:
      return XServerAnswer::Silent;
    case Waited::Quit:
      return XServerAnswer::Quit;
    case Waited::Ready:
      break;
  }
  int error = 0;
  socklen_t error_length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) {
    return XServerAnswer::Unreachable;
  }
  return XServerAnswer::Answered;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

Connection ConnectLocal(int display, std::int64_t deadline_ms, int wake_descriptor) {
  Connection connection;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  // The abstract socket of that name first, as Xlib tries it, then the file.
  for (const bool abstract : {true, false}) {
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return connection;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const XServerAnswer answer = ConnectWithin(socket, reinterpret_cast<const sockaddr*>(&address),
                                               length, deadline_ms, wake_descriptor);
    if (answer == XServerAnswer::Answered) {
      connection.socket = std::move(socket);
      connection.family = FamilyLocal;
      connection.address = HostName();
      return connection;
    }
    if (answer != XServerAnswer::Unreachable) {
      connection.failure = answer;
      return connection;
    }
  }
  return connection;
}

// Xlib's rule for the authority entry of a TCP server: one on this machine
// (a loopback address) is looked up as the local host, any other by its
// address.
void SetTcpAuthorityAddress(const sockaddr* peer, Connection& connection) {
  if (peer->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
    const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr);
    if (static_cast<unsigned char>(bytes[0]) == 127) {
      connection.family = FamilyLocal;
      connection.address = HostName();
    } else {
      connection.family = kFamilyInternet;
      connection.address.assign(bytes, 4);
    }
    return;
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
  if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
    connection.family = FamilyLocal;
    connection.address = HostName();
  } else if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
    connection.family = kFamilyInternet;
    connection.address.assign(reinterpret_cast<const char*>(&in6->sin6_addr) + 12, 4);
  } else {
    connection.family = kFamilyInternet6;
    connection.address.assign(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
  }
}

Connection ConnectTcp(const std::string& host, int display, std::int64_t deadline_ms,
                      int wake_descriptor) {
  Connection connection;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(kFirstTcpPort + display);
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return connection;
  for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    if (candidate->ai_family != AF_INET && candidate->ai_family != AF_INET6) continue;
    Socket socket(::socket(candidate->ai_family,
                           candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           candidate->ai_protocol));
    if (socket.get() < 0) continue;
    const XServerAnswer answer = ConnectWithin(socket, candidate->ai_addr, candidate->ai_addrlen,
                                               deadline_ms, wake_descriptor);
    if (answer == XServerAnswer::Answered) {
      SetTcpAuthorityAddress(candidate->ai_addr, connection);
      connection.socket = std::move(socket);
      break;
    }
    if (answer != XServerAnswer::Unreachable) {
      connection.failure = answer;
      break;
    }
  }
  ::freeaddrinfo(found);
  return connection;
}

void AppendCard16(std::string& out, std::size_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void AppendPadded(std::string& out, std::string_view bytes) {
  out.append(bytes);
  out.append((4 - bytes.size() % 4) % 4, '\0');
}

// The user's cookie for the server, from the authority file Xlib reads
// (XAUTHORITY, else ~/.Xauthority); none when there is none.
std::string SetupFor(const Connection& connection, int display) {
  const std::string number = std::to_string(display);
  char* types[] = {const_cast<char*>(kCookieName)};
  const int type_lengths[] = {static_cast<int>(std::strlen(kCookieName))};
  Xauth* entry = ::XauGetBestAuthByAddr(
      connection.family, static_cast<unsigned short>(connection.address.size()),
      connection.address.data(), static_cast<unsigned short>(number.size()), number.data(), 1,
      types, type_lengths);
  if (entry == nullptr) return XSetupRequest("", "");
  std::string request = XSetupRequest(std::string_view(entry->name, entry->name_length),
                                      std::string_view(entry->data, entry->data_length));
  ::XauDisposeAuth(entry);
  return request;
}

}  // namespace

std::optional<XDisplayAddress> ParseXDisplayName(std::string_view name) {
  std::string_view protocol;
  const std::size_t slash = name.find('/');
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (slash != std::string_view::npos && slash < colon) {
    protocol = name.substr(0, slash);
    name.remove_prefix(slash + 1);
  }
  const std::size_t last_colon = name.rfind(':');
  std::string_view host = name.substr(0, last_colon);
  std::string_view rest = name.substr(last_colon + 1);
  if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
    int screen = 0;
    if (!ParseNumber(rest.substr(dot + 1), screen)) return std::nullopt;
    rest = rest.substr(0, dot);
  }
  XDisplayAddress address;
  if (!ParseNumber(rest, address.display)) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos || host.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  if (protocol == "unix" || protocol == "local") {
    if (!host.empty() && host != "unix") return std::nullopt;
    address.kind = XDisplayAddress::Kind::Local;
    return address;
  }
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
    return std::nullopt;
  }
  if (protocol.empty() && (host.empty() || host == "unix")) {
    address.kind = XDisplayAddress::Kind::Local;
    address.tcp_after_local = host.empty();
    return address;
  }
  address.kind = XDisplayAddress::Kind::Tcp;
  address.host = host.empty() ? "localhost" : std::string(host);
  return address;
}

std::string XSetupRequest(std::string_view auth_name, std::string_view auth_data) {
  std::string request;
  request += 'l';  // least significant byte first
  request += '\0';
  AppendCard16(request, 11);
  AppendCard16(request, 0);
  AppendCard16(request, auth_name.size());
  AppendCard16(request, auth_data.size());
  AppendCard16(request, 0);
  AppendPadded(request, auth_name);
  AppendPadded(request, auth_data);
  return request;
}

XServerAnswer ProbeXServer(std::string_view display_name, int timeout_ms, int wake_descriptor) {
  const std::optional<XDisplayAddress> address = ParseXDisplayName(display_name);
  if (!address) return XServerAnswer::NotProbed;
  const std::int64_t deadline_ms = MonotonicMilliseconds() + timeout_ms;

  Connection connection;
  if (address->kind == XDisplayAddress::Kind::Local) {
    connection = ConnectLocal(address->display, deadline_ms, wake_descriptor);
    if (connection.socket.get() < 0 && connection.failure == XServerAnswer::Unreachable &&
        address->tcp_after_local) {
      connection = ConnectTcp("localhost", address->display, deadline_ms, wake_descriptor);
    }
  } else {
    connection = ConnectTcp(address->host, address->display, deadline_ms, wake_descriptor);
  }
  if (connection.socket.get() < 0) return connection.failure;

  const std::string request = SetupFor(connection, address->display);
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n =
        ::send(connection.socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return XServerAnswer::Answered;  // closed already: Xlib will be told at once too
    }
    switch (WaitFor(connection.socket.get(), POLLOUT, deadline_ms, wake_descriptor)) {
      case Waited::TimedOut:
        return XServerAnswer::Silent;
      case Waited::Quit:
        return XServerAnswer::Quit;
      case Waited::Ready:
        break;
    }
  }
  switch (WaitFor(connection.socket.get(), POLLIN, deadline_ms, wake_descriptor)) {
    case Waited::TimedOut:
      return XServerAnswer::Silent;
    case Waited::Quit:
      return XServerAnswer::Quit;
    case Waited::Ready:
      return XServerAnswer::Answered;
  }
  return XServerAnswer::Answered;
}

}  // namespace quibex
