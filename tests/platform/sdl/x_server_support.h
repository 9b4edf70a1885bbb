// A private X server for the window tests (Xvfb, its own display number, so
// that tests running side by side never share a keyboard focus), with what
// the tests do to a window on it: find it, focus it, type, resize, capture
// its pixels, and press its close button.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process_support.h"

namespace quibex::testing {

// The pixels of a window as 8-bit RGB, rows from the top.
struct WindowPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

class VirtualXServer {
 public:
  // Starts Xvfb with one 1280 x 1024 screen of 24-bit colour; Running()
  // tells whether it came up.
  VirtualXServer();
  // Stops the server if it still runs.
  ~VirtualXServer();
  VirtualXServer(const VirtualXServer&) = delete;
  VirtualXServer& operator=(const VirtualXServer&) = delete;

  bool Running() const { return !display_.empty(); }
  // ":N", the value of DISPLAY for its clients.
  const std::string& Display() const { return display_; }
  // Ends the server at once, as a crash or a lost connection would.
  void Kill();

  // Runs xdotool on this display; its standard output.
  std::string Xdotool(const std::vector<std::string>& arguments) const;
  // The first window titled exactly "Quibex", waiting up to the time for it.
  std::optional<std::string> WaitForWindow(int timeout_ms) const;
  // Gives the window the keyboard focus (no window manager does it here).
  void Focus(const std::string& window) const;
  // Presses and releases keys, as xdotool names them ("F2", "Escape").
  void Type(const std::vector<std::string>& keys) const;
  // The window's contents, or nothing if it cannot be read.
  std::optional<WindowPicture> Capture(const std::string& window) const;
  // Asks the window to close as its close button does (WM_DELETE_WINDOW).
  bool RequestClose(const std::string& window) const;

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

}  // namespace quibex::testing
