#include "platform/sdl/x_server_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quibex::testing {

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t end = text.find_last_not_of(" \n\r\t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// A channel of a pixel read through its mask, widened to 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long top = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(value * 255 / top);
}

// A window that is gone or not yet shown answers with an X error, which by
// default would end the test program; a failed call is reported instead.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// A connection of the test's own to the server, closed on leaving.
class Connection {
 public:
  explicit Connection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler(IgnoreXError);
  }
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return display_; }

 private:
  ::Display* display_;
};

Window WindowId(const std::string& window) { return std::strtoul(window.c_str(), nullptr, 10); }

}  // namespace

VirtualXServer::VirtualXServer() {
  const std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) return;
  // -displayfd picks a free display number and writes it once the server
  // listens.
  server_.emplace(ChildProcess::StartProgram(
      xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      {}));
  if (!server_->WaitForOutput("\n")) {
    server_.reset();
    return;
  }
  const std::string number = Trimmed(server_->OutputSoFar());
  display_.push_back(':');
  display_.append(number);
}

VirtualXServer::~VirtualXServer() { Kill(); }

void VirtualXServer::Kill() {
  if (!server_) return;
  server_->Signal(SIGKILL);
  server_->Finish();
  server_.reset();
}

std::string VirtualXServer::Xdotool(const std::vector<std::string>& arguments) const {
  static const std::string xdotool = FindOnPath("xdotool");
  if (xdotool.empty()) return "";
  return RunProgram(xdotool, arguments, {"DISPLAY=" + display_}).standard_output;
}

std::optional<std::string> VirtualXServer::WaitForWindow(int timeout_ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const std::string found = Trimmed(Xdotool({"search", "--name", "^Quibex$"}));
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

void VirtualXServer::Focus(const std::string& window) const {
  Xdotool({"windowfocus", "--sync", window});
}

void VirtualXServer::Type(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"key", "--delay", "20"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

std::optional<WindowPicture> VirtualXServer::Capture(const std::string& window) const {
  Connection connection(display_);
  if (connection.get() == nullptr) return std::nullopt;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(connection.get(), WindowId(window), &attributes) == 0) {
    return std::nullopt;
  }
  XImage* image =
      XGetImage(connection.get(), WindowId(window), 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  WindowPicture picture;
  picture.width = attributes.width;
  picture.height = attributes.height;
  picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb.push_back(Channel(pixel, image->red_mask));
      picture.rgb.push_back(Channel(pixel, image->green_mask));
      picture.rgb.push_back(Channel(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

bool VirtualXServer::RequestClose(const std::string& window) const {
  Connection connection(display_);
  if (connection.get() == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = WindowId(window);
  event.xclient.message_type = XInternAtom(connection.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(connection.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(connection.get(), WindowId(window), False, NoEventMask, &event);
  XSync(connection.get(), False);
  return sent != 0;
}

}  // namespace quibex::testing
