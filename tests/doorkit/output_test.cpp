#include "doorkit/output.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/call_clock.h"
#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "waiting_console.h"

namespace harrow {
namespace {

using testing::PtyPair;
using testing::TickingClock;
using testing::WaitingConsole;

constexpr int kPort = 1;
constexpr int kSpeed = 19200;

std::string Esc(const std::string& rest) { return "\x1b" + rest; }

// A call with the door's two windows on a fixed clock, local until
// ConnectCaller puts a caller on a pseudo-terminal.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest() : console(clock), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 0);
    door.caller.BoardName = "Lamplight Harbor";
    testing::StartLocalCall(door);
  }

  void ConnectCaller() { testing::ConnectCaller(door, pty, kPort, kSpeed); }

  // Everything the door has queued for the caller so far.
  std::string CallerReceives() { return testing::CallerReceives(door, pty, kPort); }

  // Rows and columns counted from 1, as the door counts them.
  const Cell& At(int row, int column) const { return door.screen.Buffer().At(row - 1, column - 1); }
  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }
  void Locate(int row, int column) { LocalLocate(door, row, column); }

  // The order matters: the console is built on the clock and the door on both. Destruction runs
  // backwards, so the door goes while they still exist.
  PtyPair pty;
  TickingClock clock;
  WaitingConsole console;
  Door door;
};

// Foreground 14 is 8 + 6: the 8 becomes the leading 1 for bright and the 6 becomes 33. A
// background is the mapped number plus 10, so 1 gives 34 + 10 = 44. A background outside 0 to 7 is
// not mapped but still gets the 10: 9 gives 19.
TEST(AnsiColourTest, MapsPcColoursToAnsiSequences) {
  struct Case {
    int foreground, background;
    std::string expected;
  };
  const Case cases[] = {
      {14, 0, Esc("[1;33;40m")},
      {7, 1, Esc("[0;37;44m")},
      {12, 0, Esc("[1;31;40m")},
      {0, 0, Esc("[0;30;40m")},
      {9, 3, Esc("[1;34;46m")},
      {7, 9, Esc("[0;37;19m")},
      // Values outside the table pass through as numbers, signs and all.
      {23, -15, Esc("[0;23;-5m")},
      {-1, 2000000000, Esc("[0;-1;2000000010m")},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiColour(c.foreground, c.background), c.expected);
  // PC colours have blue at 1 and red at 4, ANSI the other way round, so the result is not simply
  // 30 + colour.
  const int mapped[] = {30, 34, 32, 36, 31, 35, 33, 37};
  for (int colour = 0; colour < 8; ++colour) EXPECT_EQ(AnsiColourNumber(colour), mapped[colour]);
  EXPECT_EQ(AnsiColourNumber(9), 9);
}

TEST_F(OutputTest, VisibleTextDropsCodesAndLoneAtSigns) {
  struct Case {
    std::string text, visible;
  };
  const Case cases[] = {
      {"a@@b", "ab"},
      {"a@b", "a"},
      {"a@NOTAMACRO@b", "ab"},
      {"@X0Eyellow", "yellow"},
      {"x@Xbblink@Xn", "xblink"},
      {"@Xirev", "rev"},
      {"end@X", "end"},
      {"short@X1", "short"},
      {"sysop@example.org", "sysopxample.org"},
      {"@user@", ""},
      {"@USER@!", "JOHN DOE!"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(door, c.text), c.visible) << c.text;
}

TEST_F(OutputTest, PrintedTextShowsWhatVisibleTextMeasures) {
  const std::string text = "a@@b@X0Cc@d@NOPE@e@USER@";
  const std::string visible = VisibleText(door, text);
  PrintCoded(door, text);
  EXPECT_EQ(Row(1).substr(0, visible.size()), visible);
  EXPECT_EQ(Row(1)[visible.size()], ' ');
}

TEST_F(OutputTest, ColourCodesReachTheCallerAndTheLocalScreen) {
  ConnectCaller();
  // In @X1E the first digit is the background and the second the foreground. @Xn ends the blink:
  // the caller gets the reset sequence, and the local cell loses bit 0x80, going from 0x8C back to
  // 0x0C.
  PrintCoded(door, "A@X0CB@XbC@XnD@X1E");
  EXPECT_EQ(CallerReceives(),
            "A" + Esc("[1;31;40m") + "B" + Esc("[5m") + "C" + Esc("[0m") + "D" + Esc("[1;33;44m"));
  EXPECT_EQ(Row(1).substr(0, 4), "ABCD");
  EXPECT_EQ(At(1, 1).attribute, 0x07);
  EXPECT_EQ(At(1, 2).attribute, 0x0C);
  EXPECT_EQ(At(1, 3).attribute, 0x8C);  // blinking light red
  EXPECT_EQ(At(1, 4).attribute, 0x0C);
  EXPECT_EQ(door.state.ForeColour, 14);
  EXPECT_EQ(door.state.BackColour, 1);
}

TEST_F(OutputTest, ReverseSwapsTheLocalColours) {
  PrintCoded(door, "@X1Ea@Xib");
  EXPECT_EQ(At(1, 1).attribute, 0x1E);
  EXPECT_EQ(At(1, 2).attribute, LocalScreen::ColourToAttr(1, 14));
}

TEST_F(OutputTest, WithoutGraphicsNoEscapeReachesTheCaller) {
  ConnectCaller();
  door.caller.GraphicsMode = 0;
  DoorPrint(door, "@X0Eyellow@Xbx@Xiy@Xnz", 0, 0, 10);
  EXPECT_EQ(CallerReceives(), "yellowxyz");
  EXPECT_EQ(At(1, 1).attribute, 0x0E);
}

TEST_F(OutputTest, CodeAtTheEndSetsBlackOnBlack) {
  PrintCoded(door, "@X0Eab@X");
  EXPECT_EQ(door.state.ForeColour, 0);
  EXPECT_EQ(door.state.BackColour, 0);
  PrintCoded(door, "@XZ9");  // a character that is no hex digit counts as 0
  EXPECT_EQ(door.state.BackColour, 0);
  EXPECT_EQ(door.state.ForeColour, 9);
}

TEST_F(OutputTest, DoorPrintSendsTheColourFirstAndKeepColourSendsNone) {
  ConnectCaller();
  door.state.BackColour = 1;
  // The numbers after the text are the beep, the line ends and the colour. Foreground 14 joins the
  // background 1 already in the state, hence 44 for the caller and 0x1E locally.
  DoorPrint(door, "Hi", 0, 1, 14);
  EXPECT_EQ(CallerReceives(), Esc("[1;33;44m") + "Hi\r\n");
  EXPECT_EQ(At(1, 1).attribute, 0x1E);

  DoorPrint(door, "same", 0, 0, kKeepColour);
  EXPECT_EQ(CallerReceives(), "same");
  EXPECT_EQ(At(2, 1).attribute, 0x1E);
}

// PageBell decides where a beep sounds: at -1 the local console beeps along with the caller's \a,
// at 0 only the caller gets it.
TEST_F(OutputTest, OnlyBeepOneRingsTheBell) {
  ConnectCaller();
  door.caller.PageBell = -1;
  DoorPrint(door, "x", 2, 0, kKeepColour);
  EXPECT_EQ(CallerReceives(), "x");
  EXPECT_EQ(console.Beeps(), 0);
  DoorPrint(door, "y", 1, 0, kKeepColour);
  EXPECT_EQ(CallerReceives(), "y\a");
  EXPECT_EQ(console.Beeps(), 1);
  door.caller.PageBell = 0;
  RingBell(door);
  EXPECT_EQ(CallerReceives(), "\a");
  EXPECT_EQ(console.Beeps(), 1);
}

TEST_F(OutputTest, BlinkNextLastsOneLine) {
  ConnectCaller();
  door.state.BlinkNext = 1;
  DoorPrint(door, "hot", 0, 0, 14);
  EXPECT_EQ(CallerReceives(), Esc("[1;33;40m") + Esc("[5m") + "hot" + Esc("[0m"));
  EXPECT_EQ(door.state.BlinkNext, 0);
  DoorPrint(door, "cold", 0, 0, 14);
  EXPECT_EQ(CallerReceives(), Esc("[1;33;40m") + "cold");
}

// The first column is INT((80 - length) / 2) but at least 1, so 20 visible letters start at 30.
// Counting the two colour codes would add 8 to that length and shift the text left.
TEST_F(OutputTest, CenterNextMeasuresOnlyVisibleCharacters) {
  struct Case {
    std::string text;
    int firstColumn;
  };
  const std::string eighty(80, 'w');
  const Case cases[] = {
      {"@X0C" + std::string(20, 'c') + "@X0E", 30},  // 29 blanks before it
      {std::string(21, 'o'), 29},                    // INT(59 / 2) = 29: 28 blanks
      {eighty, 1},
      {eighty + "x", 1},
  };
  int row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Locate(row, 1);
    CenterNext(door, c.text);
    DoorPrint(door, c.text, 0, 0, 7);
    EXPECT_EQ(door.state.IndentNext, 0);
    const std::string shown = Row(row);
    EXPECT_EQ(shown.find_first_not_of(' '), static_cast<std::size_t>(c.firstColumn - 1));
    row += 2;
  }
}

// IndentNext is a target column, not a number of blanks: from 4 to 10 takes 6, and from 12,
// already past it, none.
TEST_F(OutputTest, IndentCountsFromTheCurrentColumn) {
  door.state.IndentNext = 10;
  Locate(1, 4);
  EXPECT_EQ(IndentPad(door), 6);
  Locate(1, 12);
  EXPECT_EQ(IndentPad(door), 0);
}

TEST_F(OutputTest, NewLinesPagesBeforeTheLinesAfterMoreThan23) {
  door.state.PageMode = 0;
  door.state.LineCount = 24;
  NewLines(door, 1);
  EXPECT_EQ(door.state.LineCount, 1);

  door.state.LineCount = 23;
  NewLines(door, 2);
  EXPECT_EQ(door.state.LineCount, 25);

  // The pause runs DoorFunction "MORE": an application that pages finds the
  // caller's "N" in FuncResult.
  door.state.PageMode = 1;
  door.state.FuncCommand = "UPPER";
  door.state.FuncResult = "kept";
  console.Type("n");
  NewLines(door, 1);
  EXPECT_EQ(door.state.InputText, "N");
  EXPECT_EQ(door.state.FuncCommand, "MORE");
  EXPECT_EQ(door.state.FuncResult, "N");
  EXPECT_EQ(door.state.LineCount, 1);
  EXPECT_FALSE(console.KeysLeft());
}

// A print sends its bytes once it ends, but a More prompt inside it (the
// page pause of its line end) waits for the caller: the line and the
// prompt must reach the caller before that wait, in order, or the caller
// would be asked nothing.
TEST_F(OutputTest, APrintThatPausesSendsWhatItGatheredBeforeTheWait) {
  ConnectCaller();
  testing::AllowEveryKey(door);
  door.state.PageMode = 1;
  door.state.LineCount = 24;
  std::string seen;
  std::thread caller([&] {
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    while (seen.find("ontinous? ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      seen += testing::ReadBytes(pty.master, 1, std::chrono::milliseconds(50));
    testing::WriteBytes(pty.master, "C");
  });
  DoorPrint(door, "the line before the pause", 0, 1, 7);
  caller.join();
  const std::size_t line = seen.find("the line before the pause");
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(line, seen.find("ontinous? ")) << "the prompt came before the wait, after the line";
  EXPECT_EQ(door.state.FuncResult, "C");
}

TEST_F(OutputTest, PressAnyKeyPaging) {
  door.state.PageMode = 2;
  door.state.LineCount = 30;
  door.state.FuncResult = "kept";
  console.Type("q");
  NewLines(door, 1);
  EXPECT_EQ(door.state.LineCount, 1);
  EXPECT_EQ(door.state.FuncCommand, "PRES");
  EXPECT_EQ(door.state.FuncResult, "kept") << "press-any-key has no result";
  EXPECT_FALSE(console.KeysLeft());
}

TEST_F(OutputTest, ClearScreenClearsBothScreensAndKeepsTheStatusLine) {
  ConnectCaller();
  // A terminal that reads the form feed as a line feed still clears on the
  // erase and home that follow it for a caller with graphics.
  const struct {
    float graphicsMode;
    std::string expected;
  } cases[] = {
      {0, "\f"},
      {1, "\f" + Esc("[2J") + Esc("[H")},
      {2, "\f" + Esc("[2J") + Esc("[H")},
  };
  for (const auto& c : cases) {
    door.caller.GraphicsMode = c.graphicsMode;
    PrintCoded(door, "old text");
    CallerReceives();
    door.state.LineCount = 12;
    door.state.LocalWindow = 2;
    ClearScreen(door);
    EXPECT_EQ(CallerReceives(), c.expected) << c.graphicsMode;
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_NE(Row(24), std::string(80, ' '));
    EXPECT_EQ(door.state.LineCount, 0);
    EXPECT_EQ(door.state.LocalWindow, 1);
  }
}

// Row and column go in by reference and come back limited to 23 and 80, while the caller's
// sequence carries the 30 and 90 that were asked for.
TEST_F(OutputTest, MoveCursorLimitsToTheMainWindowOnlyWithAnsi) {
  ConnectCaller();
  int row = 30;
  int column = 90;
  MoveCursor(door, row, column);
  EXPECT_EQ(CallerReceives(), Esc("[30;90f"));
  EXPECT_EQ(row, 23);
  EXPECT_EQ(column, 80);
  EXPECT_EQ(door.screen.Buffer().CursorRow(), 22);
  EXPECT_EQ(door.screen.Buffer().CursorColumn(), 79);

  door.caller.GraphicsMode = 2;
  row = 5;
  MoveCursor(door, row, column);
  EXPECT_EQ(CallerReceives(), "");
}

TEST_F(OutputTest, LocalModeSendsNothingAndTestsNoCarrier) {
  ConnectCaller();
  door.caller.BaudRate = 1;
  pty.CloseMaster();  // the line is gone, which a local call never notices
  DoorPrint(door, "@X0Clocal@BEEP@", 1, 2, 10);
  ClearScreen(door);
  EXPECT_EQ(CarrierPresent(door), 1);
  int16_t result = 0;
  int sent = 0, queued = 0;
  door.serial.ComTxStatus(kPort, sent, queued, result);
  // An empty transmit queue shows that the text was not even put in line for the caller.
  EXPECT_EQ(queued, 0);
}

TEST_F(OutputTest, LostCarrierShowsTheMessageAndClosesTheDoor) {
  ConnectCaller();
  pty.CloseMaster();
  ModemStatus status;
  const bool dropped = testing::WaitForLine(
      door,
      [&] {
        int16_t result = 0;
        door.serial.ComModemStatus(kPort, status, result);
        return status.carrierDetect == 0;
      },
      testing::kDeadline, 10);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(CarrierPresent(door), 0);
  EXPECT_THROW(DoorPrint(door, "anyone there?", 0, 1, 7), ProgramEnd);
  EXPECT_EQ(door.caller.BaudRate, 1);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown = shown || Row(row).starts_with("Carrier Dropped...");
  EXPECT_TRUE(shown);
}

// Without the kit's upper layers connected, printing does the least it
// can: macros are empty, a full page does not pause, and a lost line ends
// the program at once, with no close run.
TEST_F(OutputTest, AnUnconnectedDoorDoesTheLeast) {
  door.hooks = {};
  DoorPrint(door, "[@USER@]", 0, 0, 7);
  EXPECT_TRUE(Row(1).starts_with("[] ")) << Row(1);
  door.state.PageMode = kPageWithMore;
  door.state.LineCount = 30;
  console.Type("n");
  NewLines(door, 1);
  EXPECT_EQ(door.state.LineCount, 1);
  EXPECT_TRUE(console.KeysLeft());

  ConnectCaller();
  pty.CloseMaster();
  ASSERT_TRUE(testing::WaitForLine(
      door, [&] { return CarrierPresent(door) == 0; }, testing::kDeadline, 10));
  EXPECT_THROW(DoorPrint(door, "anyone there?", 0, 1, 7), ProgramEnd);
  EXPECT_NE(door.caller.BaudRate, kLocalBaudRate);
  for (int row = 1; row <= 23; ++row) EXPECT_FALSE(Row(row).starts_with("Carrier Dropped..."));
}

// With the caller's side gone the carrier is lost; IgnoreCarrier makes the
// door print on as if it were there.
TEST_F(OutputTest, IgnoreCarrierKeepsTheCallGoing) {
  ConnectCaller();
  pty.CloseMaster();
  ASSERT_TRUE(testing::WaitForLine(door, [&] { return CarrierPresent(door) == 0; }));
  door.state.IgnoreCarrier = 1;
  EXPECT_EQ(CarrierPresent(door), 1);
  EXPECT_NO_THROW(DoorPrint(door, "Still here", 0, 1, 7));
  EXPECT_EQ(door.caller.BaudRate, kSpeed);
}

// More than the transmit queue and the pseudo-terminal hold together.
const std::string kMoreThanTheLineHolds(1 << 20, 'x');

// A termination request is noticed while the door waits for room on a line
// whose caller has stopped reading, with the carrier still up.
TEST_F(OutputTest, TerminationWhileTheCallerTakesNothingEndsTheCall) {
  ConnectCaller();
  // The hook leaves its mark in FuncResult before it ends the program, which tells this end from
  // one caused by a lost carrier.
  door.hooks.endRequested = [](Door& ending) {
    ending.state.FuncResult = "end requested";
    EndProgram();
  };
  // The handlers must be in place before raise, because the default action of SIGTERM would kill
  // the test process.
  InstallSignalHandlers();
  raise(SIGTERM);
  EXPECT_THROW(RemoteSend(door, kMoreThanTheLineHolds), ProgramEnd);
  EXPECT_EQ(door.state.FuncResult, "end requested");
  // The request is not part of the fixture, so left set it could end a later test in the same
  // process.
  ResetSignalFlags();
  pty.CloseMaster();  // so the port's close does not wait for the caller
}

// Once the door is closing, a line that takes nothing holds it about a
// second in all; what finds no room then is dropped.
TEST_F(OutputTest, TheCloseWaitsAboutASecondForALineThatTakesNothing) {
  ConnectCaller();
  door.state.Closing = true;
  // Half a second passes at each reading, so the wait runs out after a few looks without real
  // time. The limit of 2 leaves room for readings beyond the one second, such as the one in the
  // check itself.
  clock.TickEveryReading(0.5);
  const double start = clock.Now().monotonicSeconds;
  RemoteSend(door, kMoreThanTheLineHolds);
  EXPECT_LE(clock.Now().monotonicSeconds - start, 2);
  RemoteSend(door, "Goodbye");
  int sent = 0, queued = 0;
  int16_t result = 0;
  door.serial.ComTxStatus(kPort, sent, queued, result);
  EXPECT_LE(queued, kQueueSize);
  pty.CloseMaster();
}

// A full transmit queue makes the sender wait instead of dropping text:
// a print longer than the queue, or one that finds the queue full, and
// pieces of a print that outgrow what the prints before gathered.
TEST_F(OutputTest, LongTextsReachTheCallerWhole) {
  ConnectCaller();
  std::string text;
  for (int i = 0; text.size() < 3 * kQueueSize; ++i) text += static_cast<char>('a' + i % 26);
  const std::string half = text.substr(0, kQueueSize / 2);
  const auto printPieces = [&](std::string_view first, std::string_view second) {
    CallerPrint print(door);
    RemoteSend(door, first);
    RemoteSend(door, second);
    print.Send();
  };
  const std::string expected = text + text + "<" + half + "<" + text + text + text + text;
  std::string got;
  std::thread caller([&] { got = testing::ReadBytes(pty.master, expected.size()); });
  PrintCoded(door, text);
  RemoteSend(door, text);
  printPieces("<", half);
  printPieces("<", text);
  printPieces(text, text + text);
  caller.join();
  EXPECT_EQ(got, expected.substr(0, got.size()));
  EXPECT_EQ(got.size(), expected.size());
}

// Guard N lets one print skip the time check and turns back to Y; WarnedAt still at 0 proves the
// skip. The second print does check and records the 5 minutes left.
TEST_F(OutputTest, TimeCheckGuardSkipsOneCheck) {
  door.caller.MinutesAllowed = 5;
  StartCallClock(door);
  door.state.TimeCheckGuard = "N";
  DoorPrint(door, "first", 0, 1, 7);
  EXPECT_EQ(door.state.TimeCheckGuard, "Y");
  EXPECT_EQ(door.state.WarnedAt, 0);
  DoorPrint(door, "second", 0, 1, 7);
  EXPECT_EQ(door.state.WarnedAt, 5);
  EXPECT_EQ(door.state.MinutesLeftNow, 5);
}

// The minutes each call of the time-warning hook was given.
std::vector<float> warningHookCalls;
void RecordWarningHook(Door&, float minutesLeft) { warningHookCalls.push_back(minutesLeft); }

// Above the minutes from which the hook may print, a print does not call
// it; from them on every print does, the general one and a listed line.
TEST_F(OutputTest, TheTimeWarningHookIsCalledOnlyFromItsFirstWarningOn) {
  door.hooks.timeWarnings = RecordWarningHook;
  door.hooks.timeWarningsFrom = 5;
  warningHookCalls.clear();
  door.caller.MinutesAllowed = 6;
  StartCallClock(door);
  DoorPrint(door, "six left", 0, 1, 7);
  PrintPlainLine(door, "six left", 7);
  EXPECT_EQ(door.state.MinutesLeftNow, 6);
  EXPECT_TRUE(warningHookCalls.empty());
  clock.Advance(60);
  DoorPrint(door, "five left", 0, 1, 7);
  PrintPlainLine(door, "five left", 7);
  EXPECT_EQ(warningHookCalls, (std::vector<float>{5, 5}));
}

TEST_F(OutputTest, LocalEchoOffKeepsPlainTextOffTheLocalScreenButNotMacros) {
  ConnectCaller();
  door.state.LocalEchoOff = 1;
  PrintCoded(door, "hidden@USER@");
  EXPECT_EQ(CallerReceives(), "hiddenJOHN DOE");
  EXPECT_TRUE(Row(1).starts_with("JOHN DOE "));
}

// After ab the cursor is at column 3, so a tab to 6 fills columns 3 to 5 with blanks in the
// current colours. Column 3 then lies behind the cursor, and the second tab does nothing.
TEST_F(OutputTest, LocalTabWritesBlanksUpToTheColumn) {
  PrintCoded(door, "@X1Eab");
  LocalTab(door, 6);
  EXPECT_EQ(door.screen.Buffer().CursorColumn(), 5);
  EXPECT_EQ(At(1, 5).attribute, 0x1E);
  LocalTab(door, 3);
  EXPECT_EQ(door.screen.Buffer().CursorColumn(), 5);
}

// PrintPlainLine against the general print it stands for: DoorPrint of an
// empty text in the colour, the text sent and shown as it stands, one line
// end, all in one print. Each way runs the same list on a call of its own,
// over time warnings, a page pause, status fields changing on the way and an
// empty line, and both calls must end with the same bytes at the caller, the
// same screen and the same state.
struct PlainLineCase {
  const char* what;
  float graphics = 1;
  bool remote = true;
  float localEchoOff = 0;
  float background = 0;
  int colour = 11;
  float reverse = 0;
  float blinkNext = 0;
  float indentNext = 0;
};

class SideCall {
 public:
  explicit SideCall(const PlainLineCase& c) : console(clock), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 0);
    testing::StartLocalCall(door);
    if (c.remote) testing::ConnectCaller(door, pty, kPort, kSpeed);
    door.caller.GraphicsMode = c.graphics;
    door.caller.MinutesAllowed = 6;
    StartCallClock(door);
    door.state.PageMode = kPageWithMore;
    door.state.LocalEchoOff = c.localEchoOff;
    door.state.BackColour = c.background;
    door.state.ReverseVideo = c.reverse;
    door.state.BlinkNext = c.blinkNext;
    door.state.IndentNext = c.indentNext;
    // The answers to the More prompts, from where the call takes its keys.
    if (c.remote)
      testing::WriteBytes(pty.master, "yyy");
    else
      console.Type("yyy");
  }

  // 32 lines 10 seconds apart: the warnings at 5, 3 and 1 minutes left come
  // on the way, and the 25th line's end pauses.
  void PrintList(bool plain, int colour) {
    constexpr int kLines = 32;
    constexpr double kSecondsPerLine = 10;
    for (int line = 0; line < kLines; ++line) {
      if (line == 8) door.caller.UserName = "JANE Q. PUBLIC";
      if (line == 12) door.caller.PageBell = kBoardFlagOn;
      if (line == 16) door.state.ProgramVersion = "2.1";
      if (line == 20) door.caller.SysopNext = kBoardFlagOn;
      const std::string text =
          line == 5 ? "" : "Line " + std::to_string(line) + " @X4F@CLS@ as typed";
      if (plain)
        PrintPlainLine(door, text, colour);
      else
        GeneralLine(text, colour);
      screens.push_back(door.screen.Buffer().Bytes());
      clock.Advance(kSecondsPerLine);
    }
  }

  std::string Received() {
    return door.caller.BaudRate == 1 ? "" : testing::CallerReceives(door, pty, kPort);
  }

  PtyPair pty;
  TickingClock clock;
  WaitingConsole console;
  Door door;
  std::vector<std::string> screens;  // the screen's bytes after each line

 private:
  void GeneralLine(std::string_view text, int colour) {
    CallerPrint print(door);
    DoorPrint(door, "", 0, 0, colour);
    if (!text.empty()) {
      RemoteSend(door, text);
      if (door.state.LocalEchoOff != kKitFlagOn) LocalPrint(door, text, 0);
    }
    NewLines(door, 1);
    print.Send();
  }
};

TEST(PlainLineTest, GivesTheGeneralPrintsBytesScreenAndState) {
  const PlainLineCase cases[] = {
      {"graphics"},
      {"no graphics", 0},
      {"AVATAR", 2},
      {"a local call", 1, false},
      {"local echo off", 1, true, 1},
      {"a blue background", 1, true, 0, 1, 14},
      {"a colour with no code made once", 1, true, 0, 0, 20},
      {"a background with no code made once", 1, true, 0, 9},
      {"reverse video", 1, true, 0, 0, 11, 1},
      {"blink on the first line", 1, true, 0, 0, 11, 0, 1},
      {"an indent on the first line", 1, true, 0, 0, 11, 0, 0, 12},
  };
  for (const PlainLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    SideCall general(c);
    general.PrintList(false, c.colour);
    SideCall plain(c);
    plain.PrintList(true, c.colour);

    const std::string received = general.Received();
    EXPECT_EQ(plain.Received(), received);
    if (c.remote) {
      EXPECT_NE(received.find("You have 1 minute remaining."), std::string::npos);
      EXPECT_NE(received.find("ontinous? "), std::string::npos);
      EXPECT_NE(received.find("Line 31 @X4F@CLS@ as typed\r\n"), std::string::npos);
    }
    const ScreenBuffer& want = general.door.screen.Buffer();
    const ScreenBuffer& got = plain.door.screen.Buffer();
    for (int row = 0; row < kScreenRows; ++row) EXPECT_EQ(got.RowText(row), want.RowText(row));
    ASSERT_EQ(plain.screens.size(), general.screens.size());
    for (std::size_t line = 0; line < general.screens.size(); ++line)
      EXPECT_EQ(plain.screens[line], general.screens[line]) << "the screen after line " << line;
    EXPECT_EQ(got.CursorRow(), want.CursorRow());
    EXPECT_EQ(got.CursorColumn(), want.CursorColumn());
    EXPECT_NE(want.RowText(kStatusTopRow - 1).find("JANE Q. PUBLIC"), std::string::npos);

    const DoorState& a = plain.door.state;
    const DoorState& b = general.door.state;
    EXPECT_EQ(a.LineCount, b.LineCount);
    EXPECT_EQ(a.ForeColour, b.ForeColour);
    EXPECT_EQ(a.BackColour, b.BackColour);
    EXPECT_EQ(a.MinutesLeftNow, b.MinutesLeftNow);
    EXPECT_EQ(a.WarnedAt, b.WarnedAt);
    EXPECT_EQ(a.TimeCheckGuard, b.TimeCheckGuard);
    EXPECT_EQ(a.BlinkNext, b.BlinkNext);
    EXPECT_EQ(a.IndentNext, b.IndentNext);
    EXPECT_EQ(a.LocalWindow, b.LocalWindow);
    EXPECT_EQ(plain.console.Beeps(), general.console.Beeps());
    EXPECT_EQ(plain.console.KeysLeft(), general.console.KeysLeft());
  }
}

}  // namespace
}  // namespace harrow
