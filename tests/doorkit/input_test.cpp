#include "doorkit/input.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "doorkit/call_clock.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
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

using testing::TickingClock;
using testing::WaitingConsole;

constexpr int kPort = 1;
constexpr int kSpeed = 19200;
// Function keys are queued through TypeExtended, apart from the plain characters that Type takes.
constexpr int kF3 = 61;
constexpr int kF10 = 68;
const std::string kEscape = "\x1b";

std::string Esc(const std::string& rest) { return kEscape + rest; }

class InputTest : public ::testing::Test {
 protected:
  InputTest() : console(clock), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 0);
    testing::StartLocalCall(door);
    // The chat greeting is expected to contain this name.
    door.caller.SysopFullName = "Sam Sysop";
    door.caller.BoardName = "Lamplight Harbor";
  }

  void ConnectCaller() { testing::ConnectCaller(door, pty, kPort, kSpeed); }
  // ASSERT_TRUE needs a function that returns void, and a failure here leaves just this helper,
  // not the test that called it.
  void CallerTypes(const std::string& keys) { ASSERT_TRUE(testing::WriteBytes(pty.master, keys)); }
  std::string CallerReceives() { return testing::CallerReceives(door, pty, kPort); }

  // Rows and columns count from 1 in these tests and from 0 in the buffer, so the helpers convert
  // in both directions.
  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }
  const Cell& At(int row, int column) const { return door.screen.Buffer().At(row - 1, column - 1); }
  int CursorRow() const { return door.screen.Buffer().CursorRow() + 1; }
  int CursorColumn() const { return door.screen.Buffer().CursorColumn() + 1; }
  // Looks at one row at a time, so a text that wraps onto the next row is not found.
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 23; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Durations are taken from the monotonic reading, which the tests that shift local time can
  // still subtract.
  double SecondsNow() const { return clock.Now().monotonicSeconds; }

  // Members are built in the order declared here, whatever the constructor lists. The clock must
  // come before the console and both before the door, which are built from them.
  testing::PtyPair pty;
  TickingClock clock;
  WaitingConsole console;
  Door door;
};

TEST_F(InputTest, LengthLimitsBackspaceAndEnter) {
  struct Case {
    std::string keys;
    int maxLength;
    std::string answer;
  };
  // A key past the limit is dropped and Enter is still awaited: "ab" with limit 1 gives "a". A
  // backspace frees its place again, so "ab", two backspaces and "cd" fit a limit of 2. A limit of
  // 0 lets all six letters of "abcdef" through.
  const Case cases[] = {
      {"ab\r", 1, "a"},     {"a\bb\r", 1, "b"},        {"\r", 1, ""},           {"\b\r", 1, ""},
      {"abcd\r", 3, "abc"}, {"abcdef\r", 0, "abcdef"}, {"ab\b\bcd\r", 2, "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    console.Type(c.keys);
    DoorInput(door, "Which? ", 0, c.maxLength, 4);
    EXPECT_EQ(door.state.InputText, c.answer);
    EXPECT_FALSE(console.KeysLeft());
    // The prompt is 7 characters long, and the blank after the answer shows that dropped or erased
    // keys left nothing on the screen. The line end has already moved the cursor down, hence the
    // row above it.
    EXPECT_EQ(Row(CursorRow() - 1).substr(0, 7 + c.answer.size() + 1), "Which? " + c.answer + " ");
    EXPECT_EQ(CursorColumn(), 1);
  }
}

TEST_F(InputTest, HotKeyReturnsAtOnceWithALineEndUnlessNoLineEnd) {
  // The hot key takes "x" and leaves "y" queued for the second call.
  console.Type("xy");
  DoorInput(door, "Pick: ", 0, kHotKey, 7);
  EXPECT_EQ(door.state.InputText, "x");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_TRUE(console.KeysLeft());

  // The setting holds for one input: the cursor stays on row 2 behind the answer, and the flag is
  // back at 0 afterwards.
  door.state.NoLineEnd = 1;
  DoorInput(door, "Again: ", 0, kHotKey, 7);
  EXPECT_EQ(door.state.InputText, "y");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(Row(2).substr(0, 8), "Again: y");
  EXPECT_EQ(door.state.NoLineEnd, 0);
}

TEST_F(InputTest, PromptLineEndsAndColours) {
  door.state.InputColour = 11;
  console.Type("ok\r");
  // Two line ends put the answer on row 3. The prompt takes the colour passed in, 14 or 0x0E, and
  // the typed text takes InputColour, 11 or 0x0B.
  DoorInput(door, "Name?", 2, 0, 14);
  EXPECT_EQ(Row(1).substr(0, 5), "Name?");
  EXPECT_EQ(At(1, 1).attribute, 0x0E);
  EXPECT_EQ(Row(3).substr(0, 2), "ok");
  EXPECT_EQ(At(3, 1).attribute, 0x0B);
  EXPECT_EQ(door.state.LineCount, 3);  // set to 0 for the prompt, then 2 + 1 line ends
}

TEST_F(InputTest, CallerKeysAreFilteredEchoedAndErased) {
  ConnectCaller();
  struct Case {
    float filter;
    std::string answer;
  };
  // With the filter on, Escape and the high character are dropped; with it off, both become part
  // of the answer.
  const Case cases[] = {{1, "b"}, {0, kEscape + "\xc8" + "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    door.state.FilterKeys = c.filter;
    // The pieces are joined with + because "\xc8a" in one literal would be read as a single,
    // longer hex escape.
    CallerTypes(kEscape + "\xc8" + "a\bb\r");
    DoorInput(door, "", 0, 0, 7);
    EXPECT_EQ(door.state.InputText, c.answer);
    // Both runs start with the same colour codes. The answer without its last letter is what was
    // echoed before "a"; then come "a", its erasure as backspace, blank, backspace, and the final
    // "b".
    const std::string colours = Esc("[0;37;40m") + Esc("[1;36;40m") + Esc("[1;36;40m");
    EXPECT_EQ(CallerReceives(), colours + c.answer.substr(0, c.answer.size() - 1) + "a\b \bb\r\n");
  }
}

// A terminal's cursor and function keys come to nothing under the filter,
// whole, and take no Enter with them; without it every byte is a key.
TEST_F(InputTest, CallerEscapeSequencesAreDroppedWholeUnderTheFilter) {
  ConnectCaller();
  struct Case {
    float filter;
    std::string keys;
    std::string answer;
  };
  const std::string keyed =
      "Key" + Esc("[1~") + "t" + Esc("[3~") + "es" + Esc("OP") + Esc("[A") + Esc("[15;2~");
  const Case cases[] = {
      {1, keyed + "\r", "Keytes"},
      {1, Esc("x") + Esc(Esc("[D")) + "y\r", "xy"},
      {1, "a" + Esc("[12") + "\r", "a"},
      {1, "a" + Esc("O") + "\r", "a"},
      {0, Esc("[A") + "z\r", Esc("[A") + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    door.state.FilterKeys = c.filter;
    CallerTypes(c.keys);
    DoorInput(door, "", 0, 0, kKeepColour);
    EXPECT_EQ(door.state.InputText, c.answer);
    EXPECT_TRUE(CallerReceives().ends_with(c.answer + "\r\n"));
  }
}

// The wait for the rest of a sequence after an Escape sleeps in the input
// wait, which a termination request ends; the clock standing still, the
// Escape never becomes a key of its own.
TEST_F(InputTest, TheWaitAfterAnEscapeEndsOnTermination) {
  ConnectCaller();
  InstallSignalHandlers();
  door.state.FilterKeys = 1;
  CallerTypes(kEscape);
  std::thread terminator([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  EXPECT_THROW(DoorInput(door, "", 0, 0, 7), ProgramEnd);
  terminator.join();
  // Each pass waited the Escape's time-out rather than looking again at once.
  EXPECT_LT(console.Looks(), 50);
  ResetSignalFlags();
}

// DEL, which most telnet and SSH clients send for Backspace, erases like
// Backspace from either side.
TEST_F(InputTest, DeleteErasesLikeBackspaceFromBothSides) {
  ConnectCaller();
  // Two deletes cut "Fooo" to "Fo", and "x" makes it "Fox".
  const std::string keys = "Fooo\x7f\x7fx\r";
  for (bool fromCaller : {true, false}) {
    SCOPED_TRACE(fromCaller ? "caller" : "keyboard");
    door.state.FilterKeys = 1;
    if (fromCaller) {
      CallerTypes(keys);
    } else {
      console.Press(keys);
    }
    DoorInput(door, "", 0, 0, kKeepColour);
    EXPECT_EQ(door.state.InputText, "Fox");
    // Whichever side typed, the caller sees one backspace, blank, backspace group for each delete.
    EXPECT_TRUE(CallerReceives().ends_with("Fooo\b \b\b \bx\r\n"));
  }
}

TEST_F(InputTest, BackspaceOnAnEmptyAnswerSendsNothing) {
  ConnectCaller();
  door.state.InputColour = 7;
  CallerTypes("\b\b\r");
  DoorInput(door, "", 0, 0, kKeepColour);
  EXPECT_EQ(door.state.InputText, "");
  // Two colour codes and the line end are the whole output; an erase group here would eat into
  // whatever stands before the answer.
  EXPECT_EQ(CallerReceives(), Esc("[0;37;40m") + Esc("[0;37;40m") + "\r\n");
}

TEST_F(InputTest, TheSysopTypesForTheCaller) {
  ConnectCaller();
  door.state.FilterKeys = 1;
  console.Press("hi\r");
  DoorInput(door, "", 0, 0, kKeepColour);
  EXPECT_EQ(door.state.InputText, "hi");
  // Keys from the local keyboard are echoed down the line as if the caller had typed them.
  EXPECT_TRUE(CallerReceives().ends_with("hi\r\n"));
}

TEST_F(InputTest, AllowedKeysMaskEchoOffAndUpperCase) {
  door.state.AllowedKeys = "yn";
  door.state.UpperInput = 1;
  // The small "y" and "n" pass the list and are echoed as typed; capitals appear in the stored
  // answer alone. "x" is not in the list and leaves no trace.
  console.Type("xyn\r");
  DoorInput(door, "", 0, 0, 7);
  EXPECT_EQ(door.state.InputText, "YN");
  EXPECT_EQ(Row(1).substr(0, 3), "yn ");

  // The list has to be widened again, or none of the letters of "pass" would be accepted.
  door.state.AllowedKeys = door.state.AllKeys;
  door.state.UpperInput = 0;
  door.state.EchoMask = "*";
  console.Type("pass\r");
  DoorInput(door, "", 0, 0, 7);
  EXPECT_EQ(door.state.InputText, "pass");
  EXPECT_EQ(Row(2).substr(0, 5), "**** ");

  ConnectCaller();
  // The mask is cleared so that EchoOff is tested by itself. The letters are then not sent, but
  // the erase group for the backspace is.
  door.state.EchoMask.clear();
  door.state.EchoOff = 1;
  CallerTypes("ab\b\r");
  DoorInput(door, "", 0, 0, kKeepColour);
  EXPECT_EQ(door.state.InputText, "a");
  const std::string received = CallerReceives();
  EXPECT_TRUE(received.ends_with("\b \b\r\n")) << received;
  // The colour codes hold no letter "a", so the whole output can be searched for it.
  EXPECT_EQ(received.find('a'), std::string::npos);
}

TEST_F(InputTest, KeyboardTimeOutEndsTheCall) {
  door.state.KeyTimeout = 10;
  const double start = SecondsNow();
  EXPECT_THROW(DoorInput(door, "Menu? ", 0, 1, 7), ProgramEnd);
  EXPECT_TRUE(Shows("Sorry, but your keyboard time has expired!"));
  // Rounding down allows for a wait that ends a fraction of a second past the limit.
  EXPECT_EQ(std::floor(SecondsNow() - start), 10);
  EXPECT_GT(console.Shows(), 0);  // the screen was shown before waiting
}

TEST_F(InputTest, OnlyAcceptedKeysMoveTheDeadline) {
  door.state.KeyTimeout = 10;
  door.state.FilterKeys = 1;
  // Enter comes at second 12, past the first limit of 10. It is still in time because the accepted
  // "a" at second 6 moved the limit to 16.
  console.Pause(6);
  console.Type("a");
  console.Pause(6);
  console.Type("\r");
  DoorInput(door, "", 0, 0, 7);
  EXPECT_EQ(door.state.InputText, "a");

  // The filtered key at second 6 does not move the limit, so the call ends at second 10 and not at
  // 16.
  const double start = SecondsNow();
  console.Pause(6);
  console.Type("\x01");  // ignored by the filter
  console.Pause(6);
  console.TypeExtended(kF3);  // a sysop key
  console.Pause(6);
  console.Type("\r");
  EXPECT_THROW(DoorInput(door, "", 0, 0, 7), ProgramEnd);
  EXPECT_EQ(std::floor(SecondsNow() - start), 10);
}

// The keyboard limit counts on the monotonic clock. Keys 200 seconds apart
// keep a 300-second limit away across midnight and across both
// daylight-saving changes (the local clock going back or forward an hour a
// minute into the wait).
TEST_F(InputTest, TheKeyboardLimitIsNotMovedByMidnightOrClockChanges) {
  constexpr double kHour = 3600;
  constexpr double kChangeAfter = 60;
  constexpr double kBetweenKeys = 200;
  struct Case {
    const char* name;
    int hour, minute;
    double offsetBefore, offsetAfter;  // local time minus UTC
  };
  const Case cases[] = {
      {"midnight", 23, 59, 0, 0},
      {"autumn change", 1, 59, kHour, 0},
      {"spring change", 0, 59, 0, kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first offset must be in force before Set, which gives the time in local terms. The
    // second change is placed 60 seconds after the moment just set, so it has to follow Set.
    clock.ChangeUtcOffsetAt(0, c.offsetBefore);
    clock.Set(1995, 3, 15, c.hour, c.minute, 0);
    clock.ChangeUtcOffsetAt(clock.Now().epochSeconds + kChangeAfter, c.offsetAfter);
    StartCallClock(door);
    door.state.KeyTimeout = 300;
    // The keys come at seconds 200 and 400. The second is past 300 and is accepted because the
    // first moved the limit to 500.
    console.Pause(kBetweenKeys);
    console.Type("a");
    console.Pause(kBetweenKeys);
    console.Type("\r");
    DoorInput(door, "", 0, 0, 7);
    EXPECT_EQ(door.state.InputText, "a");
  }
}

// A wait across midnight and the spring change ends at its limit, not an
// hour or a day early or late.
TEST_F(InputTest, AWaitAcrossMidnightAndTheSpringChangeTimesOutOnTime) {
  clock.Set(1995, 3, 15, 23, 59, 50);
  // At 23:59:55 the local clock jumps to 00:59:55 on the 16th, so the limit of 20 seconds falls at
  // 01:00:10 on that day.
  clock.ChangeUtcOffsetAt(clock.Now().epochSeconds + 5, 3600);
  StartCallClock(door);
  door.state.KeyTimeout = 20;
  const double start = clock.Now().monotonicSeconds;
  EXPECT_THROW(DoorInput(door, "", 0, 0, 7), ProgramEnd);
  EXPECT_TRUE(Shows("Sorry, but your keyboard time has expired!"));
  EXPECT_EQ(std::floor(clock.Now().monotonicSeconds - start), 20);
  EXPECT_EQ(clock.Now().day, 16);
}

TEST_F(InputTest, SysopKeysGoToTheSysopAndDoNotEndTheInput) {
  console.TypeExtended(kF3);
  console.Type("z\r");
  DoorInput(door, "", 0, 0, 7);
  // The function key changed the printer flag and did not become part of the answer.
  EXPECT_EQ(door.caller.PrinterFlag, -1);
  EXPECT_EQ(door.state.InputText, "z");
}

TEST_F(InputTest, ChatCallStartsAtOnceAndReturnsWhenTheSysopEndsIt) {
  door.state.InputText = "before";
  console.Type("hi\rthere");
  console.Type(kEscape);
  // Passing kChatLineEnds starts a chat instead of a prompt. The prompt text is not shown, the
  // length of 3 does not cut the typing short, Enter does not end it, and the earlier InputText
  // stays.
  DoorInput(door, "ignored", kChatLineEnds, 3, 7);
  EXPECT_TRUE(Shows("Sysop started chat at 14:07"));
  EXPECT_TRUE(Shows("Hello, JOHN DOE. This is Sam Sysop. hi"));
  EXPECT_TRUE(Shows("there"));
  EXPECT_TRUE(Shows("Sysop ended chat at 14:07"));
  EXPECT_FALSE(Shows("ignored"));
  EXPECT_EQ(door.state.InputText, "before");
  EXPECT_EQ(door.state.AllowedKeys, door.state.AllKeys);
}

TEST_F(InputTest, ChatInsideAPromptShowsThePromptAgain) {
  // "x" is an allowed key on purpose: its absence from the answer shows that the chat took it, not
  // that the list refused it. After Escape the input goes on from "ab", with its own list of keys.
  door.state.AllowedKeys = "abcx";
  console.Type("ab");
  console.TypeExtended(kF10);
  console.Type("x\r");
  console.Type(kEscape);
  console.Type("c\r");
  DoorInput(door, "Name? ", 0, 3, 7);
  EXPECT_EQ(door.state.InputText, "abc");
  EXPECT_EQ(door.state.AllowedKeys, "abcx");
  EXPECT_TRUE(Shows("Sysop ended chat at"));
  EXPECT_TRUE(Shows("Name? abc"));
}

TEST_F(InputTest, ChatKeysShowWhoTypedThem) {
  ConnectCaller();
  door.state.InputColour = 11;
  CallerTypes("c");
  ASSERT_TRUE(testing::WaitForLine(door, [&] {
    int waiting = 0;
    int16_t result = 0;
    door.serial.ComWaiting(kPort, waiting, result);
    return waiting == 1;
  }));
  console.PressNothing();  // the caller's key first
  console.Press("s");
  console.Press(kEscape);
  DoorInput(door, "", kChatLineEnds, 0, 7);
  const std::string greeting = "Hello, JOHN DOE. This is Sam Sysop. ";
  int row = 1;
  while (row < 23 && !Row(row).starts_with(greeting)) ++row;
  ASSERT_TRUE(Row(row).starts_with(greeting + "cs"));
  const int column = static_cast<int>(greeting.size()) + 1;
  EXPECT_EQ(At(row, column).attribute, 0x0B);
  EXPECT_EQ(At(row, column + 1).attribute, 0x0A);
  EXPECT_TRUE(CallerReceives().find(Esc("[1;36;40m") + "c" + Esc("[1;32;40m") + "s") !=
              std::string::npos);
}

// A chat word longer than the line has no blank to wrap at: the input starts
// again from empty, the window wraps the word, and the chat goes on reading
// keys until Escape.
TEST_F(InputTest, AChatWordWithoutABlankKeepsTheChatGoing) {
  constexpr int kWordLength = 90;
  // Since each reading moves the clock, a chat that stopped taking keys would run into the
  // 30-second limit and fail the test, not loop for ever.
  clock.TickEveryReading(0.001);
  door.state.KeyTimeout = 30;
  console.Type(std::string(kWordLength, 'x'));
  console.Type(kEscape);
  DoorInput(door, "", kChatLineEnds, 0, 7);
  EXPECT_TRUE(Shows("Sysop ended chat at"));
  EXPECT_FALSE(Shows("keyboard time"));
  // The word leaves the greeting's line at the first wrap, fills the next
  // line to its last column and goes on in the line after it.
  int row = 1;
  while (row < 23 && !Row(row).starts_with("xxx")) ++row;
  EXPECT_EQ(Row(row - 1).find('x'), std::string::npos);
  EXPECT_EQ(Row(row), std::string(80, 'x'));
  // Of the 90 letters, 80 fill the row above and 10 are left for this one.
  EXPECT_EQ(Row(row + 1).substr(0, 11), std::string(kWordLength - 80, 'x') + " ");
}

TEST_F(InputTest, InputFieldPutsTheDashesAboveTheAnswer) {
  console.Type("abc\r");
  // The length 5 gives five dashes between the brackets. The one-blank prompt moves the answer one
  // column right, so it starts under the first dash.
  InputField(door, " ", 5, 12, 3);
  EXPECT_EQ(Row(1).substr(0, 8), "(-----) ");
  EXPECT_EQ(At(1, 1).attribute, 0x0C);
  EXPECT_EQ(Row(2).substr(0, 5), " abc ");
  EXPECT_EQ(door.state.InputText, "abc");

  console.Type("\r");
  InputField(door, "", 2, 12, 3);
  EXPECT_EQ(Row(3).substr(0, 5), "(--) ");
}

struct KeyboardFault {};

// A sysop's keyboard that fails once the input holds a key.
class FailingKeyboard : public WaitingConsole {
 public:
  using WaitingConsole::WaitingConsole;
  std::string LocalKey() override {
    if (input != nullptr && !input->empty()) throw KeyboardFault{};
    return WaitingConsole::LocalKey();
  }
  const std::string* input = nullptr;
};

// While an input waits for a key the door reads the caller's line itself;
// once the input has its answer, or is left by an exception, keys typed
// ahead reach the receive queue through the service thread again, while
// the door goes on with other work.
TEST(InputLineReads, TheServiceThreadTakesTheCallersInputAgainAfterAKeyWait) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "left by an exception" : "answered");
    ManualClock clock;
    FailingKeyboard console(clock);
    Door door(console, clock);
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 0);
    testing::StartLocalCall(door);
    testing::PtyPair pty;
    testing::ConnectCaller(door, pty, kPort, kSpeed);
    if (fails) console.input = &door.state.InputText;
    // Typed while the door waits, so that the wait reads the line.
    std::thread caller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      testing::WriteBytes(pty.master, fails ? "a" : "a\r");
    });
    if (fails) {
      EXPECT_THROW(DoorInput(door, "", 0, 0, 7), KeyboardFault);
    } else {
      DoorInput(door, "", 0, 0, 7);
    }
    caller.join();
    ASSERT_EQ(door.state.InputText, "a");
    ASSERT_TRUE(testing::WriteBytes(pty.master, "xyz"));
    const auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
    float waiting = 0;
    while (waiting < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      RemoteWaiting(door, waiting);
    }
    EXPECT_EQ(waiting, 3) << "the keys were taken without the door looking at the line";
    pty.CloseMaster();
  }
}

// The request is acted on at once: the call ends before any wait, not by
// the keyboard limit that a waiting door would reach.
TEST_F(InputTest, TerminationEndsTheCallThroughTheClose) {
  InstallSignalHandlers();
  // raise returns after the handler has run, so the request is already pending when DoorInput
  // starts.
  raise(SIGTERM);
  const double start = SecondsNow();
  EXPECT_THROW(DoorInput(door, "", 0, 0, 7), ProgramEnd);
  EXPECT_TRUE(Shows("Bye"));
  EXPECT_FALSE(Shows("keyboard time"));
  EXPECT_EQ(console.Waits(), 0);
  EXPECT_EQ(SecondsNow(), start);
  // Signal flags belong to the whole process and would end the input of a later test. The checks
  // above are EXPECT, so this line is reached even when one of them fails.
  ResetSignalFlags();
}

}  // namespace
}  // namespace harrow
