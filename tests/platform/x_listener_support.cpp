#include "platform/x_listener_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace quibex::testing {

XListener::XListener(Answer answer) : answer_(answer) {
  // The first free display number from 100 up, well above any real one.
  for (int display = 100; display < 1000 && display_ < 0; ++display) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
    // A socket bound and not listening holds the port, so that no other
    // test takes it, and refuses every connection.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        (answer == Answer::Refuse || ::listen(listener, 16) == 0)) {
      listener_ = listener;
      display_ = display;
    } else {
      ::close(listener);
    }
  }
  if (display_ < 0 || answer == Answer::Refuse || ::pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { Serve(); });
}

XListener::~XListener() {
  if (thread_.joinable()) {
    const char byte = 's';
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
    thread_.join();
  }
  for (const int client : clients_) ::close(client);
  for (const int descriptor : {listener_, stop_[0], stop_[1]}) {
    if (descriptor >= 0) ::close(descriptor);
  }
}

std::string XListener::Display() const { return "127.0.0.1:" + std::to_string(display_); }

std::string XListener::FirstRequest() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_request_;
}

bool XListener::WaitForRequest(std::size_t bytes, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (connections_.load() > 0 && FirstRequest().size() >= bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void XListener::Serve() {
  for (;;) {
    std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const int client : clients_) watched.push_back({client, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) return;
    if ((watched[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        if (answer_ == Answer::Close) {
          ::close(client);
        } else {
          if (first_client_ < 0) first_client_ = client;
          clients_.push_back(client);
        }
        ++connections_;
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char bytes[512];
      const ssize_t n = ::read(watched[i].fd, bytes, sizeof bytes);
      if (n <= 0) {
        // The client left; keep the descriptor out of the poll from now on.
        ::close(watched[i].fd);
        std::erase(clients_, watched[i].fd);
        if (watched[i].fd == first_client_) first_client_ = -2;
        continue;
      }
      if (watched[i].fd == first_client_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        first_request_.append(bytes, static_cast<std::size_t>(n));
      }
      if (answer_ == Answer::OneByte) {
        const char failed = 0;
        [[maybe_unused]] const ssize_t w = ::write(watched[i].fd, &failed, 1);
      }
    }
  }
}

}  // namespace quibex::testing
