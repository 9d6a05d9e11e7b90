/*
 * Drives the watching side against a real WatchServer over the node's socket, with a scripted
 * console in place of the sysop's. The fixture opens the server in a scratch run directory, offers
 * it one screen, and lets Attach connect a WatchSession; the tests then take turns between server
 * calls and Step. A connecting watcher waits for the door's hello, so the server has to be
 * serviced on a second thread meanwhile. The last two tests do without a server and use raw bytes
 * or a silent listener instead.
 */
#include "services/watch/watch_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/console.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_server.h"
#include "services/watch/watch_test_support.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

using testing::ScratchRunDirectory;

constexpr int kNode = 2;
// A zero byte and then the key's code. The length is given because the leading zero would
// otherwise end the string at once.
const std::string kF10 = std::string("\0\x44", 2);

// The door's server in the run directory named for this test, and one
// watcher session attached to it through the node's socket.
class WatchClientTest : public ::testing::Test {
 protected:
  // The variable comes first: DoorRunDirectory reads it here, and ConnectToNode finds the door
  // through it later.
  void SetUp() override {
    setenv(kRunDirectoryVariable, scratch_.Run().c_str(), 1);
    ASSERT_EQ(server_.Open(DoorRunDirectory(), Hello{kNode, "Pat O'Brien"}), "");
    screen_.PutText(0, 0, "Main menu", 0x0F);
    screen_.PutText(24, 0, "Pat O'Brien", 0x70);
    screen_.MoveCursor(3, 4);
    server_.Offer(screen_);
  }
  void TearDown() override { unsetenv(kRunDirectoryVariable); }

  // The watcher waits for the door's hello, so the door is served beside it.
  std::unique_ptr<WatchSession> Attach() {
    // Takes one step before handing the session over, so the screen that followed the hello is
    // already mirrored. Returns null, after a failed expectation, if no door answered.
    std::string problem;
    std::optional<DoorConnection> door;
    ServeDoorsWhile([&] { door = ConnectToNode(kNode, geteuid(), problem); });
    EXPECT_TRUE(door) << problem;
    if (!door) return {};
    // The session goes on using console_ and shells_, so it must be gone before the fixture is;
    // the tests hold it in a local.
    auto session =
        std::make_unique<WatchSession>(std::move(*door), console_, [this] { ++shells_; });
    EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
    return session;
  }

  // Runs watcher on the calling thread while a second one services the doors. Until the join the
  // servers belong to that second thread, so watcher must not touch them.
  void ServeDoorsWhile(const std::function<void()>& watcher, WatchServer* other = nullptr) {
    std::atomic<bool> done{false};
    std::thread doors([&] {
      while (!done) {
        // poll passes over a negative descriptor, so the second entry does nothing when there is
        // no other server.
        pollfd wake[2] = {{server_.WakeDescriptor(), POLLIN, 0},
                          {other != nullptr ? other->WakeDescriptor() : -1, POLLIN, 0}};
        // The 10 ms limit lets the loop see done even when no watcher stirs.
        poll(wake, 2, 10);
        server_.Service();
        if (other != nullptr) other->Service();
      }
    });
    watcher();
    done = true;
    doors.join();
  }

  // Service moves what the watchers sent into the server's queue, and NextKey empties it, so a key
  // is returned by one call only and without its sender.
  std::vector<std::string> KeysAtTheDoor() {
    server_.Service();
    std::vector<std::string> keys;
    while (std::optional<WatcherKey> key = server_.NextKey()) keys.push_back(key->key);
    return keys;
  }

  // Declared before server_ and so destroyed after it: the directory outlives the server whose
  // socket lies in it.
  ScratchRunDirectory scratch_;
  WatchServer server_;
  ScreenBuffer screen_;
  ScriptedConsole console_;
  int shells_ = 0;
};

TEST_F(WatchClientTest, SessionMirrorsTheDoorsScreen) {
  auto session = Attach();
  EXPECT_EQ(session->DoorHello().callerName, "Pat O'Brien");
  EXPECT_EQ(session->Screen(), screen_);
  EXPECT_EQ(session->Screen().CursorRow(), 3);
  EXPECT_GT(console_.Shows(), 0);

  screen_.PutText(5, 0, "Sysop started chat", 0x0F);
  // Offer and Bell write to the watcher without a Service between, and one Step takes in both.
  server_.Offer(screen_);
  server_.Bell();
  EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
  EXPECT_EQ(session->Screen(), screen_);
  EXPECT_EQ(console_.Beeps(), 1);
}

TEST_F(WatchClientTest, TypedKeysReachTheDoorAsTheSysopsKeys) {
  auto session = Attach();
  console_.QueueExtendedKey(0x44);
  // Return and escape have no meaning of their own to the session; they reach the door like the
  // letters.
  console_.QueueKeys("hi\r\x1b");
  EXPECT_EQ(session->Step(0), WatchSession::State::kRunning);
  EXPECT_EQ(KeysAtTheDoor(), (std::vector<std::string>{kF10, "h", "i", "\r", "\x1b"}));
}

TEST_F(WatchClientTest, DetachKeyEndsTheWatchAndTheCallGoesOn) {
  auto session = Attach();
  // Keys are taken in order and stop at kDetachKey: x is already sent, y never is.
  console_.QueueKeys(std::string("x") + kDetachKey + "y");
  EXPECT_EQ(session->Step(0), WatchSession::State::kDetached);
  EXPECT_EQ(KeysAtTheDoor(), (std::vector<std::string>{"x"}));
  // Closes the connection, but the server drops the watcher from its count only when Service
  // notices.
  session.reset();
  server_.Service();
  EXPECT_EQ(server_.WatcherCount(), 0u);
  EXPECT_TRUE(server_.IsOpen());
}

TEST_F(WatchClientTest, DoorEndingEndsTheSession) {
  auto session = Attach();
  server_.Close();
  // An orderly end has a state of its own, apart from the kBroken that a bad stream gives.
  EXPECT_EQ(session->Step(0), WatchSession::State::kDoorEnded);
}

TEST_F(WatchClientTest, ShellRunsHereOnlyInAnswerToTheShellKey) {
  struct Case {
    const char* name;
    bool askFirst;
  };
  // In both rounds the door asks for a shell. Only the first watcher pressed the shell key, 0x3F,
  // beforehand; the second sent 0x44, and must treat the request as a breach.
  for (const Case& c : {Case{"asked with F5", true}, Case{"not asked", false}}) {
    SCOPED_TRACE(c.name);
    shells_ = 0;
    auto session = Attach();
    console_.QueueExtendedKey(c.askFirst ? 0x3F : 0x44);
    session->Step(0);
    server_.Service();
    // The typed key also tells the test which id the server gave this watcher.
    const int watcher = server_.NextKey()->watcher;
    std::atomic<bool> ended{false};
    // RunShellOn blocks until the watcher answers or goes, so it needs its own thread, and server_
    // is left alone here until the join.
    std::thread door([&] { ended = server_.RunShellOn(watcher, ShellWatch{}); });
    // The request may not have arrived at the first Step, so stepping goes on until the shell has
    // run or the session has given up.
    WatchSession::State state = WatchSession::State::kRunning;
    while (shells_ == 0 && state == WatchSession::State::kRunning) state = session->Step(5000);
    if (!c.askFirst) {
      EXPECT_EQ(state, WatchSession::State::kBroken);
      session.reset();  // the watch ends, and with it the door's wait
    }
    door.join();
    EXPECT_EQ(shells_, c.askFirst ? 1 : 0);
    EXPECT_EQ(ended, c.askFirst);
  }
}

TEST_F(WatchClientTest, RunningNodesNameEachCaller) {
  WatchServer other;
  ASSERT_EQ(other.Open(DoorRunDirectory(), Hello{11, "Merlin"}), "");
  std::vector<std::string> nodes;
  std::vector<std::string> notes;
  // Both servers must be serviced, because the listing learns each caller's name from that door's
  // hello.
  ServeDoorsWhile([&] { nodes = RunningNodes(geteuid(), notes); }, &other);
  // Ordered by number; ordered as text, Node 11 would come before Node 2.
  EXPECT_EQ(nodes, (std::vector<std::string>{"Node 2: Pat O'Brien", "Node 11: Merlin"}));
  EXPECT_TRUE(notes.empty());
}

TEST_F(WatchClientTest, NodeWithoutADoorIsSaid) {
  std::string problem;
  EXPECT_FALSE(ConnectToNode(9, geteuid(), problem));
  EXPECT_NE(problem.find("node 9"), std::string::npos);
  EXPECT_NE(RunWatch({"nine"}).find("Usage"), std::string::npos);
}

TEST(WatchSessionTest, DoorThatSendsNoHelloOrGarbageIsLeft) {
  struct Case {
    const char* name;
    std::string bytes;
    bool greeted;
  };
  // A frame is a type letter, a two-byte length with the low byte first, and that many bytes.
  // "H\x03\x00" thus announces three bytes, so the third case is a six-byte hello and an empty
  // frame of type Q, nine in all. Where greeted is true the fault lies behind a good hello, and
  // the first Step must find it.
  const std::vector<Case> cases = {
      {"a row before any hello", std::string("R\x01\x00\x00", 4), false},
      {"nothing at all", "", false},
      {"an unknown frame", std::string("H\x03\x00\x01\x01\x00Q\x00\x00", 9), true},
      {"a second hello", std::string("H\x03\x00\x01\x01\x00H\x03\x00\x01\x01\x00", 12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(write(pair[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    std::optional<DoorConnection> door = AwaitHello(UniqueFd(pair[0]));
    EXPECT_EQ(door.has_value(), c.greeted);
    if (door) {
      ScriptedConsole console;
      WatchSession session(std::move(*door), console, [] {});
      EXPECT_EQ(session.Step(0), WatchSession::State::kBroken);
    }
    // Held open until now, so in the empty case AwaitHello has to give up by itself and is not
    // helped by an end of stream. The other end went to the UniqueFd.
    close(pair[1]);
  }
}

TEST(WatchSessionTest, ListenerThatNeverAnswersIsGivenUpInAboutASecond) {
  ScratchRunDirectory scratch;
  ASSERT_EQ(PrepareRunDirectory(scratch.Run()), "");
  // Backlog 0 and never accepting: the first connection waits in the queue,
  // the next ones are refused until there is room.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const std::optional<sockaddr_un> address = SocketAddress(NodeSocketPath(scratch.Run(), 4));
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
  ASSERT_EQ(listen(listener.Get(), 0), 0);
  // Takes the one place in the queue, so the connections tried below find it full.
  const UniqueFd queued(testing::ConnectUnix(NodeSocketPath(scratch.Run(), 4)));
  setenv(kRunDirectoryVariable, scratch.Run().c_str(), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string problem;
    EXPECT_FALSE(ConnectToNode(4, geteuid(), problem));
    EXPECT_NE(problem.find("does not answer"), std::string::npos) << problem;
    std::vector<std::string> notes;
    // A silent node is left out of the list but mentioned in one note, and does not keep the
    // listing waiting for ever.
    EXPECT_TRUE(RunningNodes(geteuid(), notes).empty());
    EXPECT_EQ(notes.size(), 1u);
  }
  unsetenv(kRunDirectoryVariable);
}
}  // namespace
}  // namespace harrow
