/*
 * Checks coloured printing, lists, prompt boxes, key polling and the test for an ANSI terminal.
 * The first fixture runs a local call, queues keys on a scripted console and reads text and
 * colours back from the screen buffer. The second builds on it, turns the call into a remote one
 * over a pseudo-terminal and reads the bytes sent to the caller. Since output may be empty, those
 * reads end at a marker sent after it.
 */
#include "doorkit/special_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

// A local call with the door's two windows, both interpreting ANSI.
class SpecialIoTest : public ::testing::Test {
 protected:
  SpecialIoTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(2024, 5, 1, 10, 0, 0);
    // A speed of 1 marks a local call.
    door.caller.BaudRate = 1;
    // The call ends at 11:00, an hour after the clock's 10:00, which agrees with the 60 minutes
    // set below.
    door.caller.EndMinute = 10 * 60 + 60;
    door.state.MinutesLeftNow = 60;
    testing::AllowEveryKey(door);
  }

  std::string Row(int row) const { return door.screen.Buffer().RowText(row); }
  int Attribute(int row, int column) const {
    return door.screen.Buffer().At(row, column).attribute;
  }
  // Gives the cursor of window 1 counted from 1, unlike Row and Attribute, which count from 0.
  // After one ended line at the top it stands at row 2, column 1.
  void Cursor(int& row, int& column) {
    int16_t result = 0;
    door.screen.WinGetCursor(1, row, column, result);
  }

  ScriptedConsole console;
  ManualClock clock;
  Door door;
};

TEST_F(SpecialIoTest, BracketPrintColoursByCharacterClass) {
  LocalColour(door, 7, 0);
  BracketPrint(door, "Menu [A]dd", 11, 0);
  EXPECT_EQ(Row(0).substr(0, 10), "Menu [A]dd");
  // Capitals take the highlight 11, small letters 13 and brackets 15. The blank after "Menu" has
  // no class of its own and keeps the 13 of the u.
  const int expected[] = {11, 13, 13, 13, 13, 15, 11, 15, 13, 13};
  for (int column = 0; column < 10; ++column) {
    EXPECT_EQ(Attribute(0, column), expected[column]) << "column " << column;
  }
}

TEST_F(SpecialIoTest, BracketPrintHighlightsOnlyTheChosenClass) {
  struct Case {
    int highlight;
    int capital, small, digit;
  };
  // Without a highlight, capitals are 14, small letters 13 and digits 9. A highlight of 11
  // replaces the colour of the capitals, 10 that of the small letters and 12 that of the digits; 0
  // replaces none.
  const Case cases[] = {{11, 11, 13, 9}, {10, 14, 10, 9}, {12, 14, 13, 12}, {0, 14, 13, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.highlight);
    int16_t result = 0;
    // Each pass reads row 0 again, so the window has to be empty with its cursor back at the top.
    door.screen.WinClear(1, result);
    BracketPrint(door, "Aa1<x>:", c.highlight, 0);
    EXPECT_EQ(Attribute(0, 0), c.capital);
    EXPECT_EQ(Attribute(0, 1), c.small);
    EXPECT_EQ(Attribute(0, 2), c.digit);
    EXPECT_EQ(Attribute(0, 3), 15);
    EXPECT_EQ(Attribute(0, 4), c.small);  // a letter inside brackets keeps its class colour
    EXPECT_EQ(Attribute(0, 5), 15);
    EXPECT_EQ(Attribute(0, 6), 14);
  }
}

TEST_F(SpecialIoTest, BracketPrintColoursOtherCharactersOnlyInsideBrackets) {
  BracketPrint(door, "A-(-)-", 11, 1);
  EXPECT_EQ(Attribute(0, 1), 11);  // after "A", outside brackets: unchanged
  EXPECT_EQ(Attribute(0, 3), 13);
  EXPECT_EQ(Attribute(0, 5), 15);  // after ")": unchanged
  int row = 0, column = 0;
  Cursor(row, column);
  // The last argument, 1, ended the line.
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 1);
}

TEST_F(SpecialIoTest, PrintListStopsAtAStopKeyWithoutALineEnd) {
  const std::vector<std::string> list = {"one", "two", "three", "four", "five"};
  // One key is taken after each entry: a after "one", b after "two", and the blank, a stop key,
  // after "three".
  console.QueueKeys("ab ");  // not stop keys after the first two entries
  PrintList(door, list, 0, 5);
  EXPECT_EQ(Row(0).substr(0, 4), "one ");
  EXPECT_EQ(Row(1).substr(0, 4), "two ");
  EXPECT_EQ(Row(2).substr(0, 6), "three ");
  EXPECT_EQ(Row(3).substr(0, 4), "    ");
  int row = 0, column = 0;
  Cursor(row, column);
  // The stop came before the line end, so the cursor stays on the third row, just behind the five
  // letters of "three".
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 6);
}

TEST_F(SpecialIoTest, PrintListStopKeysAndCentring) {
  for (const char stop : {'\x0b', '\x18'}) {
    int16_t result = 0;
    door.screen.WinClear(1, result);
    console.QueueKeys(std::string(1, stop));
    PrintList(door, {"centred", "never"}, 1, 2);
    // The text starts in column 36, after 35 blanks. The indent used for centring must be back at
    // 0, or it would shift whatever is printed next.
    EXPECT_EQ(Row(0).substr(0, 42), std::string(35, ' ') + "centred");
    EXPECT_EQ(door.state.IndentNext, 0);
    EXPECT_EQ(Row(1).find("never"), std::string::npos);
  }
}

TEST_F(SpecialIoTest, PrintListPrintsNoMoreThanTheListHolds) {
  // Asks for three entries of a list of one. Printing ends with the list, and the single line end
  // leaves the cursor on row 2.
  PrintList(door, {"only"}, 0, 3);
  EXPECT_EQ(Row(0).substr(0, 4), "only");
  int row = 0, column = 0;
  Cursor(row, column);
  EXPECT_EQ(row, 2);
}

TEST_F(SpecialIoTest, RainbowPrintStepsThroughTheTable) {
  struct Case {
    int start;
    std::vector<int> colours;
  };
  // The colours go round in the order 11, 10, 14, 12, 13, 9. The first letter already takes the
  // colour after the start: 9 gives 11, and 14 gives 12. A start outside the round, such as 3 or
  // 15, stays the same for the whole text.
  const Case cases[] = {{9, {11, 10, 14, 12, 13, 9, 11}},
                        {14, {12, 13, 9, 11, 10, 14, 12}},
                        {3, {3, 3, 3, 3, 3, 3, 3}},
                        {15, {15, 15, 15, 15, 15, 15, 15}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    int16_t result = 0;
    door.screen.WinClear(1, result);
    RainbowPrint(door, "ABCDEFG", 0, 1, c.start);
    EXPECT_EQ(Row(0).substr(0, 7), "ABCDEFG");
    for (int column = 0; column < 7; ++column) {
      EXPECT_EQ(Attribute(0, column), c.colours[column]) << "column " << column;
    }
  }
  EXPECT_EQ(console.Beeps(), 0);
}

TEST_F(SpecialIoTest, RainbowPrintBeepsOnlyForOne) {
  // The bell flag is set for both calls, so the difference lies in the third argument alone: 2
  // stays silent and 1 beeps once.
  door.caller.PageBell = -1;
  RainbowPrint(door, "x", 2, 0, 9);
  EXPECT_EQ(console.Beeps(), 0);
  RainbowPrint(door, "x", 1, 0, 9);
  EXPECT_EQ(console.Beeps(), 1);
}

TEST_F(SpecialIoTest, PromptBoxWithoutGraphicsShowsAQuestionMark) {
  door.caller.GraphicsMode = 0;
  // Changes the stored answer but not the echo: the row shows "ye" as typed while the input text
  // holds "YES".
  door.state.UpperInput = 1;
  console.QueueKeys("yes\r");
  PromptBox(door, "Name", ":", 14, 5, 10);
  EXPECT_EQ(Row(0).substr(0, 10), "Name: ? ye");
  EXPECT_EQ(door.state.InputText, "YES");
}

TEST_F(SpecialIoTest, PromptBoxWithGraphicsTypesIntoTheBox) {
  door.caller.GraphicsMode = 1;
  console.QueueKeys("hi\r");
  PromptBox(door, "Name", ":", 14, 5, 10);
  // The box is five columns wide; the typed "hi" fills two and three stay blank.
  EXPECT_EQ(Row(0).substr(0, 13), "Name: (hi   )");
  EXPECT_EQ(door.state.InputText, "hi");
}

TEST_F(SpecialIoTest, PrintIndentedAppliesAndClearsTheIndent) {
  // The indent is a column, not a number of blanks: 5 puts the first letter in column 5, after
  // four blanks. The @X0E code takes no room and sets attribute 0x0E, which is 14.
  door.state.IndentNext = 5;
  PrintIndented(door, "@X0Eyellow", 1);
  EXPECT_EQ(Row(0).substr(0, 10), "    yellow");
  EXPECT_EQ(Attribute(0, 4), 14);
  EXPECT_EQ(door.state.IndentNext, 0);
  int row = 0, column = 0;
  Cursor(row, column);
  EXPECT_EQ(row, 2);
}

TEST_F(SpecialIoTest, PollKeyReturnsAWaitingLocalKeyAndNothingOtherwise) {
  // Polling must empty this field even when no key is waiting, or a caller of PollKey could take
  // the old answer for a new one.
  door.state.InputText = "stale answer";
  EXPECT_EQ(PollKey(door), "");
  EXPECT_EQ(door.state.InputText, "");
  console.QueueKeys("k");
  EXPECT_EQ(PollKey(door), "k");
  EXPECT_EQ(door.state.InputText, "k");
}

// A clock that moves a whole second every time it is read, so that a
// one-second wait is over at its next look without waiting for real.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(const Clock& start) : reading_(start.Now()) {}
  ClockReading Now() const override {
    // Hands out the reading from before the step, so the first call returns the start time
    // unchanged. Now is const, hence the mutable member.
    const ClockReading now = reading_;
    reading_.secondsSinceMidnight += 1;
    reading_.epochSeconds += 1;
    return now;
  }

 private:
  mutable ClockReading reading_;
};

// A caller on a pseudo-terminal: the slave is the caller's line, the master
// plays the caller's terminal.
class CallerLineTest : public SpecialIoTest {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    // The speed and port are set before OpenCommPort; a speed other than 1 makes the base
    // fixture's call a remote one.
    door.caller.BaudRate = 2400;
    door.caller.CommPort = 1;
    OpenCommPort(door, testing::DeviceLine(pty.path), "", "");
  }

  // What the caller receives up to and including a marker sent after it.
  std::string ReceivedBeforeMarker() {
    const std::string marker = "#END#";
    RemoteSend(door, marker);
    std::string got;
    while (got.find(marker) == std::string::npos) {
      const std::string more = testing::ReadBytes(pty.master, 1);
      if (more.empty()) break;
      got += more;
    }
    EXPECT_NE(got.find(marker), std::string::npos) << "marker never arrived";
    return got.substr(0, got.find(marker));
  }

  // Types on the caller's terminal and waits until the door has it waiting.
  void CallerTypes(const std::string& keys) {
    ASSERT_TRUE(testing::WriteBytes(pty.master, keys));
    // Waits for at least as many bytes as were typed. Keys left over from before would count too,
    // so the line should be empty when this is called.
    const bool arrived = testing::WaitForLine(
        door,
        [&] {
          float waiting = 0;
          RemoteWaiting(door, waiting);
          return waiting >= keys.size();
        },
        testing::kDeadline, 10);
    ASSERT_TRUE(arrived);
  }

  testing::PtyPair pty;
};

TEST_F(CallerLineTest, BracketPrintSendsByGraphicsMode) {
  struct Case {
    float graphicsMode;
    std::string sent;
  };
  // Mode 0 sends the bare text, mode 1 puts a colour sequence before each character, even where
  // the colour stays the same, and mode 2 sends the caller nothing. Colour 11 goes out as 1;36 and
  // colour 13 as 1;35.
  const Case cases[] = {
      {0, "A b"},
      {1, "\x1b[1;36;40mA\x1b[1;36;40m \x1b[1;35;40mb"},
      {2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphicsMode);
    door.caller.GraphicsMode = c.graphicsMode;
    BracketPrint(door, "A b", 11, 0);
    EXPECT_EQ(ReceivedBeforeMarker(), c.sent);
  }
}

TEST_F(CallerLineTest, PollKeyPrefersTheLocalKey) {
  CallerTypes("r");
  console.QueueKeys("L");
  EXPECT_EQ(PollKey(door), "L");
  // Starts at 1, so a zero afterwards must have come from RemoteWaiting.
  float waiting = 1;
  RemoteWaiting(door, waiting);
  EXPECT_EQ(waiting, 0);  // the caller's key was taken and dropped
  CallerTypes("q");
  EXPECT_EQ(PollKey(door), "q");
  EXPECT_EQ(door.state.InputText, "q");
}

TEST_F(CallerLineTest, DetectAnsiLooksForTheStartOfACursorReport) {
  // The fixture's clock stands still unless told to move, and a wait measured by it would not end.
  SteppingClock stepping(clock);
  door.clock = &stepping;
  // The answer is put on the line before the question is asked, because DetectAnsi does not return
  // until it has finished looking.
  CallerTypes("\x1b[12;40R");
  EXPECT_EQ(DetectAnsi(door), 1);
  EXPECT_EQ(testing::ReadBytes(pty.master, 4), "\x1b[6n");
  // The same report without its ESC and bracket is not accepted, but it must still be taken off
  // the line so that it is not read as typed keys later.
  CallerTypes("12;40R");
  EXPECT_EQ(DetectAnsi(door), 0);
  float waiting = 1;
  RemoteWaiting(door, waiting);
  EXPECT_EQ(waiting, 0);
}

// A local call has nobody to ask: nothing goes out, not even on a line that
// is open all the same, and no time is spent waiting for an answer.
TEST_F(CallerLineTest, DetectAnsiInALocalCallAsksNothing) {
  SteppingClock stepping(clock);
  door.clock = &stepping;
  door.caller.BaudRate = 1;
  // This reading moves the clock on by one second. If nobody else reads it, the next reading is
  // exactly one second later.
  const double before = stepping.Now().epochSeconds;
  EXPECT_EQ(DetectAnsi(door), 0);
  EXPECT_EQ(stepping.Now().epochSeconds, before + 1) << "the clock was read: a wait ran";
  // Makes the call remote again, since the marker has to reach the line.
  door.caller.BaudRate = 2400;
  EXPECT_EQ(ReceivedBeforeMarker(), "");
}

}  // namespace
}  // namespace harrow
