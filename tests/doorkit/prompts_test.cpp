/*
 * Checks the door functions chosen by a command word, the line eraser and the file viewer. A
 * command goes in through the door's state: Run fills in the word and its argument, calls
 * DoorFunction and hands back the result field. Keys have to be queued on the console before the
 * call that reads them, since that call runs to its end before the test goes on. Effects are then
 * read from the screen rows, from the state, or, after ConnectCaller, as the bytes that arrive at
 * the far end of a pseudo-terminal.
 */
#include "doorkit/prompts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "support/scratch_directory.h"
#include "waiting_console.h"

namespace harrow {
namespace {

using testing::WaitingConsole;

constexpr int kPort = 1;
constexpr int kSpeed = 19200;
// Backspace, blank, backspace: overwrites the character left of the cursor and leaves the cursor
// in its column. Repeating it n times wipes n columns.
const std::string kErase = "\b \b";
// The constructor puts this text into the door's state, so the missing-file test looks for a
// wording it has set itself.
const std::string kNotFound = "File not found - Please report to sysop!";

std::string Esc(const std::string& rest) { return "\x1b" + rest; }
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A local call in a directory of its own, for the files the viewer shows.
class PromptsTest : public ::testing::Test {
 protected:
  // The console needs the clock and the door needs both, which works because the members are
  // declared, and so built, in the order clock, console, door.
  PromptsTest() : console(clock), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    clock.Set(1995, 3, 15, 14, 7, 0);
    testing::StartLocalCall(door);
    door.state.NotFoundText = kNotFound;
  }

  void SetUp() override { scratch.Enter("prompts_test."); }
  void TearDown() override { scratch.Leave(); }

  void ConnectCaller() { testing::ConnectCaller(door, pty, kPort, kSpeed); }
  std::string CallerReceives() { return testing::CallerReceives(door, pty, kPort); }
  // Numbered lines L01, L02, ... with CR LF ends.
  static void WriteLines(const std::string& name, int count, const std::string& prefix = "L") {
    // Binary mode keeps the CR LF as written on a platform that would otherwise turn LF into CR
    // LF.
    std::ofstream file(name, std::ios::binary);
    for (int i = 1; i <= count; ++i) {
      // Holds 15 characters and the ending zero. The longest line used, "dotted01" with CR LF,
      // takes 10; with two-digit numbers, a prefix above 11 characters would lose part of its line
      // end.
      char line[16];
      std::snprintf(line, sizeof line, "%s%02d\r\n", prefix.c_str(), i);
      file << line;
    }
  }

  // DoorFunction returns nothing here; the result field is what counts. For a word it does not
  // know, the returned text is therefore whatever the field held before.
  std::string Run(const std::string& command, const std::string& argument) {
    door.state.FuncCommand = command;
    door.state.FuncArgument = argument;
    DoorFunction(door);
    return door.state.FuncResult;
  }
  // Rows count from 1 here, while the buffer counts from 0.
  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }
  // Searches rows 1 to 23 one at a time, so a text that runs over a row's end is not found, nor is
  // one in rows 24 and 25.
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= 23; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  int CursorColumn() const { return door.screen.Buffer().CursorColumn() + 1; }

  testing::PtyPair pty;
  ManualClock clock;
  WaitingConsole console;
  Door door;
  testing::ScratchDirectory scratch;
};

TEST_F(PromptsTest, StringCommands) {
  struct Case {
    std::string command, argument, result;
  };
  // Command words match in either letter case. Bytes above 127 keep their value when the case
  // changes. NAME puts a capital after a blank, an apostrophe or a period, but not after a hyphen.
  // REVERSEBIT inverts each byte: 01 41 FF becomes FE BE 00. Its strings carry a length because
  // they may hold a zero byte, and the literal is split so that the A is not read as part of the
  // hex escape.
  const Case cases[] = {
      {"LTRIM", "  ab  ", "ab  "},
      {"rtrim", "  ab  ", "  ab"},
      {"Upper", "abc \xe4z", "ABC \xe4Z"},
      {"LOWE", "ABC \xc4Z", "abc \xc4z"},
      {"NAME", "  ann  ", "Ann"},
      {"NAME", "o'neil", "O'Neil"},
      {"NAME", "j.r.", "J.R."},
      {"NAME", "JOHN O'BRIEN", "John O'Brien"},
      {"NAME", "mary-ann smith", "Mary-ann Smith"},
      {"NAME", "", ""},
      {"REVERSECHAR", "abc", "cba"},
      {"reversechars", "a", "a"},
      {"REVERSECHAR", "", ""},
      {"REVERSEBIT",
       std::string("\x01"
                   "A\xff",
                   3),
       std::string("\xfe\xbe\x00", 3)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.command, c.argument), c.result) << c.command << " " << c.argument;
}

TEST_F(PromptsTest, UnknownWordsLeaveTheResultAndTheWordIsUpperCased) {
  // REVERSE is the common start of REVERSECHAR and REVERSEBIT and picks neither; REVERSEB and LTR
  // are also too short to be taken for a command.
  for (const std::string word : {"REVERSE", "REVERSEB", "XYZ", "", "LTR"}) {
    // Set again on each pass, so that a word which did change the result cannot affect the next
    // one.
    door.state.FuncResult = "kept";
    EXPECT_EQ(Run(word, " x "), "kept") << word;
  }
  Run("ltrim", "");
  EXPECT_EQ(door.state.FuncCommand, "LTRIM");
}

TEST_F(PromptsTest, CodeScramblesWithTheKeyAndBack) {
  door.state.CodeKey = "B";
  // With a one-byte key, the character is combined by exclusive or with the key byte and 0x80:
  // 0x41 ^ 0x42 is 0x03, and ^ 0x80 gives 0x83.
  EXPECT_EQ(Run("CODE", "A"), std::string(1, static_cast<char>(0x41 ^ 0x42 ^ 0x80)));
  door.state.CodeKey = "key";
  const std::string coded = Run("CODE", "a longer secret");
  EXPECT_NE(coded, "a longer secret");
  // Exclusive or undoes itself, so a second run with the same key brings the text back.
  EXPECT_EQ(Run("CODE", coded), "a longer secret");
  door.state.CodeKey.clear();
  EXPECT_EQ(Run("CODE", "plain"), "plain");
}

TEST_F(PromptsTest, DayOfWeekCountsFromSunday) {
  // This day is a Sunday and gives 1; the Saturday before it gives 7. The answer has a blank
  // before the digit.
  clock.Set(1995, 3, 19, 12, 0, 0);
  EXPECT_EQ(Run("DAYOFWEEK", ""), " 1");
  clock.Set(1995, 3, 18, 12, 0, 0);
  EXPECT_EQ(Run("DAYO", ""), " 7");
}

TEST_F(PromptsTest, ExistsFindsFilesAndDirectories) {
  WriteLines("NEWS.TXT", 1);
  std::filesystem::create_directory("FILES");
  struct Case {
    std::string name, answer;
  };
  // A name matches whatever its letter case, a pattern needs at least one match, and a directory
  // counts as found. A path through a directory that does not exist answers N like a missing file.
  const Case cases[] = {
      {"NEWS.TXT", "Y"}, {"news.txt", "Y"}, {"FILES", "Y"},           {"*.TXT", "Y"},
      {"NONE.TXT", "N"}, {"*.ZIP", "N"},    {"NODIR\\NEWS.TXT", "N"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run("EXIST", c.name), c.answer) << c.name;
}

TEST_F(PromptsTest, MoreAnswers) {
  struct Case {
    std::string key, answer;
  };
  // N and C come back as capitals; the other keys tried, Enter and the blank among them, count as
  // Y.
  const Case cases[] = {{"y", "Y"},  {"N", "N"}, {"n", "N"}, {"c", "C"},
                        {"\r", "Y"}, {" ", "Y"}, {"x", "Y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts above zero, so that the zero checked below must come from the prompt.
    door.state.LineCount = 20;
    console.Type(c.key);
    EXPECT_EQ(Run("more", ""), c.answer);
    EXPECT_EQ(door.state.LineCount, 0);
    EXPECT_EQ(door.state.NoLineEnd, 0);
    // The prompt and the key are wiped; the next output starts at column 1.
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(Row(1), std::string(80, ' '));
  }
}

TEST_F(PromptsTest, MorePromptAsTheCallerSeesIt) {
  ConnectCaller();
  console.Press("c");
  Run("MORE", "");
  const std::string received = CallerReceives();
  const std::string yellow = Esc("[1;33;40m");
  const std::string red = Esc("[1;31;40m");
  // The colour sequences are sent to the caller but take no column, so they do not count towards
  // the erasing at the end.
  const std::string prompt = yellow + "More [" + red + "Y" + yellow + "]es, [" + red + "N" +
                             yellow + "]o, [" + red + "C" + yellow + "]ontinous? ";
  EXPECT_TRUE(received.starts_with(prompt)) << received;
  // The 31 characters of the prompt and the echoed key are erased.
  EXPECT_TRUE(received.ends_with("c" + Repeat(kErase, 32))) << received;
}

TEST_F(PromptsTest, PressAnyKeyLeavesTheResult) {
  ConnectCaller();
  door.state.FuncResult = "kept";
  door.state.LineCount = 12;
  console.Press("\r");
  Run("PRESS", "");
  EXPECT_EQ(door.state.FuncResult, "kept");
  EXPECT_EQ(door.state.LineCount, 0);
  const std::string yellow = Esc("[1;33;40m");
  const std::string prompt = yellow + std::string(25, ' ') + "Press [" + Esc("[1;31;40m") +
                             "ANY KEY" + yellow + "] to continue:";
  const std::string received = CallerReceives();
  EXPECT_TRUE(received.starts_with(prompt)) << received;
  // The 25 blanks and the 28 characters from "Press" to the colon make 53 columns to wipe.
  EXPECT_TRUE(received.ends_with(Repeat(kErase, 53))) << received;
}

TEST_F(PromptsTest, EraseLineWipesBackToColumnOne) {
  ConnectCaller();
  PrintCoded(door, "hello");
  // Takes "hello" off the line, so that the next read holds the erasing alone.
  CallerReceives();
  EraseLine(door);
  EXPECT_EQ(CallerReceives(), Repeat(kErase, 5));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  // The cursor is in column 1 already, so there is nothing to wipe and nothing to send.
  EraseLine(door);
  EXPECT_EQ(CallerReceives(), "");
}

TEST_F(PromptsTest, MissingFileGivesTheMessage) {
  console.Type("k");
  ShowFile(door, "NOSUCH.TXT", 0, 1, 1);
  EXPECT_TRUE(Shows(kNotFound));
  EXPECT_FALSE(console.KeysLeft());  // the press-any-key prompt came at the end
}

TEST_F(PromptsTest, GraphicsVariantForAnsiCallers) {
  // Each file has a prefix of its own: the screen is not cleared between the calls, and text left
  // by one must not pass for the next.
  WriteLines("NEWS", 1, "plain");
  WriteLines("NEWSG", 1, "ansi");
  ShowFile(door, "NEWS", 1, 0, 0);
  EXPECT_TRUE(Shows("ansi01"));
  // The same call now picks the file without the G, because the caller's graphics mode is 0.
  door.caller.GraphicsMode = 0;
  ShowFile(door, "NEWS", 1, 0, 0);
  EXPECT_TRUE(Shows("plain01"));
  door.caller.GraphicsMode = 1;
  std::filesystem::remove("NEWSG");
  std::filesystem::remove("NEWS");
  WriteLines("BULL", 1, "bull");
  // The variant is also found when its name ends in a period and no BULLG exists.
  WriteLines("BULLG.", 1, "dotted");
  ShowFile(door, "BULL", 1, 0, 0);
  EXPECT_TRUE(Shows("dotted01"));
}

TEST_F(PromptsTest, PagingAnswers) {
  WriteLines("LIST", 30);
  struct Case {
    std::string key;
    std::string lastShown;
  };
  // The one pause in 30 lines comes after L24. There n ends the listing, while y and c both reach
  // L30, as the six lines left do not fill another page.
  const Case cases[] = {{"n", "L24"}, {"c", "L30"}, {"y", "L30"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ClearScreen(door);
    console.Type(c.key);
    ShowFile(door, "LIST", 0, 1, 0);
    EXPECT_FALSE(console.KeysLeft());
    EXPECT_TRUE(Shows(c.lastShown));
    if (c.lastShown == "L24") {
      EXPECT_FALSE(Shows("L25"));
    }
  }
}

TEST_F(PromptsTest, PageModeZeroNeverPausesAndFileLinesAreNotCounted) {
  WriteLines("LIST", 60);
  // A value other than zero shows both a reset and an added count.
  door.state.LineCount = 5;
  ShowFile(door, "LIST", 0, 0, 0);
  EXPECT_TRUE(Shows("L60"));
  EXPECT_EQ(door.state.LineCount, 5);
  EXPECT_EQ(console.Waits(), 0);
}

TEST_F(PromptsTest, StopKeysFromTheSysopOrTheCaller) {
  WriteLines("LIST", 10);
  // The key is waiting before the listing starts, yet L01 still appears: the check comes after a
  // line has been printed.
  for (const std::string key : {" ", "\x0b", "\x18"}) {
    ClearScreen(door);
    console.Press(key);
    ShowFile(door, "LIST", 0, 1, 0);
    EXPECT_TRUE(Shows("L01"));
    EXPECT_FALSE(Shows("L02"));
  }
  ClearScreen(door);
  console.Press("a");  // not a stop key
  ShowFile(door, "LIST", 0, 1, 0);
  EXPECT_TRUE(Shows("L10"));

  ConnectCaller();
  ClearScreen(door);
  ASSERT_TRUE(testing::WriteBytes(pty.master, " "));
  // The byte needs time to cross the pseudo-terminal. Without this wait ShowFile could print the
  // whole list before the key arrives.
  ASSERT_TRUE(testing::WaitForLine(door, [&] {
    int waiting = 0;
    int16_t result = 0;
    door.serial.ComWaiting(kPort, waiting, result);
    return waiting == 1;
  }));
  ShowFile(door, "LIST", 0, 1, 0);
  EXPECT_TRUE(Shows("L01"));
  EXPECT_FALSE(Shows("L02"));
}

}  // namespace
}  // namespace harrow
