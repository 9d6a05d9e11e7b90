/*
 * Runs the sysop's extended keys through SysopKey on a door with a scripted console and a manual
 * clock, and calls the screen file, chat and erase functions directly. Results are read back from
 * the door's screen buffer, its caller and state fields, the LK40.BSV file and, in one test, the
 * far end of a pseudo-terminal. SaveScreen has to come before RestoreScreen and ChatStart before
 * ChatEnd, because the later call puts back what the earlier one stored. Cursor positions count
 * from 1 while screen rows are read from 0, which several checks depend on.
 */
#include "doorkit/sysop_keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "support/door_fixture.h"
#include "support/runtime_fault.h"
#include "support/scratch_directory.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr int kStatusRow = 23;   // 0-based row 24
constexpr int kStatusRow2 = 24;  // 0-based row 25
constexpr int kChatStartHour = 14;
constexpr int kChatStartMinute = 7;

// The zero character is built by count because a "\0" literal would convert to an empty string.
// ExtendedKey(61) gives two characters, 0 and 61.
std::string ExtendedKey(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// A local call with the door's two windows, in a directory of its own so
// that LK40.BSV lands there.
class SysopKeysTest : public ::testing::Test {
 protected:
  SysopKeysTest() : door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(2024, 5, 1, kChatStartHour, kChatStartMinute, 0);
    door.caller.BaudRate = 1;
    door.caller.UserName = "JOHN DOE";
    door.caller.SysopFullName = "Ann Smith";
    door.caller.BoardName = "The Harbour";
    door.caller.LogonTime = "14:00";
    // Minutes since midnight: 14 * 60 + 7 + 60 = 907, one hour after the clock's 14:07, in step
    // with MinutesLeftNow.
    door.caller.EndMinute = kChatStartHour * 60 + kChatStartMinute + 60;
    door.state.MinutesLeftNow = 60;
    testing::AllowEveryKey(door);
  }

  void SetUp() override { scratch.Enter("sysop_keys_test."); }
  void TearDown() override { scratch.Leave(); }

  std::string Row(int row) const { return door.screen.Buffer().RowText(row); }
  // Searches each row by itself, so text that runs over a row's end is not found.
  bool ScreenShows(const std::string& text) const {
    for (int row = 0; row < kScreenRows; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Counts from 1: after nine characters at the start of a row it returns 10.
  int CursorColumn() {
    int row = 0, column = 0;
    int16_t result = 0;
    door.screen.WinGetCursor(1, row, column, result);
    return column;
  }
  // Counts from 1, while Row() counts from 0. Row(CursorRow() - 1) is therefore the cursor's own
  // row and Row(CursorRow()) the one below it.
  int CursorRow() {
    int row = 0, column = 0;
    int16_t result = 0;
    door.screen.WinGetCursor(1, row, column, result);
    return row;
  }
  void LocalText(const std::string& text) { LocalPrint(door, text, 0); }
  // The manual clock stands still between advances, so tests can compare deadlines with this value
  // exactly.
  double Now() const { return SteadySecond(door); }

  ScriptedConsole console;
  ManualClock clock;
  // Built from the console and the clock, so it must stay declared after them: members are
  // initialised in declaration order and destroyed in reverse.
  Door door;
  testing::ScratchDirectory scratch;
};

TEST_F(SysopKeysTest, FlagKeysToggleAndTheStatusLineShowsEachState) {
  struct Case {
    int scanCode;
    // A pointer to member lets one loop run the same checks on three different flags.
    float CallerInfo::*flag;
    std::string shown;
  };
  const Case cases[] = {{61, &CallerInfo::PrinterFlag, "(P)"},
                        {62, &CallerInfo::PageBell, "(B)"},
                        {65, &CallerInfo::CallerAlarm, "(A)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // An arbitrary value that must survive both key presses, since toggling a flag does not
    // restart the keyboard deadline.
    double deadline = 1234;
    door.caller.*c.flag = 0;
    SysopKey(door, ExtendedKey(c.scanCode), deadline);
    EXPECT_EQ(door.caller.*c.flag, -1);
    EXPECT_EQ(Row(kStatusRow).substr(39, 3), c.shown);
    SysopKey(door, ExtendedKey(c.scanCode), deadline);
    EXPECT_EQ(door.caller.*c.flag, 0);
    // With the flag off the letter disappears and the brackets close up, so two characters are
    // compared instead of three.
    EXPECT_EQ(Row(kStatusRow).substr(39, 2), "()");
    EXPECT_EQ(deadline, 1234);
  }
}

TEST_F(SysopKeysTest, OnlyOnAndOffToggle) {
  double deadline = 0;
  // 1 is neither on (-1) nor off (0), so the key must leave it as it is. A toggle that only
  // negated the value would turn it into -1.
  door.caller.PrinterFlag = 1;
  SysopKey(door, ExtendedKey(61), deadline);
  EXPECT_EQ(door.caller.PrinterFlag, 1);
}

TEST_F(SysopKeysTest, ExitAfterCallAndSysopNextExcludeEachOther) {
  double deadline = 0;
  SysopKey(door, ExtendedKey(45), deadline);  // Alt-X
  EXPECT_EQ(door.caller.ExitAfterCall, -1);
  // The letter follows the logon time directly, so searching for both together also checks its
  // place.
  EXPECT_NE(Row(kStatusRow2).find("14:00X"), std::string::npos) << Row(kStatusRow2);
  SysopKey(door, ExtendedKey(49), deadline);  // Alt-N
  EXPECT_EQ(door.caller.SysopNext, -1);
  EXPECT_EQ(door.caller.ExitAfterCall, 0);
  EXPECT_NE(Row(kStatusRow2).find("14:00N"), std::string::npos) << Row(kStatusRow2);
  // Alt-X again, now with SysopNext set, checks that the exclusion works in this direction too.
  SysopKey(door, ExtendedKey(45), deadline);
  EXPECT_EQ(door.caller.ExitAfterCall, -1);
  EXPECT_EQ(door.caller.SysopNext, 0);
}

TEST_F(SysopKeysTest, OtherKeysDoNothing) {
  double deadline = 99;
  const CallerInfo before = door.caller;
  SysopKey(door, ExtendedKey(59), deadline);  // F1
  SysopKey(door, "x", deadline);              // not an extended key
  EXPECT_EQ(door.caller.PrinterFlag, before.PrinterFlag);
  EXPECT_EQ(door.caller.ExitAfterCall, before.ExitAfterCall);
  EXPECT_EQ(deadline, 99);
}

TEST_F(SysopKeysTest, ReturnToBoardTellsTheCallerAndClosesTheDoor) {
  door.state.SignOffLine1 = "Good bye";
  double deadline = 0;
  // The door closes by throwing ProgramEnd, so the test gets control back and can still read the
  // screen.
  EXPECT_THROW(SysopKey(door, ExtendedKey(66), deadline), ProgramEnd);
  EXPECT_TRUE(ScreenShows("Sysop requested you return to The Harbour..."));
  EXPECT_TRUE(ScreenShows("Good bye"));
}

TEST_F(SysopKeysTest, ShellExitSavesAndRestoresTheScreenAndRestartsTheDeadline) {
  // A shell that succeeds and exits at once, so the test needs no input.
  setenv("SHELL", "/bin/true", 1);
  LocalText("Before the shell");
  double deadline = 5;
  // Moves the clock away from its starting value, so the deadline checked at the end has to come
  // from the current time and not from the old value 5.
  clock.Advance(40);
  SysopKey(door, ExtendedKey(63), deadline);
  EXPECT_TRUE(ScreenShows("Before the shell"));
  EXPECT_TRUE(ScreenShows("Sysop has exited to DOS, please wait..."));
  EXPECT_TRUE(ScreenShows("Thank you for waiting!"));
  EXPECT_FALSE(ScreenShows("Could not start the shell"));
  // The file holds the screen only while the shell runs; it must be gone once the screen is back.
  EXPECT_FALSE(std::filesystem::exists("LK40.BSV"));
  EXPECT_EQ(deadline, Now() + door.state.KeyTimeout);
}

// A failed start must still go through the whole return path: the thanks to the caller, the
// removal of the screen file and the new deadline.
TEST_F(SysopKeysTest, AShellThatCannotStartIsReportedLocallyAndTheDoorGoesOn) {
  setenv("SHELL", "/nonexistent/shell", 1);
  double deadline = 5;
  SysopKey(door, ExtendedKey(63), deadline);
  EXPECT_TRUE(ScreenShows("Could not start the shell /nonexistent/shell"));
  EXPECT_TRUE(ScreenShows("Thank you for waiting!"));
  EXPECT_FALSE(std::filesystem::exists("LK40.BSV"));
  EXPECT_EQ(deadline, Now() + door.state.KeyTimeout);
}

TEST_F(SysopKeysTest, ShellExitWithACallerSuspendsAndResumesTheLine) {
  testing::PtyPair pty;
  ASSERT_GE(pty.master, 0);
  door.caller.BaudRate = 2400;
  door.caller.CommPort = 1;
  // The door opens the terminal's device path as its comm port, while the test reads what the
  // caller would receive from the master end.
  OpenCommPort(door, testing::DeviceLine(pty.path), "", "");
  setenv("SHELL", "/bin/true", 1);
  double deadline = 0;
  SysopKey(door, ExtendedKey(63), deadline);
  const std::string thanks = "Thank you for waiting!";
  // A marker sent after the key is handled. Neither message contains '#', so once it arrives all
  // earlier output has been read.
  RemoteSend(door, "#");
  std::string got;
  while (got.find('#') == std::string::npos) {
    const std::string more = testing::ReadBytes(pty.master, 1);
    // An empty read ends the loop, so a missing marker leads to the checks below instead of an
    // endless wait.
    if (more.empty()) break;
    got += more;
  }
  const size_t wait = got.find("Sysop has exited to DOS, please wait...");
  ASSERT_NE(wait, std::string::npos) << got;
  // Searching from the position of the first message proves the order as well as the presence of
  // the second.
  EXPECT_NE(got.find(thanks, wait), std::string::npos) << got;
}

TEST_F(SysopKeysTest, ScreenFileRoundTripPutsCellsAndCursorBack) {
  LocalColour(door, 14, 1);
  LocalText("Saved text\r\nsecond line");
  const ScreenBuffer saved = door.screen.Buffer();
  const int row = CursorRow(), column = CursorColumn();
  SaveScreen(door);
  // Six header bytes come before the screen cells.
  ASSERT_EQ(std::filesystem::file_size("LK40.BSV"), 6u + kScreenBytes);
  std::ifstream file("LK40.BSV", std::ios::binary);
  std::string header(6, '\0');
  file.read(header.data(), 6);
  EXPECT_EQ(static_cast<uint8_t>(header[0]), 0x00);  // segment B800, little-endian
  EXPECT_EQ(static_cast<uint8_t>(header[1]), 0xB8);
  // The cursor is stored as one byte each for row and column, counted from 1. "second line" has 11
  // characters, so the column is 12.
  EXPECT_EQ(header[4], row);
  EXPECT_EQ(header[5], column);
  file.close();

  int16_t result = 0;
  // Changes both the cells and the cursor, so that the restore has to bring back each of them.
  door.screen.WinClear(1, result);
  LocalText("scribbled");
  RestoreScreen(door);
  EXPECT_TRUE(door.screen.Buffer() == saved);
  EXPECT_EQ(CursorRow(), row);
  EXPECT_EQ(CursorColumn(), column);
  EXPECT_FALSE(std::filesystem::exists("LK40.BSV"));
}

TEST_F(SysopKeysTest, AMissingOrShortScreenFileIsARunTimeFault) {
  try {
    RestoreScreen(door);
    // FAIL returns from the test, so a restore that throws nothing stops here.
    FAIL() << "no fault for a missing file";
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 53);
  }
  // Five bytes, fewer than the six of the header alone.
  std::ofstream("LK40.BSV") << "short";
  try {
    RestoreScreen(door);
    FAIL() << "no fault for a short file";
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 62);
  }
}

// In a door directory others may write, a screen file another user linked
// elsewhere is neither written nor read through: both fail as a file the
// door may not open, and the link's target keeps its bytes.
TEST_F(SysopKeysTest, APlantedScreenFileLinkIsAFileTheDoorMayNotOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  constexpr uid_t kStranger = 4242;
  ASSERT_EQ(chmod(".", 0777), 0);
  std::ofstream("victim") << "the door user's own file";
  std::filesystem::create_symlink("victim", "LK40.BSV");
  // lchown changes the owner of the link itself; chown would follow it and change the victim file.
  ASSERT_EQ(lchown("LK40.BSV", kStranger, kStranger), 0);
  // Both steps run against the same link, and each must throw on its own.
  for (void (*step)(Door&) : {&SaveScreen, &RestoreScreen}) {
    try {
      step(door);
      FAIL() << "a planted link was used";
    } catch (const RuntimeFault& fault) {
      EXPECT_EQ(fault.code, 70);
    }
  }
  std::ifstream victim("victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "the door user's own file");
  // The link must also remain in place, neither replaced by the save nor deleted by the restore.
  EXPECT_TRUE(std::filesystem::is_symlink("LK40.BSV"));
}

TEST_F(SysopKeysTest, ChatPutsTheInputStateAsideAndCreditsWholeMinutes) {
  ChatState chat;
  int maxLength = 8;
  door.state.InputText = "abc";
  door.state.AllowedKeys = "YN";
  door.state.EchoMask = "*";
  // Takes maxLength by reference: it becomes 0 for the chat, and ChatEnd writes the 8 back.
  ChatStart(door, chat, maxLength);
  const std::string greeting = "Hello, JOHN DOE. This is Ann Smith. ";
  EXPECT_TRUE(chat.running);
  EXPECT_EQ(chat.startSecond, Now());
  // The greeting becomes the current input text, as if the sysop had typed it, including the blank
  // at its end.
  EXPECT_EQ(door.state.InputText, greeting);
  EXPECT_EQ(maxLength, 0);
  EXPECT_EQ(door.state.AllowedKeys, door.state.AllKeys);
  EXPECT_EQ(door.state.EchoMask, "");
  EXPECT_TRUE(ScreenShows("Sysop started chat at 14:07"));
  EXPECT_TRUE(ScreenShows(greeting));

  const float endMinute = door.caller.EndMinute;
  // 14:07:00 plus 150 seconds is 14:09:30, hence the 14:09 in the closing message. The credit
  // drops the half minute, so the end moves from 907 to 909.
  clock.Advance(150);  // 2 minutes 30 seconds
  ChatEnd(door, chat, maxLength);
  EXPECT_FALSE(chat.running);
  EXPECT_TRUE(ScreenShows("Sysop ended chat at 14:09"));
  EXPECT_EQ(door.state.InputText, "abc");
  EXPECT_EQ(maxLength, 8);
  EXPECT_EQ(door.state.AllowedKeys, "YN");
  EXPECT_EQ(door.state.EchoMask, "*");
  EXPECT_EQ(door.caller.EndMinute, endMinute + 2);
  EXPECT_EQ(door.caller.TimeCredit, 2);
}

TEST_F(SysopKeysTest, ChatWrapMovesTheLastWordToANewLine) {
  const std::string word(17, 'y');
  // 60 + 1 + 17 = 78 characters, which leaves the cursor in column 79.
  door.state.InputText = std::string(60, 'x') + " " + word;  // 78 characters
  LocalText(door.state.InputText);
  ASSERT_EQ(CursorColumn(), 79);
  const int row = CursorRow();
  ChatWrap(door);
  EXPECT_EQ(door.state.InputText, word);
  // The old row keeps the 60 x's, and the moved word is blanked out up to column 80. The word then
  // fills 17 columns of the next row, with the cursor in column 18.
  EXPECT_EQ(Row(row - 1), std::string(60, 'x') + std::string(20, ' '));
  EXPECT_EQ(Row(row).substr(0, 18), word + " ");
  EXPECT_EQ(CursorColumn(), 18);
}

// Without a blank there is no word to move, so the input text is emptied while the screen stays as
// it was.
TEST_F(SysopKeysTest, ChatWrapOfALineWithoutBlanksOnlyStartsTheTextAgain) {
  door.state.InputText = std::string(78, 'z');
  LocalText(door.state.InputText);
  const ScreenBuffer before = door.screen.Buffer();
  ChatWrap(door);
  EXPECT_EQ(door.state.InputText, "");
  EXPECT_TRUE(door.screen.Buffer() == before);
}

TEST_F(SysopKeysTest, EraseBackBlanksFromTheCursorToTheColumn) {
  LocalText("abcdefghi");  // cursor in column 10
  EraseBack(door, 4);
  EXPECT_EQ(CursorColumn(), 4);
  // Going from column 10 back to 4 blanks columns 4 to 9 and leaves "abc".
  EXPECT_EQ(Row(CursorRow() - 1).substr(0, 10), "abc       ");
  EraseBack(door, 4);
  // A target right of the cursor must not move it forward, just as the call before, with the
  // cursor already in column 4, must not move it at all.
  EraseBack(door, 7);
  EXPECT_EQ(CursorColumn(), 4);
}

}  // namespace
}  // namespace harrow
