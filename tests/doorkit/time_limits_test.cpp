/*
 * Checks how a call's remaining minutes are counted, when the caller is warned, how the call ends
 * at time-up and how chats and added minutes move its end. StartCall sets the manual clock and
 * fixes the end of the call, and MinutesLeft measures later clock readings against that end.
 * TimeWarnings turns a count into screen lines and remembers the last one in WarnedAt; DoorPrint
 * reaches the same check before it shows its own line. CreditChatTime and AddMinutes move the end,
 * so the tests compare EndMinute, TimeCredit and MinutesLeft together.
 */
#include "doorkit/time_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr uint8_t kLightRed = 0x0C;

// A local call ending with its own sign-off lines, so a time-up closes at
// once.
class TimeLimitsTest : public ::testing::Test {
 protected:
  TimeLimitsTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    door.caller.DropType = "LOCAL";
    door.caller.BaudRate = 1;
    door.caller.PageBell = -1;
    door.state.SignOffLine1 = "Thanks for calling";
    door.state.SignOffLine2 = "Goodbye";
    testing::AllowEveryKey(door);
  }

  // Starts a call at a time of 1 May 2024.
  void StartCall(int hour, int minute, double second, float minutes) {
    // The clock must be set first, because StartCallClock takes the logon time and the end of the
    // call from it.
    clock.Set(2024, 5, 1, hour, minute, second);
    door.caller.MinutesAllowed = minutes;
    StartCallClock(door);
  }
  std::string Row(int row) const { return testing::TrimmedRow(door, row); }
  // Counts rows that equal the text as a whole, and leaves out the two status rows at the bottom.
  int RowsShowing(const std::string& text) const {
    int count = 0;
    for (int row = 0; row < 23; ++row) count += Row(row) == text ? 1 : 0;
    return count;
  }

  ScriptedConsole console;
  ManualClock clock;
  Door door;
};

TEST_F(TimeLimitsTest, StartingTheClockKeepsTheEndMinuteUnfolded) {
  StartCall(23, 50, 30, 30);
  // 23 * 60 + 50 + 30 = 1460, which runs past the day's 1440 minutes and is not folded back to 20.
  EXPECT_EQ(door.caller.EndMinute, 1460);
  EXPECT_EQ(door.caller.LogonTime, "23:50");
  EXPECT_EQ(door.state.MinutesLeftNow, 30);
}

TEST_F(TimeLimitsTest, MinutesLeftAcrossMidnightFollowTheRealEnd) {
  struct Reading {
    int day, hour, minute;
    double second;
    float left;
  };
  // The call ends at 00:20 on day 2, and seconds within a minute do not count: 23:50:59 still has
  // 30 left, 23:51:00 has 29. On day 2 at 23:00 the minute is 1440 + 1380 = 2820, so 1460 - 2820
  // gives -1360.
  const std::vector<Reading> readings = {
      {1, 23, 50, 59, 30}, {1, 23, 51, 0, 29}, {1, 23, 59, 59, 21}, {2, 0, 0, 0, 20},
      {2, 0, 5, 10, 15},   {2, 0, 20, 0, 0},   {2, 0, 21, 0, -1},   {2, 23, 0, 0, -1360},
  };
  StartCall(23, 50, 30, 30);
  for (const Reading& r : readings) {
    clock.Set(2024, 5, r.day, r.hour, r.minute, r.second);
    EXPECT_EQ(MinutesLeft(door), r.left)
        << r.day << " " << r.hour << ":" << r.minute << ":" << r.second;
  }
  EXPECT_EQ(door.caller.EndMinute, 1460) << "the end minute keeps its meaning";
}

// The minutes left of one minute are kept for the readings inside it: a
// reading just before or after either edge, a clock set back, a moved end
// and another door's call end must each give their own count.
TEST_F(TimeLimitsTest, MinutesLeftFollowEveryReadingAndEveryEnd) {
  struct Reading {
    int minute;
    double second;
    float addMinutes;
    float left;
  };
  // The end moves as the rows go on: 14:30 at first, 14:35 after the row adding 5, 14:33 after the
  // one taking 2. So 14:00 reads 30, later 35 and last 33, and 14:59 reads 33 - 59 = -26.
  const std::vector<Reading> readings = {
      {0, 0, 0, 30},      {0, 59.999, 0, 30}, {1, 0, 0, 29},        {0, 59.999, 0, 30},
      {1, 0.001, 0, 29},  {0, 0, 0, 30},      {1, 30, 5, 34},       {1, 30, 0, 34},
      {0, 59.999, 0, 35}, {2, 0, -2, 31},     {59, 59.999, 0, -26}, {0, 0, 0, 33},
  };
  StartCall(14, 0, 0, 30);
  for (const Reading& r : readings) {
    clock.Set(2024, 5, 1, 14, r.minute, r.second);
    // AddMinutes takes its argument by reference and may write to it, so it gets a copy of the
    // table's value.
    float minutes = r.addMinutes;
    if (minutes != 0) AddMinutes(door, minutes);
    EXPECT_EQ(MinutesLeft(door), r.left) << "14:" << r.minute << ":" << r.second;
  }

  ScriptedConsole otherConsole;
  ManualClock otherClock;
  Door other(otherConsole, otherClock);
  otherClock.Set(2024, 5, 1, 14, 0, 0);
  // CallEndsAt is in seconds, so this door ends one minute later. A count shared between doors
  // would return 33 for both.
  other.state.CallEndsAt = door.state.CallEndsAt + 60;
  EXPECT_EQ(MinutesLeft(door), 33);
  EXPECT_EQ(MinutesLeft(other), 34) << "another door's call in the same minute";
}

TEST_F(TimeLimitsTest, WarningsComeOncePerValueAndAgainAfterAnother) {
  // The second 5 in a row is silent, but the last one warns again because other values came in
  // between. The 4 prints nothing.
  for (float minutes : {5.0f, 5.0f, 4.0f, 3.0f, 3.0f, 1.0f, 1.0f, 5.0f})
    TimeWarnings(door, minutes);
  const std::vector<std::string> expected = {
      "", "You have 5 minutes remaining.", "", "You have 3 minutes remaining.",
      "", "You have 1 minute remaining.",  "", "You have 5 minutes remaining.",
  };
  for (std::size_t row = 0; row < expected.size(); ++row)
    EXPECT_EQ(Row(static_cast<int>(row)), expected[row]) << row;
  // Each of the four warnings takes a blank row and a text row, which fills rows 0 to 7.
  EXPECT_EQ(Row(8), "");
  EXPECT_EQ(door.screen.Buffer().At(1, 0).attribute, kLightRed);
  EXPECT_EQ(console.Beeps(), 4);
  EXPECT_EQ(door.state.WarnedAt, 5);
}

TEST_F(TimeLimitsTest, APrintedLineChecksTheTimeOnceAndTheWarningDoesNotRecheck) {
  StartCall(14, 0, 0, 5);
  DoorPrint(door, "Main menu", 0, 1, 7);
  DoorPrint(door, "Your choice", 0, 1, 7);
  // The warning comes out before the line whose printing set off the check. The second print falls
  // in the same minute and adds none.
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "You have 5 minutes remaining.");
  EXPECT_EQ(Row(2), "Main menu");
  EXPECT_EQ(Row(3), "Your choice");
  EXPECT_EQ(RowsShowing("You have 5 minutes remaining."), 1);
  EXPECT_EQ(door.state.TimeCheckGuard, "Y");
}

TEST_F(TimeLimitsTest, TimeUpPastMidnightEndsTheCall) {
  StartCall(23, 50, 30, 30);
  // One minute past the end at 00:20, so MinutesLeft is -1 here.
  clock.Set(2024, 5, 2, 0, 21, 0);
  EXPECT_THROW(DoorPrint(door, "Main menu", 0, 1, 7), ProgramEnd);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "Sorry, but your time is up!");
  EXPECT_EQ(Row(3), "Thanks for calling");
  EXPECT_EQ(Row(4), "Goodbye");
  // The time is checked before the line is printed, so the text that set off the time-up never
  // reaches the screen.
  EXPECT_EQ(RowsShowing("Main menu"), 0);
  EXPECT_EQ(door.state.WarnedAt, 99);
}

TEST_F(TimeLimitsTest, NoWarningWhileTheDoorIsClosing) {
  door.state.Closing = true;
  TimeWarnings(door, 5);
  // A count of 0 must pass without an exception as well, since the door is already on its way out.
  TimeWarnings(door, 0);
  EXPECT_EQ(RowsShowing("You have 5 minutes remaining."), 0);
  EXPECT_EQ(door.state.WarnedAt, 0);
}

// The chat's length counts on the monotonic clock: midnight and both
// daylight-saving changes (the local clock going back or forward an hour a
// minute into the chat) give back only the minutes the chat lasted.
TEST_F(TimeLimitsTest, ChatTimeGivesBackWholeMinutes) {
  constexpr double kHour = 3600;
  constexpr double kChangeAfter = 60;
  struct Chat {
    const char* name;
    int startHour, startMinute;
    double startSecond, length;
    double offsetBefore, offsetAfter;  // local time minus UTC
    float credited;
  };
  // The credit is the length divided by 60 and rounded down: 125 seconds give 2. In the autumn row
  // the local clock goes from 01:59:00 to 01:01:30, in the spring row from 00:59:00 to 02:01:30,
  // yet both credit 2.
  const std::vector<Chat> chats = {
      {"30 seconds", 10, 0, 0, 30, 0, 0, 0},
      {"61 seconds", 10, 0, 0, 61, 0, 0, 1},
      {"125 seconds", 10, 0, 0, 125, 0, 0, 2},
      {"across midnight, 90 seconds", 23, 59, 30, 90, 0, 0, 1},
      {"under a second, inside one second", 10, 0, 0.5, 0.2, 0, 0, 0},
      {"across the autumn change, 150 seconds", 1, 59, 0, 150, kHour, 0, 2},
      {"across the spring change, 150 seconds", 0, 59, 0, 150, 0, kHour, 2},
  };
  for (const Chat& chat : chats) {
    SCOPED_TRACE(chat.name);
    // The first offset has to be in force before StartCall sets a local time. The second change is
    // placed relative to the clock just set, so it can only follow.
    clock.ChangeUtcOffsetAt(0, chat.offsetBefore);
    StartCall(chat.startHour, chat.startMinute, chat.startSecond, 30);
    clock.ChangeUtcOffsetAt(clock.Now().epochSeconds + kChangeAfter, chat.offsetAfter);
    // All cases share one door, so the credit of the case before has to be cleared.
    door.caller.TimeCredit = 0;
    const float endMinute = door.caller.EndMinute;
    const double start = SteadySecond(door);
    clock.Advance(chat.length);
    // Read after the chat but before the credit, so the difference checked below is the credit
    // alone.
    const float leftBefore = MinutesLeft(door);
    CreditChatTime(door, start);
    EXPECT_EQ(door.caller.TimeCredit, chat.credited);
    EXPECT_EQ(door.caller.EndMinute, endMinute + chat.credited);
    EXPECT_EQ(MinutesLeft(door), leftBefore + chat.credited);
  }
}

TEST_F(TimeLimitsTest, AddedMinutesMoveTheEndAndCannotTakeMoreThanIsLeft) {
  StartCall(14, 0, 0, 30);
  float more = 10;
  AddMinutes(door, more);
  EXPECT_EQ(MinutesLeft(door), 40);
  EXPECT_EQ(door.caller.EndMinute, 14 * 60 + 40);

  float less = -100;
  // Only 40 minutes are left, so -100 is cut to -40 and the call ends now rather than in the past.
  AddMinutes(door, less);
  EXPECT_EQ(less, -40) << "written back to the caller's variable";
  EXPECT_EQ(MinutesLeft(door), 0);
  // The credit adds up both changes: 10 - 40 = -30, using the reduced amount and not the -100
  // asked for.
  EXPECT_EQ(door.caller.TimeCredit, -30);
}

}  // namespace
}  // namespace harrow
