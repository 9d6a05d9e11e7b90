/*
 * Checks which kind DescribeDescriptor reports for closed and open descriptors, and that
 * IsConnectedStreamSocket accepts the connected stream socket alone among them. The fixture opens
 * real descriptors before the test, a table pairs them with the expected answers, and one loop
 * puts both questions to each row.
 */
#include "services/serial/descriptor_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "services/serial/pty_helpers.h"

namespace harrow {
namespace {

class Descriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    ASSERT_EQ(pipe(pipeEnds), 0);
    listening = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one and parallel runs do not collide.
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    unconnected = socket(AF_INET, SOCK_STREAM, 0);
    file = tmpfile();
    ASSERT_NE(file, nullptr);
    null = open("/dev/null", O_RDWR);
    // Taken last, because a new descriptor gets the lowest free number: anything opened after this
    // close could reuse it and the row would no longer be closed.
    closedNumber = dup(0);
    close(closedNumber);
  }
  // closedNumber is left out as it is closed already; pty closes its own ends when destroyed, and
  // fclose closes the descriptor under file.
  void TearDown() override {
    for (int descriptor : {stream[0], stream[1], datagram[0], datagram[1], pipeEnds[0], pipeEnds[1],
                           listening, unconnected, null})
      close(descriptor);
    fclose(file);
  }

  int stream[2] = {-1, -1};
  int datagram[2] = {-1, -1};
  int pipeEnds[2] = {-1, -1};
  int listening = -1;
  int unconnected = -1;
  FILE* file = nullptr;
  int null = -1;
  int closedNumber = -1;
  testing::PtyPair pty;
};

TEST_F(Descriptors, KindOfEachDescriptor) {
  const struct {
    const char* what;
    int descriptor;
    DescriptorKind kind;
    // Needs both a stream and a peer: the datagram pair has a peer but is no stream, the listening
    // and unconnected sockets are streams without one.
    bool connectedStream;
  } cases[] = {
      {"no descriptor", -1, DescriptorKind::Closed, false},
      {"a closed number", closedNumber, DescriptorKind::Closed, false},
      {"a connected stream socket", stream[0], DescriptorKind::Socket, true},
      {"a datagram socket", datagram[0], DescriptorKind::Socket, false},
      {"a listening socket", listening, DescriptorKind::Socket, false},
      {"an unconnected socket", unconnected, DescriptorKind::Socket, false},
      {"a pipe's read end", pipeEnds[0], DescriptorKind::Pipe, false},
      {"a pipe's write end", pipeEnds[1], DescriptorKind::Pipe, false},
      {"a pseudo-terminal", pty.slave, DescriptorKind::Terminal, false},
      {"a file", fileno(file), DescriptorKind::File, false},
      {"a device that is no terminal", null, DescriptorKind::File, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeDescriptor(c.descriptor), c.kind) << c.what;
    EXPECT_EQ(IsConnectedStreamSocket(c.descriptor), c.connectedStream) << c.what;
  }
}

}  // namespace
}  // namespace harrow
