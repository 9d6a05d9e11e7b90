#include "services/screen/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "tests/services/serial/pty_helpers.h"

namespace harrow {
namespace {

using testing::PtyPair;

// Everything the master has for reading now.
std::string ReadAll(int master) {
  std::string read;
  char block[4096];
  for (ssize_t got = 0; (got = ::read(master, block, sizeof block)) > 0;) read.append(block, got);
  return read;
}

// A terminal that does not read takes what fits and no more, without
// waiting and without making the descriptor it shares non-blocking; what
// is left goes out, in order, once the terminal reads again.
TEST(TerminalOutputTest, KeepsWhatAStalledTerminalDoesNotTake) {
  PtyPair pty;
  ASSERT_GE(pty.slave, 0);
  struct termios modes {};
  tcgetattr(pty.slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(pty.slave, TCSANOW, &modes);
  TerminalOutput output(pty.slave);
  EXPECT_FALSE(output.SharedFile());
  std::string sent;
  for (int block = 0; sent.size() < 1024 * 1024; ++block)
    sent += std::string(1000, 'a' + block % 26);
  output.Add(sent);

  EXPECT_FALSE(output.Flush());
  EXPECT_FALSE(output.Idle());
  EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(output.Drain(50));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

  std::string received;
  while (!output.Flush()) received += ReadAll(pty.master);
  received += ReadAll(pty.master);
  EXPECT_TRUE(output.Idle());
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes arrive whole and in order";
}

// With no file of its own (not a terminal here), each write makes the
// shared file non-blocking for itself only.
TEST(TerminalOutputTest, PutsASharedFileBackAfterEachWrite) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  TerminalOutput output(pipeEnds[1]);
  EXPECT_TRUE(output.SharedFile());
  output.Add(std::string(1024 * 1024, 'x'));
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ(fcntl(pipeEnds[1], F_GETFL) & O_NONBLOCK, 0);
  close(pipeEnds[0]);
  signal(SIGPIPE, SIG_IGN);  // as in the door
  EXPECT_TRUE(output.Flush()) << "a reader gone takes the rest";
  close(pipeEnds[1]);
}

}  // namespace
}  // namespace harrow
