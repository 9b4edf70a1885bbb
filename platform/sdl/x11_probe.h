// A look at the X server before SDL opens its display. Xlib waits for the
// server's answer to its connection setup without end and without a way to
// be woken: a server that accepts the connection and then says nothing (a
// stuck server, a dead SSH tunnel) would hold the program before anything is
// shown, deaf to SIGTERM and SIGHUP. So the window back end first connects
// itself, sends the same setup with the user's cookie, and waits for the
// first byte of any answer, at most a few seconds and only until a quit is
// requested. Only then does SDL connect; a server that answers once answers
// again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quibex {

// Where a display name ("[protocol/][host]:display[.screen]") says the
// server listens: on this machine's socket of the display number (then over
// TCP on localhost, as Xlib tries next, unless the name said "unix"), or over
// TCP on the host, port 6000 + display.
struct XDisplayAddress {
  enum class Kind { Local, Tcp };
  Kind kind = Kind::Local;
  std::string host;  // for Tcp, without IPv6 brackets
  int display = 0;
  bool tcp_after_local = false;
};

// nullopt for a name this probe does not read (DECnet's "host::0", a socket
// path, a bad number); Xlib is then left to try it alone.
std::optional<XDisplayAddress> ParseXDisplayName(std::string_view name);

// The connection setup request, least significant byte first, protocol
// 11.0, with the authorisation given (empty for none).
std::string XSetupRequest(std::string_view auth_name, std::string_view auth_data);

enum class XServerAnswer {
  Answered,     // it wrote, or closed the connection: Xlib will not wait for ever
  Silent,       // nothing within the time
  Quit,         // a quit was requested meanwhile
  Unreachable,  // no connection (refused, no such socket or host)
  NotProbed,    // a display name this probe does not read
};

// Connects to the display's server, sends the setup and waits for the
// first byte of its answer or its close, until timeout_ms have passed or
// wake_descriptor (-1 for none) becomes readable. Blocks the calling thread
// in poll(2) only.
XServerAnswer ProbeXServer(std::string_view display_name, int timeout_ms, int wake_descriptor);

}  // namespace quibex
