/*
 * Checks the two rows that StatusLine draws from the fields in a door's caller and state. Expected
 * rows are built as text, or taken from a second door that is given the same fields and draws them
 * for the first time. Because a redraw is skipped while the screen already shows the right thing,
 * several tests draw once or twice, change one thing and draw again. Others look at the colours,
 * at the cells that must stay untouched and at the buffer's version number.
 */
#include "doorkit/status_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr int kTopRow = 23;     // 0-based row 24
constexpr int kBottomRow = 24;  // 0-based row 25
constexpr int kDrawn = 79;      // column 80 is never written
// The high digit of an attribute is the background and the low digit the text colour: 0x4E is
// yellow (E) on red (4). In 0x87 the top bit makes the character blink.
constexpr uint8_t kBlackOnGrey = 0x70;
constexpr uint8_t kYellowOnRed = 0x4E;
constexpr uint8_t kBlueOnGrey = 0x71;
constexpr uint8_t kBlinkingGreyOnBlack = 0x87;
constexpr uint8_t kSentinel = '#';

// A row of 79 blanks with texts put at 1-based columns.
class ExpectedRow {
 public:
  // Columns start at 1. Text that would run past column 79 is cut, as on the real row, and a later
  // call overwrites an earlier one where they overlap. Returning the row itself lets calls be
  // chained.
  ExpectedRow& At(int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && column - 1 + i < text_.size(); ++i)
      text_[column - 1 + i] = text[i];
    return *this;
  }
  std::string Text() const { return text_; }

 private:
  // Written with parentheses because braces would make a string of two characters instead of 79
  // blanks.
  std::string text_ = std::string(kDrawn, ' ');
};

class StatusLineTest : public ::testing::Test {
 protected:
  StatusLineTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    // The seconds are not shown: 14:07:30 appears as 14:07.
    clock.Set(2024, 5, 1, 14, 7, 30);
    door.caller.BaudRate = 1;
    door.caller.UserName = "JOHN SMITH";
    door.caller.NodeNumber = 1;
    // Flags are on at -1 and off at 0. Bell and alarm on, with the printer off, give "(BA)".
    door.caller.PageBell = -1;
    door.caller.CallerAlarm = -1;
    door.caller.GraphicsMode = 1;
    door.caller.LogonTime = "14:00";
    door.state.NetworkMode = 1;
    door.state.MinutesLeftNow = 30;
    door.state.ProgramName = "Harrowfile";
    door.state.ProgramVersion = "1.0";
  }

  std::string Row(int row) const { return door.screen.Buffer().RowText(row, 0, kDrawn); }
  // Takes the row from 0 but the column from 1, so that columns can be read off the layout while
  // rows use the constants above.
  uint8_t Attr(int row, int column) const {
    return door.screen.Buffer().At(row, column - 1).attribute;
  }
  uint8_t Char(int row, int column) const {
    return door.screen.Buffer().At(row, column - 1).character;
  }

  ScriptedConsole console;
  ManualClock clock;
  Door door;
};

// "Harrowfile 1.0" is 14 long: 17 blanks after column 17 centre it in 48.
const std::string kTitleRow = ExpectedRow()
                                  .At(1, " Lanternkeep 4.0B")
                                  .At(35, "Harrowfile 1.0")
                                  .At(68, "14:00")
                                  .At(74, "14:07")
                                  .Text();

struct RowCase {
  const char* name;
  // Applied to a copy of the fixture's fields, so a case states just what differs from them.
  std::function<void(Door&)> setUp;
  std::string top;
  std::string bottom;
};

TEST_F(StatusLineTest, RowsMatchTheLayoutCellForCell) {
  // The long name has 39 letters and starts in column 12, so it ends in column 50; its flags
  // follow at 51 and the graphics field moves to 55. The name with ESC [2J holds the ANSI sequence
  // for clearing the screen; its ESC must come out as a blank, leaving harmless text.
  const std::vector<RowCase> cases = {
      {"local caller on node 1", [](Door&) {},
       ExpectedRow()
           .At(1, "1  (Local) JOHN SMITH")
           .At(40, "(BA)")
           .At(46, "(GR)")
           .At(62, "Timeleft :  30")
           .Text(),
       kTitleRow},
      {"remote caller, two-digit node, all flags",
       [](Door& d) {
         d.caller.BaudRate = 57600;
         // Two digits fill the node field; a single digit is followed by a blank, so the speed
         // starts in column 4 either way.
         d.caller.NodeNumber = 12;
         // P comes before B and A in the flag field.
         d.caller.PrinterFlag = -1;
         d.caller.GraphicsMode = 0;
         // A minus sign takes the place of the blank that stands before a positive number, so the
         // field keeps its start.
         d.state.MinutesLeftNow = -2;
       },
       ExpectedRow()
           .At(1, "12 (57600) JOHN SMITH")
           .At(40, "(PBA)")
           .At(46, "(NGR)")
           .At(62, "Timeleft : -2")
           .Text(),
       kTitleRow},
      {"no network: two blanks; no flags; AVT",
       [](Door& d) {
         // The node field is then blank but keeps its two columns, so nothing after it moves.
         d.state.NetworkMode = 0;
         d.caller.PageBell = 0;
         d.caller.CallerAlarm = 0;
         d.caller.GraphicsMode = 2;
       },
       ExpectedRow()
           .At(1, "   (Local) JOHN SMITH")
           .At(40, "()")
           .At(46, "(AVT)")
           .At(62, "Timeleft :  30")
           .Text(),
       kTitleRow},
      {"a name past column 40 pushes the flags on",
       [](Door& d) { d.caller.UserName = "BARTHOLOMEW MONTGOMERY-FITZWILLIAMS III"; },
       ExpectedRow()
           .At(1, "1  (Local) BARTHOLOMEW MONTGOMERY-FITZWILLIAMS III(BA)")
           .At(55, "(GR)")
           .At(62, "Timeleft :  30")
           .Text(),
       kTitleRow},
      {"control characters in a name show as blanks",
       [](Door& d) { d.caller.UserName = "AB\nC\aD\x1b[2J"; },
       ExpectedRow()
           .At(1, "1  (Local) AB C D [2J")
           .At(40, "(BA)")
           .At(46, "(GR)")
           .At(62, "Timeleft :  30")
           .Text(),
       kTitleRow},
      {"exit after call and sysop next",
       [](Door& d) {
         // X uses the one column between the two times. N needs another, which pushes the clock
         // from column 74 to 75, where its five characters just end in column 79.
         d.caller.ExitAfterCall = -1;
         d.caller.SysopNext = -1;
       },
       ExpectedRow()
           .At(1, "1  (Local) JOHN SMITH")
           .At(40, "(BA)")
           .At(46, "(GR)")
           .At(62, "Timeleft :  30")
           .Text(),
       ExpectedRow()
           .At(1, " Lanternkeep 4.0B")
           .At(35, "Harrowfile 1.0")
           .At(68, "14:00XN14:07")
           .Text()},
      {"a title longer than 48 gets no blanks and the row is cut at 79",
       [](Door& d) {
         // The 55 letters, a blank and "2.25" take 60 columns, from 18 to 77. That leaves columns
         // 78 and 79 for the first two characters of the log-on time, and the rest is cut.
         d.state.ProgramName = std::string(55, 'H');
         d.state.ProgramVersion = "2.25";
       },
       ExpectedRow()
           .At(1, "1  (Local) JOHN SMITH")
           .At(40, "(BA)")
           .At(46, "(GR)")
           .At(62, "Timeleft :  30")
           .Text(),
       ExpectedRow().At(1, " Lanternkeep 4.0B").At(18, std::string(55, 'H') + " 2.2514").Text()},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a door of its own, so nothing drawn by an earlier case can stay on the screen
    // and hide a mistake.
    ScriptedConsole caseConsole;
    Door caseDoor(caseConsole, clock);
    testing::DefineDoorWindows(caseDoor, testing::AnsiWindows::kStatus);
    caseDoor.caller = door.caller;
    caseDoor.state = door.state;
    c.setUp(caseDoor);
    StatusLine(caseDoor);
    EXPECT_EQ(caseDoor.screen.Buffer().RowText(kTopRow, 0, kDrawn), c.top);
    EXPECT_EQ(caseDoor.screen.Buffer().RowText(kBottomRow, 0, kDrawn), c.bottom);
  }
}

// The redraw stops early while nothing it shows has changed; a change to
// any one field, after a redraw that found everything as shown, must still
// reach the rows exactly as a door drawing them afresh shows them.
TEST_F(StatusLineTest, AChangeToAnyShownFieldIsDrawn) {
  // The changes add up on one door: each is applied to the result of those before it. The order of
  // the name entries therefore matters, since a one-byte difference holds only against the entry
  // just above.
  const std::vector<std::pair<const char*, std::function<void(Door&)>>> changes = {
      {"network mode", [](Door& d) { d.state.NetworkMode = 0; }},
      {"node", [](Door& d) { d.caller.NodeNumber = 7; }},
      {"speed", [](Door& d) { d.caller.BaudRate = 2400; }},
      {"name", [](Door& d) { d.caller.UserName = "JOHN SMYTHE"; }},
      // Each name below has the size of the one before and differs from it
      // in one byte, at its start, its middle or its end: short, middling
      // and long names.
      {"name's first letter", [](Door& d) { d.caller.UserName = "KOHN SMYTHE"; }},
      {"name's middle letter", [](Door& d) { d.caller.UserName = "KOHN_SMYTHE"; }},
      {"name's last letter", [](Door& d) { d.caller.UserName = "KOHN_SMYTHF"; }},
      {"a long name", [](Door& d) { d.caller.UserName = "KOHN_SMYTHF OF THE HARBOR"; }},
      {"a long name's middle", [](Door& d) { d.caller.UserName = "KOHN_SMYTHF OF_THE HARBOR"; }},
      {"a short name", [](Door& d) { d.caller.UserName = "JO"; }},
      {"a short name's last letter", [](Door& d) { d.caller.UserName = "JA"; }},
      {"a five-letter name", [](Door& d) { d.caller.UserName = "ABCDE"; }},
      {"a five-letter name's last letter", [](Door& d) { d.caller.UserName = "ABCDF"; }},
      {"printer", [](Door& d) { d.caller.PrinterFlag = -1; }},
      {"page bell", [](Door& d) { d.caller.PageBell = 0; }},
      {"caller alarm", [](Door& d) { d.caller.CallerAlarm = 0; }},
      {"graphics", [](Door& d) { d.caller.GraphicsMode = 0; }},
      {"minutes left", [](Door& d) { d.state.MinutesLeftNow = 9; }},
      {"program name", [](Door& d) { d.state.ProgramName = "Harrowfilf"; }},
      {"program version", [](Door& d) { d.state.ProgramVersion = "1.1"; }},
      {"log-on time", [](Door& d) { d.caller.LogonTime = "13:59"; }},
      {"exit after call", [](Door& d) { d.caller.ExitAfterCall = -1; }},
      {"sysop next", [](Door& d) { d.caller.SysopNext = -1; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    StatusLine(door);
    StatusLine(door);  // found as shown
    change(door);
    StatusLine(door);

    ScriptedConsole freshConsole;
    // A new door has an empty screen and has to draw both rows in full, which makes it the measure
    // for the door that may skip work.
    Door fresh(freshConsole, clock);
    testing::DefineDoorWindows(fresh, testing::AnsiWindows::kNone);
    fresh.caller = door.caller;
    fresh.state = door.state;
    StatusLine(fresh);
    // Compares whole cells, colours as well as characters, up to column 79.
    for (int row : {kTopRow, kBottomRow}) {
      for (int column = 0; column < kDrawn; ++column) {
        ASSERT_EQ(door.screen.Buffer().At(row, column), fresh.screen.Buffer().At(row, column))
            << "row " << row << " column " << column;
      }
    }
  }
}

// Shown texts are compared in words of several sizes: a change of any one
// byte, made in place, of a name of any size up to past two whole words is
// drawn.
TEST_F(StatusLineTest, AOneByteChangeAnywhereInANameIsDrawn) {
  constexpr std::size_t kLongestName = 20;
  for (std::size_t size = 1; size <= kLongestName; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      // Going back to all A's is itself a change, drawn and then confirmed by the second call, so
      // the next draw differs from the screen in one byte.
      door.caller.UserName = std::string(size, 'A');
      StatusLine(door);
      StatusLine(door);  // found as shown
      // Changed inside the existing string, whose size stays the same; a comparison by length
      // would miss it.
      door.caller.UserName[at] = 'B';
      StatusLine(door);
      // The blanks on both sides make sure the whole name is matched. At 20 letters it ends in
      // column 31, well before the flags in column 40.
      EXPECT_NE(Row(kTopRow).find(" " + door.caller.UserName + " "), std::string::npos)
          << "size " << size << ", byte " << at;
    }
  }
}

TEST_F(StatusLineTest, AScreenPutBackWholeGetsItsStatusLineAgain) {
  StatusLine(door);
  const ScreenBuffer drawn = door.screen.Buffer();
  // The fields have not changed but the screen is now empty. Comparing fields alone would skip the
  // redraw and leave the rows blank.
  door.screen.Buffer() = ScreenBuffer();
  StatusLine(door);
  EXPECT_TRUE(door.screen.Buffer() == drawn);

  // Another door with the same fields has a screen of its own to draw on.
  ScriptedConsole otherConsole;
  // What was last shown must be kept apart for each door; otherwise this one would find the same
  // fields and draw nothing.
  Door other(otherConsole, clock);
  testing::DefineDoorWindows(other, testing::AnsiWindows::kNone);
  other.caller = door.caller;
  other.state = door.state;
  StatusLine(other);
  EXPECT_TRUE(other.screen.Buffer() == drawn);
}

TEST_F(StatusLineTest, ColoursOfTheFields) {
  door.caller.ExitAfterCall = -1;
  StatusLine(door);
  // The node field is coloured over both its columns, though the single digit leaves the second
  // one blank.
  EXPECT_EQ(Attr(kTopRow, 1), kYellowOnRed);
  EXPECT_EQ(Attr(kTopRow, 2), kYellowOnRed);
  for (int column = 3; column <= kDrawn; ++column)
    EXPECT_EQ(Attr(kTopRow, column), kBlackOnGrey) << column;
  // The fixed text at the left, with its leading blank, is 17 characters long.
  for (int column = 1; column <= 17; ++column)
    EXPECT_EQ(Attr(kBottomRow, column), kBlueOnGrey) << column;
  // Columns 72 and 74 hold the end of the log-on time and the start of the clock; the blinking
  // must stay on the X between them.
  EXPECT_EQ(Attr(kBottomRow, 72), kBlackOnGrey);
  EXPECT_EQ(Char(kBottomRow, 73), 'X');
  EXPECT_EQ(Attr(kBottomRow, 73), kBlinkingGreyOnBlack);
  EXPECT_EQ(Attr(kBottomRow, 74), kBlackOnGrey);

  // Turning both off has to bring back the plain colours as well as the blanks, or a red or
  // blinking cell would remain.
  door.state.NetworkMode = 0;
  door.caller.ExitAfterCall = 0;
  StatusLine(door);
  EXPECT_EQ(Attr(kTopRow, 1), kBlackOnGrey);
  EXPECT_EQ(Char(kBottomRow, 73), ' ');
  EXPECT_EQ(Attr(kBottomRow, 73), kBlackOnGrey);
}

TEST_F(StatusLineTest, LeavesColumn80AndTheMainWindowAlone) {
  // Index 79 is column 80. A mark in it shows whether drawing the row touches that cell.
  door.screen.Buffer().Put(kTopRow, 79, Cell{kSentinel, 7});
  door.screen.Buffer().Put(kBottomRow, 79, Cell{kSentinel, 7});
  // Leaves the main window's cursor behind "abc" on row 5, in column 13, which the buffer counts
  // as row 4, column 12.
  LocalLocate(door, 5, 10);
  LocalPrint(door, "abc", 0);
  const std::string mainRow = Row(4);

  StatusLine(door);

  EXPECT_EQ(Char(kTopRow, 80), kSentinel);
  EXPECT_EQ(Char(kBottomRow, 80), kSentinel);
  EXPECT_EQ(Row(4), mainRow);
  // Drawing must give back the window, the cursor position and the visible cursor, since later
  // output relies on them.
  EXPECT_EQ(door.state.LocalWindow, 1);
  EXPECT_EQ(door.screen.Buffer().CursorRow(), 4);
  EXPECT_EQ(door.screen.Buffer().CursorColumn(), 12);
  EXPECT_TRUE(door.screen.Buffer().CursorVisible());
  // Further text has to join the old one, which shows that printing carries on where it stopped
  // and not on the status rows.
  LocalPrint(door, "d", 0);
  EXPECT_EQ(Row(4).substr(9, 4), "abcd");
}

TEST_F(StatusLineTest, RedrawsOnlyWhenWhatItShowsChanged) {
  StatusLine(door);
  // The version tells drawing from not drawing even when a redraw would leave the same characters
  // on the screen.
  const uint64_t drawn = door.screen.Buffer().Version();

  StatusLine(door);
  EXPECT_EQ(door.screen.Buffer().Version(), drawn) << "nothing changed: nothing drawn";

  door.state.MinutesLeftNow = 29;
  StatusLine(door);
  EXPECT_NE(door.screen.Buffer().Version(), drawn);
  EXPECT_EQ(Row(kTopRow).substr(61, 14), "Timeleft :  29");

  // A minute passes with no field of the door changed, so the clock's time has to be part of the
  // comparison too.
  clock.Advance(60);
  StatusLine(door);
  EXPECT_EQ(Row(kBottomRow).substr(73, 5), "14:08");

  // A screen put back from a saved copy shows an old status line.
  door.screen.Buffer().Put(kBottomRow, 0, Cell{'x', 7});
  StatusLine(door);
  EXPECT_EQ(Char(kBottomRow, 1), ' ');
  EXPECT_EQ(Attr(kBottomRow, 1), kBlueOnGrey);
}

}  // namespace
}  // namespace harrow
