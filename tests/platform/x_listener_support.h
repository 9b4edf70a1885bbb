// A stand-in for an X server on a loopback TCP port of the test's own
// (127.0.0.1, port 6000 + display), which accepts connections and then
// answers in a chosen way: never (a stuck server, a dead tunnel), with one
// byte, or by closing; or that holds its port and refuses every connection
// (no server there). What the clients sent is kept.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quibex::testing {

class XListener {
 public:
  enum class Answer { Never, OneByte, Close, Refuse };

  explicit XListener(Answer answer);
  // Stops listening and closes every connection.
  ~XListener();
  XListener(const XListener&) = delete;
  XListener& operator=(const XListener&) = delete;

  // True once the port is held (for Refuse: bound, not listening).
  bool Listening() const { return display_ >= 0; }
  // "127.0.0.1:N" for DISPLAY.
  std::string Display() const;
  // Waits until a client has connected and sent at least that many bytes;
  // false after the time.
  bool WaitForRequest(std::size_t bytes, int timeout_ms) const;
  int Connections() const { return connections_.load(); }
  // What the first client sent so far.
  std::string FirstRequest() const;

 private:
  void Serve();

  Answer answer_;
  int display_ = -1;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string first_request_;
  std::vector<int> clients_;
  // The first client's descriptor while it is connected; -2 once it left.
  int first_client_ = -1;
  std::thread thread_;
};

}  // namespace quibex::testing
