#include "doorkit/door_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr int kPort = 1;
constexpr int kSpeed = 2400;

double ProcessCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A remote caller on a pseudo-terminal, on the real clock: these waits are
// about real time and processor time.
class DoorWaitTest : public ::testing::Test {
 protected:
  DoorWaitTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    testing::StartLocalCall(door);
  }
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    testing::ConnectCaller(door, pty, kPort, kSpeed);
    InstallSignalHandlers();
  }
  void TearDown() override {
    ResetSignalFlags();
    pty.CloseMaster();  // so the port's close does not wait for the caller
  }

  WaitNews WaitForLine(int milliseconds) {
    WaitFor wait;
    wait.line = true;
    wait.milliseconds = milliseconds;
    wait.draw = ScreenDraw::kNot;
    return DoorWait(door, wait);
  }

  testing::PtyPair pty;
  SystemClock clock;
  ScriptedConsole console;
  Door door;
};

// Each source is reported as what woke the wait, and nothing but the time
// when none has news.
TEST_F(DoorWaitTest, TellsWhatHasNews) {
  EXPECT_FALSE(WaitForLine(0).Any()) << "nothing yet";

  ASSERT_TRUE(testing::WriteBytes(pty.master, "k"));
  EXPECT_TRUE(WaitForLine(static_cast<int>(testing::kDeadline.count())).line);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "!", 1), 1);
  WaitFor other;
  other.descriptor = ends[0];
  other.milliseconds = static_cast<int>(testing::kDeadline.count());
  const WaitNews news = DoorWait(door, other);
  close(ends[0]);
  close(ends[1]);
  EXPECT_TRUE(news.descriptor);
  EXPECT_FALSE(news.line);

  WaitFor room;
  room.room = kQueueSize;
  room.milliseconds = 0;
  EXPECT_TRUE(DoorWait(door, room).room) << "an empty queue has room at once";
}

// A seen signal is emptied from its descriptor: a wait that goes on after it
// (as the shell watch does after a hang-up) sleeps instead of spinning.
TEST_F(DoorWaitTest, ASeenSignalIsDrainedSoTheNextWaitSleeps) {
  raise(SIGHUP);
  EXPECT_TRUE(WaitForLine(static_cast<int>(testing::kDeadline.count())).signal);
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForLine(300).Any());
  EXPECT_GE(SecondsSince(start), 0.25);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.1) << "the wait slept";
}

// After a termination request the sign-off's pauses end at once, and the
// close waits about a second at most, off the processor.
TEST_F(DoorWaitTest, TheClosingWaitAfterTerminationNeitherSpinsNorWaitsPastItsBound) {
  door.state.SignOffLine1.clear();  // the closing sequence, with its dots
  raise(SIGTERM);
  const double cpuBefore = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(DoorClose(door), ProgramEnd);
  const double seconds = SecondsSince(start);
  EXPECT_LT(seconds, 1.5);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.25 + seconds / 2) << "no wait spun";
}

}  // namespace
}  // namespace harrow
