/*
 * Tests the two steps to a door's local connection: text is parsed into a loopback address, then
 * that address is connected to, provided the listener belongs to the same user. Parsing is checked
 * from a table. The connection tests use real sockets: a Listener gets a free port, its number
 * goes back through AddressOf as text, and the result is either an open socket or a problem text.
 */
#include "services/serial/loopback_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/signals.h"
#include "support/unique_fd.h"

namespace harrow {
namespace {

constexpr int kTimeout = 2000;

TEST(ParseLoopbackAddress, OnlyNumericLoopbackAddressesWithAPort) {
  struct Case {
    const char* text;
    bool taken;
    const char* problem;
  };
  const char* const notLoopback = "is not a loopback address (127.0.0.0/8 or ::1)";
  const char* const notAddress = "is not a numeric address and port (such as 127.0.0.1:2323)";
  const Case cases[] = {
      {"127.0.0.1:2323", true, ""},
      {"127.4.5.6:1", true, ""},
      {"[::1]:65535", true, ""},
      {"::1:2323", true, ""},
      {"10.0.0.1:2323", false, notLoopback},
      {"[::2]:2323", false, notLoopback},
      {"0.0.0.0:2323", false, notLoopback},
      {"localhost:2323", false, notAddress},
      {"127.0.0.1", false, notAddress},
      {"127.0.0.1:0", false, notAddress},
      {"127.0.0.1:65536", false, notAddress},
      {"127.0.0.1:23x", false, notAddress},
      {":2323", false, notAddress},
      {"", false, notAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_EQ(ParseLoopbackAddress(c.text, problem).has_value(), c.taken);
    EXPECT_EQ(problem, c.problem);
  }
}

// A listener on a free loopback port; its port number as text.
struct Listener {
  // The leading :: is needed because the member socket hides the function of that name here.
  explicit Listener(int family = AF_INET) : socket(::socket(family, SOCK_STREAM, 0)) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& four = reinterpret_cast<sockaddr_in&>(address);
      four.sin_family = AF_INET;
      four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof four;
    } else {
      auto& six = reinterpret_cast<sockaddr_in6&>(address);
      six.sin6_family = AF_INET6;
      six.sin6_addr = in6addr_loopback;
      length = sizeof six;
    }
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname reads
    // it back.
    bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), length);
    listen(socket.Get(), 1);
    getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                   : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  UniqueFd socket;
  int port = 0;
};

// For texts known to be good: value() throws on a refused one, which fails the test.
LoopbackAddress AddressOf(const std::string& text) {
  std::string problem;
  return ParseLoopbackAddress(text, problem).value();
}

TEST(ConnectToLoopback, ReachesABoardListeningAsTheDoorsUser) {
  for (const int family : {AF_INET, AF_INET6}) {
    Listener board(family);
    const std::string host = family == AF_INET ? "127.0.0.1:" : "[::1]:";
    // Connecting before accept works in one thread because the kernel completes the connection
    // from the listen queue.
    LoopbackConnection connection =
        ConnectToLoopback(AddressOf(host + std::to_string(board.port)), kTimeout);
    ASSERT_TRUE(connection.socket.IsOpen()) << connection.problem;
    UniqueFd accepted(accept(board.socket.Get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.IsOpen());
    ASSERT_EQ(write(accepted.Get(), "\xFF", 1), 1);
    char byte = 0;
    EXPECT_EQ(read(connection.socket.Get(), &byte, 1), 1);
    EXPECT_EQ(byte, '\xFF');
  }
}

TEST(ConnectToLoopback, APortNobodyListensOnIsRefused) {
  int port = 0;
  {
    // The end of this scope closes the listener, leaving a port number that was in use a moment
    // ago.
    Listener gone;
    port = gone.port;
  }
  const LoopbackConnection connection =
      ConnectToLoopback(AddressOf("127.0.0.1:" + std::to_string(port)), kTimeout);
  EXPECT_FALSE(connection.socket.IsOpen());
  EXPECT_EQ(connection.problem, "Connection refused");
}

// Another local user may listen on any free port, waiting for a door's
// caller: such a port is left alone.
TEST(ConnectToLoopback, APortHeldByAnotherUserIsLeftAlone) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since after setuid the child may no longer change it. The socket is
    // made afterwards, so it belongs to nobody.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
    Listener other;
    const int port = other.port;
    // Sent once the socket listens, so the parent's read also waits for that.
    if (write(ready[1], &port, sizeof port) != sizeof port) _exit(1);
    // Keeps the listener open until the parent kills the child.
    pause();
    _exit(0);
  }
  int port = 0;
  ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  const LoopbackConnection connection =
      ConnectToLoopback(AddressOf("127.0.0.1:" + std::to_string(port)), kTimeout);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(connection.socket.IsOpen());
  EXPECT_EQ(connection.problem, "the port is held by user " + std::to_string(nobody->pw_uid) +
                                    ", not by the door's user");
}

}  // namespace
}  // namespace harrow
