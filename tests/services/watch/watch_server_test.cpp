/*
 * Puts the door's side to the test: a WatchServer in a scratch run directory, with TestWatcher
 * speaking to it over real Unix sockets. Connections, keys and hang-ups are noticed only at the
 * next Service, while Offer and Bell write to attached watchers directly; keys wait in the server
 * until NextKey hands them out with their sender's id. Most tests therefore take turns on one
 * thread, but RunShellOn blocks and needs a second one. WatchSocketPlaceTest opens its servers
 * itself, to check what may be replaced at the socket's path and who may connect.
 */
#include "services/watch/watch_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/screen/screen_buffer.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_test_support.h"

namespace harrow {
namespace {

using testing::CountFrames;
using testing::ScratchRunDirectory;
using testing::TestWatcher;

constexpr int kNode = 4;
constexpr uid_t kUnusedUid = 65534;
const char* const kCaller = "John Smith";
// More list lines than any socket's buffer holds, so a watcher that does not
// read must miss some.
constexpr int kListLines = 20000;

class WatchServerTest : public ::testing::Test {
 protected:
  // The screen is offered before anybody is attached, so the server has to keep it for watchers
  // who come later.
  void SetUp() override {
    ASSERT_EQ(server_.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
    screen_.PutText(0, 0, "Main menu", 0x0F);
    screen_.PutText(23, 0, "John Smith", 0x70);
    screen_.MoveCursor(5, 10);
    server_.Offer(screen_);
  }

  // Connecting only puts the watcher in the listener's queue; Service accepts it and sends the
  // hello and the screen. These frames are still unread when this returns.
  std::unique_ptr<TestWatcher> Attach() {
    auto watcher = std::make_unique<TestWatcher>(server_.SocketPath());
    EXPECT_TRUE(watcher->Connected());
    server_.Service();
    return watcher;
  }

  // Alternates between the watcher reading and the door serving until
  // neither has anything more, as a live watcher and door would.
  void Settle(TestWatcher& watcher) {
    // Reading makes room in the socket, and Service may then send what was held back. So it is
    // over only when reads before and after a Service both find nothing. The limit keeps a server
    // that goes on sending from hanging the test.
    for (int pass = 0; pass < 1000; ++pass) {
      const bool read = !watcher.ReadWaiting().empty();
      server_.Service();
      if (!read && watcher.ReadWaiting().empty()) return;
    }
    FAIL() << "the watcher never caught up";
  }

  ScratchRunDirectory scratch_;
  WatchServer server_;
  ScreenBuffer screen_;
};

TEST_F(WatchServerTest, SocketIsForTheOwnerOnly) {
  struct stat info {};
  ASSERT_EQ(lstat(server_.SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(server_.SocketPath(), NodeSocketPath(scratch_.Run(), kNode));
}

TEST_F(WatchServerTest, NewWatcherIsToldTheNodeAndGetsTheWholeScreen) {
  auto watcher = Attach();
  const std::vector<Frame> frames = watcher->ReadWaiting();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().type, FrameType::kHello);
  ASSERT_TRUE(watcher->DoorHello());
  EXPECT_EQ(watcher->DoorHello()->node, kNode);
  EXPECT_EQ(watcher->DoorHello()->callerName, kCaller);
  // Rows count even when blank: a new watcher has nothing to compare with, so it gets all
  // kScreenRows of them.
  EXPECT_EQ(CountFrames(frames, FrameType::kRow), kScreenRows);
  EXPECT_EQ(watcher->Screen(), screen_);
  EXPECT_EQ(watcher->Screen().CursorRow(), 5);
  EXPECT_EQ(watcher->Screen().CursorColumn(), 10);
}

TEST_F(WatchServerTest, LaterOffersSendOnlyWhatChanged) {
  auto watcher = Attach();
  // Takes in the hello and the first screen, so the counts below see later offers only.
  watcher->ReadWaiting();
  screen_.PutText(2, 0, "A)dd a board", 0x0E);
  server_.Offer(screen_);
  std::vector<Frame> frames = watcher->ReadWaiting();
  EXPECT_EQ(CountFrames(frames, FrameType::kRow), 1);
  // PutText leaves the cursor where it was, so no cursor frame is due.
  EXPECT_EQ(CountFrames(frames, FrameType::kCursor), 0);
  EXPECT_EQ(watcher->Screen(), screen_);

  screen_.MoveCursor(6, 0);
  server_.Offer(screen_);
  // Nothing has changed since the offer before it, so it must send nothing; the count stays at
  // one.
  server_.Offer(screen_);
  frames = watcher->ReadWaiting();
  EXPECT_EQ(CountFrames(frames, FrameType::kRow), 0);
  EXPECT_EQ(CountFrames(frames, FrameType::kCursor), 1);
  EXPECT_EQ(watcher->Screen().CursorRow(), 6);
}

TEST_F(WatchServerTest, KeysOfEveryWatcherArriveInOrderWithTheirSender) {
  auto first = Attach();
  auto second = Attach();
  first->SendKey("a");
  second->SendKey(std::string("\0\x44", 2));
  first->SendKey("\r");
  // One call collects the waiting keys of both watchers.
  server_.Service();
  // Sorted by sender because order is promised only within one watcher's keys; how the two are
  // interleaved is not checked.
  std::map<int, std::vector<std::string>> keysBySender;
  while (std::optional<WatcherKey> key = server_.NextKey()) {
    keysBySender[key->watcher].push_back(key->key);
  }
  ASSERT_EQ(keysBySender.size(), 2u);
  std::vector<std::vector<std::string>> keys;
  for (const auto& [sender, typed] : keysBySender) {
    EXPECT_TRUE(server_.HasWatcher(sender));
    keys.push_back(typed);
  }
  // The map runs by ascending id, so this relies on the watcher attached first having the lower
  // one.
  EXPECT_EQ(keys[0], (std::vector<std::string>{"a", "\r"}));
  EXPECT_EQ(keys[1], (std::vector<std::string>{std::string("\0\x44", 2)}));
  // Both see the screen.
  first->ReadWaiting();
  second->ReadWaiting();
  EXPECT_EQ(first->Screen(), screen_);
  EXPECT_EQ(second->Screen(), screen_);
}

TEST_F(WatchServerTest, WatcherSendingGarbageIsDroppedAndOthersCarryOn) {
  // Announces 65535 bytes and sends none of them, so the server must judge by the length alone and
  // not wait for the rest.
  std::string oversized = "K";
  oversized += std::string("\xFF\xFF", 2);
  // The three frames besides the oversized one are complete and their lengths agree with their
  // bytes. They fail for their type, their direction, or for being longer than the one or two
  // bytes of a key.
  const std::vector<std::pair<const char*, std::string>> garbage = {
      {"unknown frame", std::string("Z\x01\x00x", 4)},
      {"a length no frame has", oversized},
      {"a screen row, which only the door sends", std::string("R\x00\x00", 3)},
      {"a key of three bytes", std::string("K\x03\x00"
                                           "abc",
                                           6)},
  };
  for (const auto& [name, bytes] : garbage) {
    SCOPED_TRACE(name);
    auto good = Attach();
    auto bad = Attach();
    ASSERT_EQ(server_.WatcherCount(), 2u);
    bad->SendBytes(bytes);
    server_.Service();
    EXPECT_TRUE(bad->Ended());
    EXPECT_EQ(server_.WatcherCount(), 1u);
    good->SendKey("x");
    server_.Service();
    // The first key out is the good watcher's x, which shows that the bad bytes left nothing in
    // the queue.
    std::optional<WatcherKey> key = server_.NextKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key, "x");
    // Brings the count back to zero, so the next round again starts with two watchers.
    good->Hangup();
    server_.Service();
    EXPECT_EQ(server_.WatcherCount(), 0u);
  }
}

TEST_F(WatchServerTest, WatcherLeavingInTheMiddleOfAFrameLeavesNoKey) {
  auto watcher = Attach();
  watcher->SendBytes(std::string("K\x02\x00\x00", 4));  // an extended key cut short
  server_.Service();
  // The header promises two bytes and only the zero has come, so the frame stays pending. Handing
  // out what is there would turn an extended key into a different one.
  EXPECT_FALSE(server_.HasKey());
  watcher->Hangup();
  server_.Service();
  EXPECT_EQ(server_.WatcherCount(), 0u);
  EXPECT_FALSE(server_.NextKey());
  screen_.PutText(3, 0, "still here", 7);
  server_.Offer(screen_);
  // The half frame must have harmed nobody else: the server still takes watchers and gives them
  // the current screen.
  auto next = Attach();
  next->ReadWaiting();
  EXPECT_EQ(next->Screen(), screen_);
}

// The door offers the screen after every print; a watcher that reads
// nothing must neither hold it nor make it keep what it cannot send.
TEST_F(WatchServerTest, WatcherThatStopsReadingMissesOutputAndGetsTheWholeScreenLater) {
  auto stalled = Attach();
  auto reading = Attach();
  int rowsRead = 0;
  for (int line = 0; line < kListLines; ++line) {
    screen_.PutText(line % 23, 0, "Entry " + std::to_string(line), 0x07);
    screen_.MoveCursor(line % 23, 20);
    server_.Offer(screen_);
    rowsRead += CountFrames(reading->ReadWaiting(), FrameType::kRow);
  }
  Settle(*reading);
  EXPECT_EQ(reading->Screen(), screen_);

  // What the stalled watcher missed is made good with the whole screen
  // once it reads again; the door kept none of it.
  int rowsStalled = 0;
  // The stalled watcher's first read makes room in its socket, and the Service after it can then
  // send the whole screen. The loop ends once reads on both sides of a Service come back empty.
  for (int pass = 0; pass < 1000; ++pass) {
    const std::vector<Frame> frames = stalled->ReadWaiting();
    server_.Service();
    rowsStalled += CountFrames(frames, FrameType::kRow);
    if (frames.empty() && stalled->ReadWaiting().empty()) break;
  }
  EXPECT_EQ(stalled->Screen(), screen_);
  EXPECT_EQ(stalled->Screen().CursorRow(), screen_.CursorRow());
  EXPECT_GE(rowsRead, kListLines);
  // The stalled watcher gets what its socket held before it filled up, and then a repaint. Had the
  // server stored the rest, it would get about as many rows as the reading one.
  EXPECT_LT(rowsStalled, rowsRead / 2);
}

TEST_F(WatchServerTest, BellReachesWatchers) {
  auto watcher = Attach();
  watcher->ReadWaiting();
  server_.Bell();
  EXPECT_EQ(CountFrames(watcher->ReadWaiting(), FrameType::kBell), 1);
}

TEST_F(WatchServerTest, ShellRunsOnTheWatcherUntilItSaysItEnded) {
  auto watcher = Attach();
  // Holds the watcher's id, not the key typed: the server learns of the key through Service, and
  // its sender names whom to ask for the shell.
  const int key = [&] {
    watcher->SendKey(std::string("\0\x3F", 2));
    server_.Service();
    return server_.NextKey()->watcher;
  }();
  bool askedForShell = false;
  // Plays the watcher on another thread, since RunShellOn keeps this one waiting for the answer.
  std::thread answering = testing::AnswerShellRequest(*watcher, askedForShell);
  EXPECT_TRUE(server_.RunShellOn(key, ShellWatch{}));
  // Must come before askedForShell is read, because the other thread writes it.
  answering.join();
  EXPECT_TRUE(askedForShell);
  EXPECT_TRUE(server_.HasWatcher(key));
}

TEST_F(WatchServerTest, ShellWaitEndsWhenTheWatcherGoesTheCallerGoesOrTheDoorMustStop) {
  // One reason to end is set in each round. In all of them RunShellOn must return false, as the
  // watcher never says that its shell has ended.
  struct Case {
    const char* name;
    bool hangup;
    bool stop;
    bool callerGone;
  };
  for (const Case& c :
       {Case{"watcher gone", true, false, false}, Case{"stop requested", false, true, false},
        Case{"caller gone", false, false, true}}) {
    SCOPED_TRACE(c.name);
    auto watcher = Attach();
    watcher->SendKey("a");
    server_.Service();
    const int id = server_.NextKey()->watcher;
    // The door's news arrives while the watcher, silent, holds the shell.
    int news[2];
    ASSERT_EQ(pipe(news), 0);
    bool newsRead = false;
    ShellWatch watch;
    // Waits on the server's descriptor and on the news pipe together, so news ends the wait though
    // the watcher is silent. Only the events of the server's own descriptor are reported back.
    watch.wait = [&](int descriptor, short events, int timeoutMilliseconds) {
      pollfd watched[2] = {{descriptor, events, 0}, {news[0], POLLIN, 0}};
      poll(watched, 2, timeoutMilliseconds);
      return watched[0].revents;
    };
    // Looks without waiting and leaves the byte in the pipe, so the news stays visible at later
    // calls. It also sets newsRead, which callerGone relies on: callerGone can turn true only
    // after shouldEnd has seen the news.
    watch.shouldEnd = [&] {
      pollfd waiting{news[0], POLLIN, 0};
      newsRead = poll(&waiting, 1, 0) > 0;
      return newsRead && c.stop;
    };
    watch.callerGone = [&] { return newsRead && c.callerGone; };
    if (c.hangup) watcher->Hangup();
    // Written from another thread, so the byte may come before or during the wait; either must
    // work. In the hang-up round it changes nothing, since stop and callerGone are both false.
    std::thread later([&] { ASSERT_EQ(write(news[1], "x", 1), 1); });
    EXPECT_FALSE(server_.RunShellOn(id, watch));
    later.join();
    close(news[0]);
    close(news[1]);
    // Stopping the wait for the door's or the caller's sake does not throw the watcher out; only
    // its own hang-up does.
    EXPECT_EQ(server_.HasWatcher(id), !c.hangup);
  }
}

TEST_F(WatchServerTest, ClosingRemovesOnlyItsOwnSocket) {
  const std::string path = server_.SocketPath();
  server_.Close();
  struct stat info {};
  EXPECT_NE(lstat(path.c_str(), &info), 0);

  // A door killed and its node started again: the second door replaces the
  // socket, and the first one's end must not take the new socket with it.
  WatchServer first;
  ASSERT_EQ(first.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
  // Clears the way for second while first still listens. With the file in place, second would find
  // a running door and be refused.
  ASSERT_EQ(unlink(path.c_str()), 0);
  WatchServer second;
  ASSERT_EQ(second.Open(scratch_.Run(), Hello{kNode, "Next Caller"}), "");
  first.Close();
  // Both servers know the same path, so Close cannot go by the name alone; it has to see that the
  // file there is no longer its own.
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  TestWatcher watcher(path);
  second.Service();
  watcher.ReadWaiting();
  ASSERT_TRUE(watcher.DoorHello());
  EXPECT_EQ(watcher.DoorHello()->callerName, "Next Caller");
}

// Prepares the run directory but opens no server, so a test can put what it likes at Path() before
// calling Open.
class WatchSocketPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PrepareRunDirectory(scratch_.Run()), ""); }
  std::string Path() const { return NodeSocketPath(scratch_.Run(), kNode); }
  ScratchRunDirectory scratch_;
};

TEST_F(WatchSocketPlaceTest, StaleSocketOfAKilledDoorIsReplaced) {
  {
    WatchServer killed;
    ASSERT_EQ(killed.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
    // A killed door closes nothing: its socket file stays behind.
    ASSERT_EQ(link(Path().c_str(), (Path() + ".kept").c_str()), 0);
  }
  // Back under the node's name lies a socket file on which nobody listens any more, just what Open
  // has to recognise and replace.
  ASSERT_EQ(rename((Path() + ".kept").c_str(), Path().c_str()), 0);
  WatchServer next;
  EXPECT_EQ(next.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
  TestWatcher watcher(Path());
  EXPECT_TRUE(watcher.Connected());
}

TEST_F(WatchSocketPlaceTest, WhatIsNotAStaleSocketIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string&, const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"a link",
       [](const std::string& path, const std::string& base) {
         // The link leads to a file with content, so a server that followed it, or wrote through
         // it, would show in the check of target below.
         symlink((base + "/target").c_str(), path.c_str());
       }},
      {"a file", [](const std::string& path, const std::string&) { std::ofstream(path) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(scratch_.Base() + "/target") << "precious";
    c.make(Path(), scratch_.Base());
    WatchServer server;
    EXPECT_NE(server.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
    struct stat info {};
    // lstat sees the link itself, so this holds that the entry is still there, not merely its
    // target.
    EXPECT_EQ(lstat(Path().c_str(), &info), 0);
    std::ifstream target(scratch_.Base() + "/target");
    std::string content;
    target >> content;
    EXPECT_EQ(content, "precious");
    // Clears the path for the next case, whose entry takes the same name.
    unlink(Path().c_str());
  }
}

TEST_F(WatchSocketPlaceTest, NodeOfADoorStillRunningIsNotTaken) {
  WatchServer running;
  ASSERT_EQ(running.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
  WatchServer second;
  EXPECT_NE(second.Open(scratch_.Run(), Hello{kNode, "Other"}).find("another door"),
            std::string::npos);
  running.Service();  // the probe's connection, accepted and then gone
  running.Service();
  TestWatcher watcher(Path());
  // The first caller's name in the hello shows that the refused Open neither removed nor replaced
  // the running door's socket.
  running.Service();
  watcher.ReadWaiting();
  ASSERT_TRUE(watcher.DoorHello());
  EXPECT_EQ(watcher.DoorHello()->callerName, kCaller);
}

TEST(PeerMayWatchTest, SameUserOrRootOnly) {
  const struct {
    uid_t peer, own;
    bool allowed;
  } cases[] = {
      {1000, 1000, true}, {0, 1000, true}, {1001, 1000, false}, {0, 0, true}, {1000, 0, false}};
  for (const auto& c : cases) {
    ucred peer{};
    peer.uid = c.peer;
    EXPECT_EQ(PeerMayWatch(peer, c.own), c.allowed) << c.peer << " " << c.own;
  }
}

// Even with the directory and socket opened up by hand, a connection from
// another user is closed before it sees anything.
TEST_F(WatchSocketPlaceTest, AnotherUsersConnectionIsClosedUnseen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  WatchServer server;
  ASSERT_EQ(server.Open(scratch_.Run(), Hello{kNode, kCaller}), "");
  // Others need the execute bit on both directories to reach the socket, and write permission on
  // the socket to connect. With these given, file modes no longer stop the child, and only the
  // server's look at the peer's uid is left.
  ASSERT_EQ(chmod(scratch_.Base().c_str(), 0711), 0);
  ASSERT_EQ(chmod(scratch_.Run().c_str(), 0711), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0666), 0);
  int connected[2];
  ASSERT_EQ(pipe(connected), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit on every path, so it never returns into the test and runs none of
  // its clean-up on files the parent still uses. Its status tells the step that failed: 2 changing
  // user, 3 connecting, 4 nothing within five seconds, 5 a byte or an error instead of an end of
  // stream.
  if (child == 0) {
    // The group goes first, because after setuid the child no longer has the right to change it.
    if (setgid(kUnusedUid) != 0 || setuid(kUnusedUid) != 0) _exit(2);
    const int socket = testing::ConnectUnix(Path());
    if (socket < 0) _exit(3);
    [[maybe_unused]] ssize_t told = write(connected[1], "c", 1);
    char byte;
    pollfd readable{socket, POLLIN, 0};
    if (poll(&readable, 1, 5000) <= 0) _exit(4);
    _exit(recv(socket, &byte, 1, 0) == 0 ? 0 : 5);
  }
  // With this copy closed, the read below sees an end of stream if the child dies before writing,
  // and does not hang.
  close(connected[1]);
  char byte;
  // Waits until the child is connected; a Service before that would find nobody to turn away.
  const bool childConnected = read(connected[0], &byte, 1) == 1;
  close(connected[0]);
  server.Service();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(childConnected);
  EXPECT_EQ(server.WatcherCount(), 0u);
}

}  // namespace
}  // namespace harrow
