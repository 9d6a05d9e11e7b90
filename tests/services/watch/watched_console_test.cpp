#include "services/watch/watched_console.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>

#include "services/console.h"
#include "services/watch/watch_test_support.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

using testing::CountFrames;
using testing::ScratchRunDirectory;
using testing::TestWatcher;

constexpr int kNode = 1;
// The length is given because the text begins with a zero byte, which would otherwise end it at
// once.
const std::string kF5 = std::string("\0\x3F", 2);

// The zero timeout looks at the present state and never waits. Hangups and errors count as events
// too, so true does not promise bytes.
bool Readable(int descriptor) {
  pollfd waiting{descriptor, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

class WatchedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(console_.StartWatch(scratch_.Run(), Hello{kNode, "Sam Caller"}), "");
  }
  std::unique_ptr<TestWatcher> Attach() {
    auto watcher = std::make_unique<TestWatcher>(console_.Server().SocketPath());
    console_.LocalKey();  // the door looks for keys, and so admits the watcher
    return watcher;
  }

  ScratchRunDirectory scratch_;
  // Stands before console_, which is built on it, and so is also destroyed after it.
  ScriptedConsole local_;
  WatchedConsole console_{local_};
  ScreenBuffer screen_;
};

TEST_F(WatchedConsoleTest, WithoutTheWatchItIsTheLocalConsole) {
  ScriptedConsole local;
  WatchedConsole console(local);
  EXPECT_EQ(console.KeyDescriptor(), -1);
  local.QueueKeys("k");
  EXPECT_TRUE(console.WaitForKey(0));
  EXPECT_EQ(console.LocalKey(), "k");
  console.Show(screen_);
  console.Beep();
  EXPECT_EQ(local.Shows(), 1);
  EXPECT_EQ(local.Beeps(), 1);
}

TEST_F(WatchedConsoleTest, RunDirectoryThatCannotBeMadeLeavesTheConsoleWorking) {
  ScriptedConsole local;
  WatchedConsole console(local);
  EXPECT_NE(console.StartWatch(scratch_.Base() + "/missing/run", Hello{kNode, "x"}), "");
  EXPECT_EQ(console.KeyDescriptor(), -1);
  local.QueueKeys("k");
  EXPECT_EQ(console.LocalKey(), "k");
}

TEST_F(WatchedConsoleTest, LocalKeysComeFirstThenTheWatchers) {
  auto watcher = Attach();
  watcher->SendKey("w");
  local_.QueueKeys("l");
  EXPECT_EQ(console_.LocalKey(), "l");
  EXPECT_EQ(console_.LocalKey(), "w");
  EXPECT_EQ(console_.LocalKey(), "");
}

// The door's wait blocks in poll() on the console's one descriptor; a key
// from a watcher must wake it, and nothing else must keep it awake.
TEST_F(WatchedConsoleTest, OneDescriptorWakesForWatchersAndRestsOtherwise) {
  auto watcher = Attach();
  console_.LocalKey();
  EXPECT_FALSE(Readable(console_.KeyDescriptor()));
  EXPECT_FALSE(console_.WaitForKey(0));
  watcher->SendKey("q");
  EXPECT_TRUE(Readable(console_.KeyDescriptor()));
  EXPECT_TRUE(console_.WaitForKey(0));
  EXPECT_EQ(console_.LocalKey(), "q");
  EXPECT_FALSE(Readable(console_.KeyDescriptor()));
  watcher->Hangup();
  // A watcher that leaves wakes the wait just as a key does. The next LocalKey finds no key but
  // clears the event; otherwise the descriptor would stay readable and the door's wait would never
  // block again.
  EXPECT_TRUE(Readable(console_.KeyDescriptor()));
  EXPECT_EQ(console_.LocalKey(), "");
  EXPECT_FALSE(Readable(console_.KeyDescriptor()));
}

TEST_F(WatchedConsoleTest, WhatTheLocalScreenShowsAndRingsReachesWatchers) {
  auto watcher = Attach();
  screen_.PutText(24, 0, "Time left: 42", 0x70);
  console_.Show(screen_);
  console_.Beep();
  const std::vector<Frame> frames = watcher->ReadWaiting();
  EXPECT_EQ(watcher->Screen(), screen_);
  EXPECT_EQ(CountFrames(frames, FrameType::kBell), 1);
  EXPECT_EQ(local_.Shows(), 1);
  EXPECT_EQ(local_.Beeps(), 1);
}

TEST_F(WatchedConsoleTest, ShellFromAWatcherRunsOnTheWatchersTerminal) {
  auto watcher = Attach();
  watcher->SendKey(kF5);
  ASSERT_EQ(console_.LocalKey(), kF5);
  bool asked = false;
  // The answer comes from a second thread because RunShell occupies this one. The join must come
  // before asked is read, since the other thread sets it.
  std::thread watching = testing::AnswerShellRequest(*watcher, asked);
  const ShellRun run = console_.RunShell();
  watching.join();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(run.started);
}

}  // namespace
}  // namespace harrow
