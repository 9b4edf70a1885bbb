// Protects the look at the X server before SDL connects: how a display name
// is read, the setup request with the user's cookie, and the answer told
// apart from silence, a refused connection and a quit request, against
// listeners of the test's own on loopback ports.
#include "platform/sdl/x11_probe.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/scratch_directory_support.h"
#include "platform/x_listener_support.h"

namespace quibex {
namespace {

using testing::XListener;
using Kind = XDisplayAddress::Kind;

TEST(X11ProbeTest, DisplayNames) {
  struct Case {
    const char* name;
    std::optional<XDisplayAddress> expected;
  };
  const Case cases[] = {
      {":0", XDisplayAddress{Kind::Local, "", 0, true}},
      {":1.0", XDisplayAddress{Kind::Local, "", 1, true}},
      {"unix:2", XDisplayAddress{Kind::Local, "", 2, false}},
      {"unix/:3", XDisplayAddress{Kind::Local, "", 3, false}},
      {"localhost:10.0", XDisplayAddress{Kind::Tcp, "localhost", 10, false}},
      {"127.0.0.1:77", XDisplayAddress{Kind::Tcp, "127.0.0.1", 77, false}},
      {"tcp/:5", XDisplayAddress{Kind::Tcp, "localhost", 5, false}},
      {"[::1]:4", XDisplayAddress{Kind::Tcp, "::1", 4, false}},
      {"inet6/[fe80::1]:0", XDisplayAddress{Kind::Tcp, "fe80::1", 0, false}},
      {"box.example:0", XDisplayAddress{Kind::Tcp, "box.example", 0, false}},
      // Left to Xlib alone.
      {"decnet::0", std::nullopt},
      {"::1:0", std::nullopt},
      {"/tmp/launch-x/org.x:0", std::nullopt},
      {"0", std::nullopt},
      {":", std::nullopt},
      {":x", std::nullopt},
      {":0.x", std::nullopt},
      {":99999", std::nullopt},
      {"quic/host:0", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<XDisplayAddress> parsed = ParseXDisplayName(c.name);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, c.expected->kind) << c.name;
    EXPECT_EQ(parsed->host, c.expected->host) << c.name;
    EXPECT_EQ(parsed->display, c.expected->display) << c.name;
    EXPECT_EQ(parsed->tcp_after_local, c.expected->tcp_after_local) << c.name;
  }
}

TEST(X11ProbeTest, TheSetupRequestIsLittleEndianProtocolElevenWithPaddedAuthorisation) {
  EXPECT_EQ(XSetupRequest("", ""), std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
  const std::string cookie(16, '\x5a');
  const std::string request = XSetupRequest("MIT-MAGIC-COOKIE-1", cookie);
  ASSERT_EQ(request.size(), 12u + 20u + 16u);
  EXPECT_EQ(request.substr(6, 4), std::string("\x12\0\x10\0", 4));
  EXPECT_EQ(request.substr(12, 18), "MIT-MAGIC-COOKIE-1");
  EXPECT_EQ(request.substr(30, 2), std::string(2, '\0'));
  EXPECT_EQ(request.substr(32), cookie);
}

// An authority file of one entry for this host's display (Xlib's "local"
// family, which a loopback server is looked up as), as xauth writes it.
std::string AuthorityEntry(int display, const std::string& cookie) {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string entry;
  const auto field = [&entry](const std::string& bytes) {
    entry += static_cast<char>(bytes.size() >> 8);
    entry += static_cast<char>(bytes.size() & 0xFF);
    entry += bytes;
  };
  entry += '\x01';  // FamilyLocal, 256
  entry += '\x00';
  field(host);
  field(std::to_string(display));
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return entry;
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(X11ProbeTest, AnAnsweringServerGetsTheUsersCookie) {
  XListener server(XListener::Answer::OneByte);
  ASSERT_TRUE(server.Listening());
  testing::ScratchDirectory directory("x11-probe");
  const std::string cookie = "0123456789abcdef";
  const std::string authority = (directory.path() / "Xauthority").string();
  const int display = std::stoi(server.Display().substr(server.Display().find(':') + 1));
  std::ofstream(authority, std::ios::binary) << AuthorityEntry(display, cookie);
  const ScopedEnvironment xauthority("XAUTHORITY", authority);

  EXPECT_EQ(ProbeXServer(server.Display(), 20000, -1), XServerAnswer::Answered);
  EXPECT_EQ(server.FirstRequest(), XSetupRequest("MIT-MAGIC-COOKIE-1", cookie));
}

TEST(X11ProbeTest, SilenceRefusalAndQuitAreToldApart) {
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  XListener silent(XListener::Answer::Never);
  XListener closing(XListener::Answer::Close);
  ASSERT_TRUE(silent.Listening() && closing.Listening());
  // A port nobody listens on, held for this test: a port freed instead
  // would be taken by a listener of a test running beside this one.
  XListener nobody(XListener::Answer::Refuse);
  ASSERT_TRUE(nobody.Listening());
  const std::string refused = nobody.Display();
  const ScopedEnvironment no_authority("XAUTHORITY", "/nonexistent");

  EXPECT_EQ(ProbeXServer(silent.Display(), 300, wake), XServerAnswer::Silent);
  ASSERT_TRUE(silent.WaitForRequest(12, 10000));
  EXPECT_EQ(silent.FirstRequest(), XSetupRequest("", "")) << "no cookie: the setup without one";
  EXPECT_EQ(ProbeXServer(closing.Display(), 20000, wake), XServerAnswer::Answered);
  EXPECT_EQ(ProbeXServer(refused, 20000, wake), XServerAnswer::Unreachable);
  EXPECT_EQ(ProbeXServer("decnet::0", 20000, wake), XServerAnswer::NotProbed);

  // A quit request already made ends the wait on a silent server at once,
  // long before its time.
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_EQ(ProbeXServer(silent.Display(), 60000, wake), XServerAnswer::Quit);
  ::close(wake);
}

}  // namespace
}  // namespace quibex
