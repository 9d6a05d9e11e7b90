/*
 * Runs the questions of a local call against queued keys, then reads the caller record, the door's
 * state and the screen buffer that LocalLogon leaves behind. The keys must be queued before the
 * call, since nothing types during it. The clock is set by hand, so the logon time and the end of
 * the call come out exact.
 */
#include "doorkit/local_logon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kLightGreen = 0x0A;

class LocalLogonTest : public ::testing::Test {
 protected:
  // The sysop's names have to be in place before LocalLogon runs, which joins them into
  // SysopFullName.
  LocalLogonTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(2024, 5, 1, 14, 7, 30);
    door.caller.SysopFirst = "Ann";
    door.caller.SysopLast = "Smith";
  }

  std::string Row(int row) const { return testing::TrimmedRow(door, row); }

  // Console and clock stand before the door because members are built in this order, and the
  // door's constructor is given both.
  ScriptedConsole console;
  ManualClock clock;
  Door door;
};

TEST_F(LocalLogonTest, AnswersFillTheNamesAndGraphics) {
  struct Case {
    const char* typed;
    const char* userName;
    const char* firstName;
    const char* lastName;
    float graphics;
  };
  // The name splits at its first blank, so "mary ann van dyke" leaves "ANN VAN DYKE" as the last
  // name. In the fifth row Backspace removes the x, then two DELs cut "john" to "jo" and "hn"
  // completes it again. Its second answer, "nY", gives 0: a Y after another letter does not count.
  const std::vector<Case> cases = {
      {"john smith\ryes\r", "JOHN SMITH", "JOHN", "SMITH", 1},
      {"cher\rY\r", "CHER", "CHER", "", 1},
      {"mary ann van dyke\ry\r", "MARY ANN VAN DYKE", "MARY", "ANN VAN DYKE", 1},
      {"o'brien, pat\rno\r", "O'BRIEN, PAT", "O'BRIEN,", "PAT", 0},
      {"jx\bohn\x7f\x7fhn\rnY\r", "JOHN", "JOHN", "", 0},
      {"\b\r\r", "", "", "", 0},
      {"ann\rx\r", "ANN", "ANN", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new console and door for each row, so that no key or name is carried over from the row
    // before.
    ScriptedConsole caseConsole;
    Door caseDoor(caseConsole, clock);
    caseDoor.caller.SysopFirst = "Ann";
    caseDoor.caller.SysopLast = "Smith";
    caseConsole.QueueKeys(c.typed);
    LocalLogon(caseDoor);
    EXPECT_EQ(caseDoor.caller.UserName, c.userName);
    EXPECT_EQ(caseDoor.caller.FirstName, c.firstName);
    EXPECT_EQ(caseDoor.caller.LastName, c.lastName);
    EXPECT_EQ(caseDoor.caller.GraphicsMode, c.graphics);
    EXPECT_FALSE(caseConsole.HasKeys());
  }
}

TEST_F(LocalLogonTest, QuestionsAndEchoOnTheLocalScreen) {
  // A mark left on row 10 beforehand; finding that row blank afterwards shows that the screen was
  // cleared. The echo keeps the case as typed, though the stored name is in capitals.
  door.screen.Buffer().Put(10, 0, Cell{'x', 7});
  console.QueueKeys("john smiht\b\bth\ry\r");
  LocalLogon(door);
  EXPECT_EQ(Row(0), "Please enter your full complete name? john smith");
  EXPECT_EQ(Row(1), "Do you want ANSI graphics (Y/N)? y");
  EXPECT_EQ(Row(10), "") << "the screen is cleared first";
  EXPECT_EQ(door.screen.Buffer().At(0, 0).attribute, kYellow);
  EXPECT_EQ(door.screen.Buffer().At(1, 0).attribute, kLightGreen);
  for (int row = 0; row < kScreenRows; ++row)
    EXPECT_EQ(Row(row).find(kLocalCallPassword), std::string::npos)
        << "the password is never shown";
}

TEST_F(LocalLogonTest, FixedValuesOfALocalCall) {
  console.QueueKeys("john smith\rn\r");
  LocalLogon(door);
  const CallerInfo& caller = door.caller;
  EXPECT_EQ(caller.BaudRate, 1);
  EXPECT_EQ(caller.CommPort, 0);
  EXPECT_EQ(caller.DataBits, 8);
  EXPECT_EQ(caller.SysopFullName, "Ann Smith");
  // The stored password is filled with blanks on the right: 9 characters and 3 blanks make 12.
  EXPECT_EQ(caller.Password.Str(), std::string(kLocalCallPassword) + "   ");
  EXPECT_EQ(kLocalCallPassword.size(), 9u);
  EXPECT_EQ(caller.MsgNumber, 0);
  EXPECT_EQ(caller.ByteLimit, 999);
  EXPECT_EQ(caller.RecordNumber, 0);
  EXPECT_EQ(caller.MinutesAllowed, 500);
  // Counted in minutes from midnight, with the clock's 30 seconds dropped: 847 + 500 = 1347, which
  // is 22:27.
  EXPECT_EQ(caller.EndMinute, 14 * 60 + 7 + 500);
  EXPECT_EQ(door.state.MinutesLeftNow, 500);
  EXPECT_EQ(caller.LogonTime, "14:07");
  EXPECT_EQ(caller.PageBell, -1);
  EXPECT_EQ(caller.CallerAlarm, -1);
  EXPECT_EQ(caller.ScreenFlag, 0);
  EXPECT_EQ(caller.PrinterFlag, 0);
  EXPECT_EQ(caller.NodeNumber, 1);
  EXPECT_EQ(caller.Conference, 0);
  EXPECT_EQ(caller.IsSysop, 0) << "the typed name is upper-cased, the sysop's is not";
  EXPECT_EQ(door.state.ForeColour, 7);
}

// The typed name becomes "JOHN SMITH" before it is compared, so it matches only because the
// sysop's two names are already in capitals here.
TEST_F(LocalLogonTest, TheSysopIsKnownByTheFullNameInCapitals) {
  door.caller.SysopFirst = "JOHN";
  door.caller.SysopLast = "SMITH";
  console.QueueKeys("John Smith\rn\r");
  LocalLogon(door);
  EXPECT_EQ(door.caller.IsSysop, 1);
}

// Without a keyboard (no terminal, or one that has gone) the questions take
// what was typed so far instead of waiting for ever.
TEST_F(LocalLogonTest, AKeyboardThatGoesAwayEndsTheAnswers) {
  // No Enter is queued: the name ends at "jo", the graphics question gets an empty answer, which
  // counts as no, and the baud rate of 1 shows that the rest of the record was still filled in.
  console.QueueKeys("jo");
  LocalLogon(door);
  EXPECT_EQ(door.caller.UserName, "JO");
  EXPECT_EQ(door.caller.GraphicsMode, 0);
  EXPECT_EQ(door.caller.BaudRate, 1);
  EXPECT_GT(console.Shows(), 0) << "the screen is shown before waiting for a key";
}

}  // namespace
}  // namespace harrow
