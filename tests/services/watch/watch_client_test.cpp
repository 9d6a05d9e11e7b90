#include "services/watch/watch_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "services/console.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_server.h"
#include "services/watch/watch_test_support.h"

namespace harrow {
namespace {

using testing::ScratchRunDirectory;

constexpr int kNode = 2;
const std::string kF10 = std::string("\0\x44", 2);

// The door's server in the run directory named for this test, and one
// watcher session attached to it through the node's socket.
class WatchClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(kRunDirectoryVariable, scratch_.Run().c_str(), 1);
    ASSERT_EQ(server_.Open(DoorRunDirectory(), Hello{kNode, "Pat O'Brien"}), "");
    screen_.PutText(0, 0, "Main menu", 0x0F);
    screen_.PutText(24, 0, "Pat O'Brien", 0x70);
    screen_.MoveCursor(3, 4);
    server_.Offer(screen_);
  }
  void TearDown() override { unsetenv(kRunDirectoryVariable); }

  std::unique_ptr<WatchSession> Attach() {
    std::string problem;
    UniqueFd socket = ConnectToNode(kNode, problem);
    EXPECT_TRUE(socket.IsOpen()) << problem;
    server_.Service();
    auto session =
        std::make_unique<WatchSession>(std::move(socket), console_, [this] { ++shells_; });
    EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
    return session;
  }

  std::vector<std::string> KeysAtTheDoor() {
    server_.Service();
    std::vector<std::string> keys;
    while (std::optional<WatcherKey> key = server_.NextKey()) keys.push_back(key->key);
    return keys;
  }

  ScratchRunDirectory scratch_;
  WatchServer server_;
  ScreenBuffer screen_;
  ScriptedConsole console_;
  int shells_ = 0;
};

TEST_F(WatchClientTest, SessionMirrorsTheDoorsScreen) {
  auto session = Attach();
  ASSERT_TRUE(session->DoorHello());
  EXPECT_EQ(session->DoorHello()->callerName, "Pat O'Brien");
  EXPECT_EQ(session->Screen(), screen_);
  EXPECT_EQ(session->Screen().CursorRow(), 3);
  EXPECT_GT(console_.Shows(), 0);

  screen_.PutText(5, 0, "Sysop started chat", 0x0F);
  server_.Offer(screen_);
  server_.Bell();
  EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
  EXPECT_EQ(session->Screen(), screen_);
  EXPECT_EQ(console_.Beeps(), 1);
}

TEST_F(WatchClientTest, TypedKeysReachTheDoorAsTheSysopsKeys) {
  auto session = Attach();
  console_.QueueExtendedKey(0x44);
  console_.QueueKeys("hi\r\x1b");
  EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
  EXPECT_EQ(KeysAtTheDoor(), (std::vector<std::string>{kF10, "h", "i", "\r", "\x1b"}));
}

TEST_F(WatchClientTest, DetachKeyEndsTheWatchAndTheCallGoesOn) {
  auto session = Attach();
  console_.QueueKeys(std::string("x") + kDetachKey + "y");
  EXPECT_EQ(session->Step(0), WatchSession::State::kDetached);
  EXPECT_EQ(KeysAtTheDoor(), (std::vector<std::string>{"x"}));
  session.reset();
  server_.Service();
  EXPECT_EQ(server_.WatcherCount(), 0u);
  EXPECT_TRUE(server_.IsOpen());
}

TEST_F(WatchClientTest, DoorEndingEndsTheSession) {
  auto session = Attach();
  server_.Close();
  EXPECT_EQ(session->Step(0), WatchSession::State::kDoorEnded);
}

TEST_F(WatchClientTest, ShellRequestRunsTheShellHereAndAnswers) {
  auto session = Attach();
  server_.Service();
  console_.QueueKeys("a");
  session->Step(0);
  server_.Service();
  const int watcher = server_.NextKey()->watcher;
  std::atomic<bool> ended{false};
  std::thread door([&] { ended = server_.RunShellOn(watcher, ShellWatch{}); });
  while (shells_ == 0 && session->Step(5000) == WatchSession::State::kRunning) {
  }
  door.join();
  EXPECT_EQ(shells_, 1);
  EXPECT_TRUE(ended);
}

TEST_F(WatchClientTest, RunningNodesNameEachCaller) {
  WatchServer other;
  ASSERT_EQ(other.Open(DoorRunDirectory(), Hello{11, "Merlin"}), "");
  // The listing waits for each door's hello, so the doors are served apart.
  std::atomic<bool> listed{false};
  std::thread doors([&] {
    while (!listed) {
      pollfd wake[2] = {{server_.WakeDescriptor(), POLLIN, 0}, {other.WakeDescriptor(), POLLIN, 0}};
      poll(wake, 2, 10);
      server_.Service();
      other.Service();
    }
  });
  const std::vector<std::string> nodes = RunningNodes();
  listed = true;
  doors.join();
  EXPECT_EQ(nodes, (std::vector<std::string>{"Node 2: Pat O'Brien", "Node 11: Merlin"}));
}

TEST_F(WatchClientTest, NodeWithoutADoorIsSaid) {
  std::string problem;
  EXPECT_FALSE(ConnectToNode(9, problem).IsOpen());
  EXPECT_NE(problem.find("node 9"), std::string::npos);
  EXPECT_NE(RunWatch({"nine"}).find("Usage"), std::string::npos);
}

TEST(WatchSessionTest, DoorThatSendsNoHelloOrGarbageIsLeft) {
  const std::vector<std::string> streams = {
      std::string("R\x01\x00\x00", 4),                   // a row before any hello
      std::string("H\x03\x00\x01\x01\x00Q\x00\x00", 9),  // an unknown frame
  };
  for (const std::string& bytes : streams) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ScriptedConsole console;
    WatchSession session(UniqueFd(pair[0]), console, [] {});
    ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(session.Step(0), WatchSession::State::kBroken);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace harrow
