/*
 * Expands @...@ macros with ExpandMacro and checks both the text returned and the side effects.
 * Some macros return a caller field or a clock value, while others return an empty text and act
 * instead: they ring, clear the screen or wait for a key. Some of them work through the
 * FuncCommand, FuncArgument and FuncResult fields of door.state, so the tests look at what is left
 * there. The fixture fills the caller's record and then starts the call clock, on which the
 * minutes left depend.
 */
#include "doorkit/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "waiting_console.h"

namespace harrow {
namespace {

using testing::WaitingConsole;

constexpr int kPort = 1;
constexpr int kSpeed = 19200;
// Sent after the output under test, so that a read has a known end.
const std::string kEnd = "\x01<end>";

class MacrosTest : public ::testing::Test {
 protected:
  MacrosTest() : console(clock), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 30);
    CallerInfo& caller = door.caller;
    caller.BaudRate = 1;
    caller.GraphicsMode = 1;
    caller.UserName = "JOHN O'BRIEN";
    caller.FirstName = "JOHN";
    caller.BoardName = "Lamplight Harbor";
    caller.City = "Ely";
    caller.BytesLeft = 5000;
    // The numbers cover a large value, zero, a negative, a fraction and small whole ones, which
    // the expected texts format differently.
    caller.ByteLimit = 123456789012.0;
    caller.DlBytes = 0;
    caller.DlFiles = -3;
    caller.NumTimesOn = 17;
    caller.Security = 30;
    caller.UpBytes = 2.5;
    caller.UpFiles = 4;
    caller.NodeNumber = 3;
    caller.LastTimeOn = "09:15";
    caller.MinutesAllowed = 45;
    StartCallClock(door);
    door.state.AllowedKeys = testing::EveryKey();
    door.state.SignOffLine1 = "Bye";
  }

  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }

  // The console is built from the clock and the door from both, so this order must stay.
  ManualClock clock;
  WaitingConsole console;
  Door door;
};

TEST_F(MacrosTest, FieldAndNumberMacros) {
  struct Case {
    std::string macro, expansion;
  };
  // Numbers have a blank in the place of the sign, so 17 becomes " 17" but -3 stays "-3". The city
  // is filled up to 24 characters. 5000 bytes are 4.88 units of 1024 and give " 4". Small letters,
  // an unknown name or a lacking second @ give an empty text.
  const Case cases[] = {
      {"@USER@", "JOHN O'BRIEN"},
      {"@BOARDNAME@", "Lamplight Harbor"},
      {"@FIRSTU@", "JOHN"},
      {"@CITY@", "Ely" + std::string(21, ' ')},
      {"@LASTTIMEON@", "09:15"},
      {"@DATAPHONE@", std::string(13, '\0')},  // never filled: code-0 characters
      {"@EXPDATE@", std::string(20, '\0')},
      {"@BYTESLEFT@", " 5000"},
      {"@KBLEFT@", " 4"},
      {"@BYTELIMIT@", " 123456789012"},
      {"@DLBYTES@", " 0"},
      {"@DLFILES@", "-3"},
      {"@NUMTIMESON@", " 17"},
      {"@SECURITY@", " 30"},
      {"@UPBYTES@", " 2.5"},
      {"@UPFILES@", " 4"},
      {"@NODE@", " 3"},
      {"@MINLEFT@", " 45"},
      {"@TIMELEFT@", " 45"},
      {"@SYSDATE@", "03-15-1995"},
      {"@SYSTIME@", "14:07"},
      {"@user@", ""},
      {"@NOSUCH@", ""},
      {"@USER", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandMacro(door, c.macro), c.expansion) << c.macro;
}

TEST_F(MacrosTest, FirstGoesThroughTheNameCommand) {
  // Outer blanks and mixed capitals show that the name is both trimmed and recased on its way
  // through the command.
  door.caller.FirstName = "  mARY ann ";
  EXPECT_EQ(ExpandMacro(door, "@FIRST@"), "Mary Ann");
  EXPECT_EQ(door.state.FuncCommand, "NAME");
  EXPECT_EQ(door.state.FuncArgument, "  mARY ann ");
  EXPECT_EQ(door.state.FuncResult, "Mary Ann");
}

TEST_F(MacrosTest, TimeMacrosFollowTheClock) {
  clock.Advance(60);
  EXPECT_EQ(ExpandMacro(door, "@MINLEFT@"), " 44");
  EXPECT_EQ(ExpandMacro(door, "@SYSTIME@"), "14:08");
}

TEST_F(MacrosTest, BeepRingsForTheCallerAndTheSysop) {
  testing::PtyPair pty;
  ASSERT_NO_FATAL_FAILURE(testing::ConnectCaller(door, pty, kPort, kSpeed));
  door.caller.PageBell = -1;
  EXPECT_EQ(ExpandMacro(door, "@BEEP@"), "");
  int16_t result = 0;
  door.serial.ComSend(kPort, kEnd, result);
  // Reading exactly seven bytes, the bell and the six of the marker, shows that nothing else was
  // sent before the marker.
  EXPECT_EQ(testing::ReadBytes(pty.master, 1 + kEnd.size()), "\a" + kEnd);
  EXPECT_EQ(console.Beeps(), 1);
}

TEST_F(MacrosTest, ClsClearsWhenMeasuredAndAgainWhenPrinted) {
  PrintCoded(door, "old");
  // Measuring the text expands the macro, so the screen is cleared before anything is printed.
  // "Title" is 5 wide, and (80 - 5) / 2 rounds down to 37.
  CenterNext(door, "@CLS@Title");
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(door.state.IndentNext, 37);
  // Puts text back on the screen so that the second clear has something to remove.
  PrintCoded(door, "more");
  DoorPrint(door, "@CLS@Title", 0, 0, 7);
  // The blanks of the indent went out before the clear; the title follows it.
  EXPECT_TRUE(Row(1).starts_with("Title"));
}

TEST_F(MacrosTest, MoreAndWaitRunThePrompts) {
  console.Type("n");
  EXPECT_EQ(ExpandMacro(door, "@MORE@"), "");
  EXPECT_EQ(door.state.FuncResult, "N");
  // A marker value: @MORE@ stores its answer in this field, while @WAIT@ must leave it alone.
  door.state.FuncResult = "kept";
  console.Type("x");
  EXPECT_EQ(ExpandMacro(door, "@WAIT@"), "");
  EXPECT_EQ(door.state.FuncCommand, "PRES");
  EXPECT_EQ(door.state.FuncResult, "kept");
  EXPECT_FALSE(console.KeysLeft());
}

}  // namespace
}  // namespace harrow
