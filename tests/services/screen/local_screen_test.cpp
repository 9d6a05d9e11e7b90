/*
 * Checks the in-memory screen of 25 rows by 80 columns and the two text windows that write on it.
 * The ScreenBuffer tests settle cells, clipping, versions and row stamps. The LocalScreen tests
 * cover refused calls and windows that are not defined, and the WindowTest cases send text through
 * WinWrite and read back cells, attributes and cursor. The fixture gives each test a new screen,
 * but within a test the cursor, attribute and modes carry over from one write to the next, so the
 * order of steps and of some table rows matters.
 */
#include "services/screen/local_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace harrow {
namespace {

std::string Csi(const std::string& body) { return "\x1b[" + body; }

// The door's layout: window 1 rows 1 to 23, window 2 (status) rows 24 and 25,
// both interpreting ANSI. Positions in the helpers are 1-based, as the
// window operations take them.
class WindowTest : public ::testing::Test {
 protected:
  // The callback counts the bells that windows ring, so a test can tell a beep from a shown
  // character.
  WindowTest() : screen([this] { ++beeps; }) {
    int16_t result = 0;
    screen.WinDefine(1, 0, 1, 1, 23, 80, result);
    EXPECT_EQ(result, 0);
    screen.WinDefine(2, 0, 24, 1, 25, 80, result);
    EXPECT_EQ(result, 0);
    // Without this a window shows escape sequences as characters, as
    // DirectWriterShowsEscapeSequencesAsCharacters relies on.
    screen.WinAnsi(1, result);
    screen.WinAnsi(2, result);
  }

  void Write(int window, const std::string& text) {
    // Starting at 99 makes a call that never sets its result fail the check below. The same holds
    // for the other helpers.
    int16_t result = 99;
    screen.WinWrite(window, text, result);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_EQ(result, 0);
  }
  void SetCursor(int window, int row, int column) {
    int16_t result = 99;
    screen.WinSetCursor(window, row, column, result);
    ASSERT_EQ(result, 0);
  }
  void SetAttr(int window, int attribute) {
    int16_t result = 99;
    screen.WinSetAttr(window, attribute, result);
    ASSERT_EQ(result, 0);
  }
  // Gives the position on the whole screen, not within the window: the top left of window 2 is row
  // 24, column 1.
  std::pair<int, int> Cursor(int window) {
    int row = 0, column = 0;
    int16_t result = 99;
    screen.WinGetCursor(window, row, column, result);
    EXPECT_EQ(result, 0);
    return {row, column};
  }
  // The buffer counts rows and columns from 0, hence the steps down by one here and in Attr.
  std::string Text(int row, int column, int count) const {
    return screen.Buffer().RowText(row - 1, column - 1, count);
  }
  int Attr(int row, int column) const { return screen.Buffer().At(row - 1, column - 1).attribute; }
  std::string Blanks(int count) const { return std::string(count, ' '); }

  int beeps = 0;
  LocalScreen screen;
};

using Position = std::pair<int, int>;

TEST(ScreenBufferTest, StartsBlankGreyWithCursorHome) {
  ScreenBuffer buffer;
  EXPECT_EQ(buffer.At(0, 0), (Cell{' ', 7}));
  EXPECT_EQ(buffer.At(24, 79), (Cell{' ', 7}));
  EXPECT_EQ(buffer.CursorRow(), 0);
  EXPECT_EQ(buffer.CursorColumn(), 0);
  EXPECT_TRUE(buffer.CursorVisible());
}

TEST(ScreenBufferTest, BytesAreCharacterAttributePairsAndLoadBack) {
  ScreenBuffer buffer;
  buffer.Put(0, 0, Cell{'A', 0x1E});
  buffer.Put(24, 79, Cell{0xC4, 0x81});
  const std::string bytes = buffer.Bytes();
  // 25 rows of 80 cells at two bytes each make 4000 bytes, so cell (24, 79) fills the last two.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kScreenBytes));
  EXPECT_EQ(bytes.substr(0, 2), "A\x1E");
  EXPECT_EQ(bytes.substr(kScreenBytes - 2), "\xC4\x81");

  ScreenBuffer copy;
  EXPECT_FALSE(copy == buffer);
  copy.LoadBytes(bytes);
  EXPECT_TRUE(copy == buffer);
}

TEST(ScreenBufferTest, VersionGrowsOnlyWithChangesAndOutsideCellsAreIgnored) {
  ScreenBuffer buffer;
  const uint64_t start = buffer.Version();
  buffer.Put(0, 0, Cell{});  // same as before
  buffer.MoveCursor(0, 0);
  buffer.Put(25, 0, Cell{'X', 7});
  buffer.Put(0, 80, Cell{'X', 7});
  buffer.Put(-1, 0, Cell{'X', 7});
  // Writing what is already there, moving the cursor to where it stands and writing off the screen
  // must all leave the version alone, so that an unchanged version can mean there is nothing to
  // redraw.
  EXPECT_EQ(buffer.Version(), start);
  EXPECT_TRUE(buffer == ScreenBuffer());

  buffer.Put(3, 4, Cell{'X', 7});
  EXPECT_GT(buffer.Version(), start);
  const uint64_t afterPut = buffer.Version();
  buffer.MoveCursor(99, -5);  // kept on the screen
  EXPECT_EQ(buffer.CursorRow(), 24);
  EXPECT_EQ(buffer.CursorColumn(), 0);
  EXPECT_GT(buffer.Version(), afterPut);
  const uint64_t afterMove = buffer.Version();
  buffer.SetCursorVisible(false);
  EXPECT_GT(buffer.Version(), afterMove);
}

// Which rows an operation changed, as their stamps tell.
std::vector<int> RowsRestamped(const ScreenBuffer& before, const ScreenBuffer& after) {
  std::vector<int> rows;
  for (int row = 0; row < kScreenRows; ++row) {
    const RowStamp was = before.StampOf(row);
    const RowStamp is = after.StampOf(row);
    // Only the version parts are compared. Whole stamps of a buffer and its copy differ even where
    // the cells are equal, so comparing those would report every row.
    if (was.version != is.version) rows.push_back(row);
  }
  return rows;
}

// One operation on the starting screen. The list of rows may stop early, and rows beyond it are
// not checked, but the list of restamped rows must be complete.
struct BulkCase {
  const char* name;
  std::function<void(ScreenBuffer&)> change;
  std::vector<std::string> rows;  // the first characters of rows 0, 1, 2, ...
  std::vector<int> restamped;
};

TEST(ScreenBufferTest, BulkWritesChangeCellsAndStampOnlyTheRowsTheyChange) {
  // Rows 1 and 2 hold the same text on purpose, so that a scroll can move a row onto one that
  // looks just like it.
  const auto startingScreen = [](ScreenBuffer& b) {
    b.PutText(0, 0, "aaaa", 7);
    b.PutText(1, 0, "bbbb", 7);
    b.PutText(2, 0, "bbbb", 7);
    b.PutText(3, 0, "dddd", 7);
  };
  const std::vector<BulkCase> cases = {
      {"text over the same text",
       [](ScreenBuffer& b) { b.PutText(0, 1, "aa", 7); },
       {"aaaa", "bbbb"},
       {}},
      {"text in another attribute",
       [](ScreenBuffer& b) { b.PutText(0, 1, "aa", 0x1E); },
       {"aaaa"},
       {0}},
      {"text past the row's end is cut",
       [](ScreenBuffer& b) { b.PutText(1, kScreenColumns - 2, "xyz", 7); },
       {"aaaa", "bbbb", "bbbb"},
       {1}},
      {"text outside the screen is ignored",
       [](ScreenBuffer& b) {
         // These starts lie just outside: row 25, row -1 and column 80. Text that starts inside
         // and runs over the edge is cut instead, as in the case before.
         b.PutText(kScreenRows, 0, "x", 7);
         b.PutText(-1, 0, "x", 7);
         b.PutText(0, kScreenColumns, "x", 7);
       },
       {"aaaa", "bbbb"},
       {}},
      {"fill",
       [](ScreenBuffer& b) {
         // Both column bounds are inclusive: 1 to 2 replaces two cells and turns "dddd" into
         // "d--d".
         b.Fill(3, 1, 2, Cell{'-', 7});
       },
       {"aaaa", "bbbb", "bbbb", "d--d"},
       {3}},
      {"fill with what is there",
       [](ScreenBuffer& b) {
         b.Fill(0, 0, 3, Cell{'a', 7});
       },
       {"aaaa"},
       {}},
      {"fill is kept to the row",
       [](ScreenBuffer& b) { b.Fill(4, -5, 200, Cell{'='}); },
       {"aaaa"},
       {4}},
      {"scroll moves rows up and blanks the bottom row",
       [](ScreenBuffer& b) {
         // Row 1 takes over row 2's equal text and is still expected to be restamped. A scroll
         // stamps the rows it moves without comparing cells, while PutText and Fill stamp only on
         // a real change.
         b.ScrollUp(0, 3, 0, kScreenColumns - 1, Cell{'.', 7});
       },
       {"bbbb", "bbbb", "dddd", "...."},
       {0, 1, 2, 3}},
      {"scroll inside a rectangle leaves the columns around it",
       [](ScreenBuffer& b) {
         // Only columns 1 and 2 move. Row 0 keeps its outer "a"s around row 1's "bb", which gives
         // "abba", and row 3 keeps its outer "d"s around the fill.
         b.ScrollUp(0, 3, 1, 2, Cell{'.', 7});
       },
       {"abba", "bbbb", "bddb", "d..d"},
       {0, 1, 2, 3}},
      {"scroll of one row only blanks it",
       [](ScreenBuffer& b) {
         b.ScrollUp(2, 2, 0, 79, Cell{'.', 7});
       },
       {"aaaa", "bbbb", "....", "dddd"},
       {2}},
      {"a bottom above the top only blanks the bottom row",
       [](ScreenBuffer& b) {
         // With the top at 3 and the bottom at 1 nothing moves, and the bottom row alone is
         // filled.
         b.ScrollUp(3, 1, 0, kScreenColumns - 1, Cell{'.', 7});
       },
       {"aaaa", "....", "bbbb", "dddd"},
       {1}},
      {"rows scrolled twice over the full width",
       [](ScreenBuffer& b) {
         // The first scroll turns a, b, b, d into a, b, d, 1, and the second turns that into b, d,
         // 2, 1. The Put must then land in the row now shown as row 1, giving "xddd", wherever the
         // buffer keeps that row's cells.
         b.ScrollUp(1, 3, 0, kScreenColumns - 1, Cell{'1', 7});
         b.ScrollUp(0, 2, 0, kScreenColumns - 1, Cell{'2', 7});
         b.Put(1, 0, Cell{'x', 7});
       },
       {"bbbb", "xddd", "2222", "1111", "    "},
       {0, 1, 2, 3}},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenBuffer buffer;
    startingScreen(buffer);
    // Copied after the setup, so that the stamps left by writing the starting screen do not count
    // as changes.
    const ScreenBuffer before = buffer;
    c.change(buffer);
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      EXPECT_EQ(buffer.RowText(static_cast<int>(row), 0, 4), c.rows[row]) << "row " << row;
    EXPECT_EQ(RowsRestamped(before, buffer), c.restamped);
  }
  ScreenBuffer attributes;
  attributes.PutText(5, 78, "xy", 0x4F);
  EXPECT_EQ(attributes.At(5, 79), (Cell{'y', 0x4F}));
}

// Scrolled rows are the same screen, however the buffer keeps them: equal,
// in the same bytes, copied and loaded back alike.
TEST(ScreenBufferTest, AScrolledBufferIsTheScreenItShows) {
  // The rows start as A to Y. Two scrolls of rows 0 to 22 drop A and B, so C to W end up in rows 0
  // to 20, rows 21 and 22 are blank in 0x1E, and X and Y stay below. The direct buffer is written
  // to that result without scrolling.
  ScreenBuffer scrolled;
  for (int row = 0; row < kScreenRows; ++row)
    scrolled.PutText(row, 0, std::string(1, static_cast<char>('A' + row)), 7);
  scrolled.ScrollUp(0, 22, 0, kScreenColumns - 1, Cell{' ', 0x1E});
  scrolled.ScrollUp(0, 22, 0, kScreenColumns - 1, Cell{' ', 0x1E});

  ScreenBuffer direct;
  for (int row = 0; row < 21; ++row)
    direct.PutText(row, 0, std::string(1, static_cast<char>('C' + row)), 7);
  direct.Fill(21, 0, kScreenColumns - 1, Cell{' ', 0x1E});
  direct.Fill(22, 0, kScreenColumns - 1, Cell{' ', 0x1E});
  direct.PutText(23, 0, "X", 7);
  direct.PutText(24, 0, "Y", 7);

  EXPECT_TRUE(scrolled == direct);
  EXPECT_EQ(scrolled.Bytes(), direct.Bytes());
  const ScreenBuffer copy = scrolled;
  EXPECT_TRUE(copy == direct);
  ScreenBuffer loaded;
  loaded.LoadBytes(scrolled.Bytes());
  EXPECT_TRUE(loaded == direct);
  // Loading over rows that have been scrolled must put each byte in the row as shown, not where
  // that row was first kept.
  scrolled.LoadBytes(ScreenBuffer().Bytes());
  EXPECT_TRUE(scrolled == ScreenBuffer());
}

TEST(ScreenBufferTest, CopiesNeverShareAStampWithTheOriginal) {
  ScreenBuffer original;
  const ScreenBuffer copy = original;
  // Two buffers can go separate ways after a copy. If they shared stamps, a reader that remembers
  // one would take a differing row of the other for unchanged.
  EXPECT_NE(copy.StampOf(3), original.StampOf(3));
  EXPECT_EQ(copy.StampOf(3), copy.StampOf(3));

  ScreenBuffer assigned;
  const RowStamp before = assigned.StampOf(0);
  const uint64_t version = assigned.Version();
  assigned = original;
  EXPECT_NE(assigned.StampOf(0), before) << "cells may have changed: every row is stamped anew";
  EXPECT_NE(assigned.StampOf(0), original.StampOf(0));
  // Assignment moves the target's own version forward and does not simply take over the source's,
  // which might be no higher than what a reader has already seen.
  EXPECT_GT(assigned.Version(), version);

  const RowStamp beforeLoad = assigned.StampOf(24);
  // Ten bytes reach only five cells of row 0, yet the last row gets a new stamp too.
  assigned.LoadBytes(std::string(10, 'x'));
  EXPECT_NE(assigned.StampOf(24), beforeLoad);
}

TEST(ColourToAttrTest, CombinesForegroundBackgroundAndBlink) {
  // The attribute is the background times 16 plus the foreground, here 16 + 14 = 0x1E. A
  // foreground of 16 or more sets the blink bit, so 17 is colour 1 with 0x80 added.
  EXPECT_EQ(LocalScreen::ColourToAttr(14, 1), 0x1E);
  EXPECT_EQ(LocalScreen::ColourToAttr(17, 0), 0x81);
  EXPECT_EQ(LocalScreen::ColourToAttr(0, 7), 0x70);
  EXPECT_EQ(LocalScreen::ColourToAttr(15, 0), 0x0F);
}

TEST(LocalScreenTest, WindowNumbersOtherThanOneAndTwoAreRefused) {
  LocalScreen screen;
  int16_t result = 0;
  int row = 5, column = 6;
  for (int window : {0, 3, -1}) {
    // Cleared before each call, so that a refusal left over from the call before cannot pass for
    // this one's.
    result = 0;
    screen.WinDefine(window, 0, 1, 1, 23, 80, result);
    EXPECT_EQ(result, kWinBadWindow);
    result = 0;
    screen.WinWrite(window, "x", result);
    EXPECT_EQ(result, kWinBadWindow);
    result = 0;
    screen.WinWriteLine(window, "x", result);
    EXPECT_EQ(result, kWinBadWindow);
    result = 0;
    screen.WinGetCursor(window, row, column, result);
    EXPECT_EQ(result, kWinBadWindow);
    result = 0;
    screen.WinAnsi(window, result);
    EXPECT_EQ(result, kWinBadWindow);
  }
  // A refused WinGetCursor must leave the caller's variables as they were.
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 6);
}

TEST(LocalScreenTest, WriteToUndefinedWindowShowsNothing) {
  LocalScreen screen;
  int16_t result = 0;
  // An empty text succeeds even here, because there is nothing to show; one character is enough to
  // get kWinUndefined.
  screen.WinWrite(1, "", result);
  EXPECT_EQ(result, 0);
  screen.WinWrite(1, "hello", result);
  EXPECT_EQ(result, kWinUndefined);
  EXPECT_TRUE(screen.Buffer() == ScreenBuffer());
  screen.WinClear(2, result);
  EXPECT_EQ(result, kWinUndefined);
  screen.WinSetCursor(2, 1, 1, result);
  EXPECT_EQ(result, kWinUndefined);
}

TEST(LocalScreenTest, PageAboveThreeIsRefusedOnColour) {
  LocalScreen screen;
  int16_t result = 0;
  screen.WinDefine(1, 4, 1, 1, 23, 80, result);
  EXPECT_EQ(result, kWinBadPage);
  // The refusal has left its code in result, so a successful define must write the 0 itself.
  screen.WinDefine(1, 3, 1, 1, 23, 80, result);
  EXPECT_EQ(result, 0);
}

TEST(LocalScreenTest, DefinedTopOfZeroLeavesTheWindowUndefined) {
  LocalScreen screen;
  int16_t result = 0;
  screen.WinDefine(1, 0, 0, 1, 23, 80, result);
  // This overwrites the result of the define, which is not checked; the test looks only at what
  // the window does afterwards.
  screen.WinWrite(1, "x", result);
  EXPECT_EQ(result, kWinUndefined);
}

TEST(LocalScreenTest, RectangleBeyondTheScreenIsKeptOnIt) {
  LocalScreen screen;
  int16_t result = 0;
  // Bottom and right are cut to 25 and 80, which leaves 6 rows of 11 columns.
  screen.WinDefine(1, 0, 20, 70, 40, 200, result);
  ASSERT_EQ(result, 0);
  screen.WinWrite(1, std::string(500, 'x'), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(screen.Buffer().RowText(23, 69, 11), std::string(11, 'x'));
  EXPECT_EQ(screen.Buffer().RowText(24, 69, 11), "xxxxx      ");  // 500 = 45 rows of 11 + 5
  // Line feeds on the bottom row scroll, so the cursor stops at row 25 and does not run on to the
  // 40 that was asked for.
  screen.WinWrite(1, std::string(30, '\n'), result);
  int row = 0, column = 0;
  screen.WinGetCursor(1, row, column, result);
  EXPECT_EQ(row, 25);
}

TEST_F(WindowTest, CursorAfterDefineIsTheWindowsTopLeftAbsolute) {
  EXPECT_EQ(Cursor(1), Position(1, 1));
  EXPECT_EQ(Cursor(2), Position(24, 1));
  int16_t result = 0;
  // Defining a window again also moves its cursor to the new top left corner.
  screen.WinDefine(2, 0, 24, 5, 25, 80, result);
  EXPECT_EQ(Cursor(2), Position(24, 5));
}

TEST_F(WindowTest, PlainTextCarriageReturnAndLineFeed) {
  Write(1, "Hello\r\nWorld");
  EXPECT_EQ(Text(1, 1, 6), "Hello ");
  EXPECT_EQ(Text(2, 1, 6), "World ");
  EXPECT_EQ(Cursor(1), Position(2, 6));
  Write(1, "\n");  // the column stays
  EXPECT_EQ(Cursor(1), Position(3, 6));
  Write(1, "\r");
  EXPECT_EQ(Cursor(1), Position(3, 1));
}

TEST_F(WindowTest, CharactersTakeTheAttributeCurrentWhenWritten) {
  SetAttr(1, 0x1E);
  Write(1, "A");
  SetAttr(1, 0x170);  // only the low byte counts
  Write(1, "B");
  EXPECT_EQ(Attr(1, 1), 0x1E);
  EXPECT_EQ(Attr(1, 2), 0x70);
}

TEST_F(WindowTest, ThreeLettersFromTheLastColumnWrapAfterTheFirst) {
  SetCursor(1, 5, 80);
  Write(1, "abc");
  EXPECT_EQ(Text(5, 80, 1), "a");
  EXPECT_EQ(Text(6, 1, 3), "bc ");
  EXPECT_EQ(Cursor(1), Position(6, 3));
}

TEST_F(WindowTest, FillingTheLastColumnMovesToTheNextLineAtOnce) {
  Write(1, std::string(80, '='));
  // The wrap does not wait for another character. A line end written after a full row therefore
  // leaves an empty row behind it.
  EXPECT_EQ(Cursor(1), Position(2, 1));
}

TEST_F(WindowTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  Write(2, "status one\r\nstatus two");
  Write(1, "top line");
  SetCursor(1, 23, 1);
  Write(1, "bottom line");
  // Set after the text, so that the new row's attribute can be told from the 7 the text was
  // written in.
  SetAttr(1, 0x40);
  Write(1, "\n");
  EXPECT_EQ(Cursor(1), Position(23, 12));
  EXPECT_EQ(Text(1, 1, 8), Blanks(8));  // "top line" scrolled off
  EXPECT_EQ(Text(22, 1, 11), "bottom line");
  EXPECT_EQ(Text(23, 1, 80), Blanks(80));
  EXPECT_EQ(Attr(23, 1), 0x40);  // new line in the window's attribute
  EXPECT_EQ(Text(24, 1, 10), "status one");
  EXPECT_EQ(Text(25, 1, 10), "status two");
}

TEST_F(WindowTest, ScrollStaysInsideANarrowWindow) {
  int16_t result = 0;
  screen.WinDefine(1, 0, 2, 11, 3, 20, result);
  // The marks go straight into the buffer, because the window cannot write outside its own
  // rectangle. The three lines below then scroll its two rows once.
  screen.Buffer().Put(0, 10, Cell{'T', 7});  // above the window
  screen.Buffer().Put(2, 9, Cell{'L', 7});   // left of it
  screen.Buffer().Put(2, 20, Cell{'R', 7});  // right of it
  Write(1, "one\r\ntwo\r\nsix");
  EXPECT_EQ(Text(2, 11, 10), "two       ");
  EXPECT_EQ(Text(3, 11, 10), "six       ");
  EXPECT_EQ(Text(1, 11, 1), "T");
  EXPECT_EQ(Text(3, 10, 1), "L");
  EXPECT_EQ(Text(3, 21, 1), "R");
}

// Plain text is taken in runs; a control or an escape anywhere in a text
// must still act at its own place.
TEST_F(WindowTest, AControlAtAnyPlaceInALongTextActsThere) {
  for (const char control : {'\r', '\x1b'}) {
    for (int at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int(control) << " at " << at);
      SetCursor(1, 5, 1);
      // Blanks the 20 cells under test and returns to column 1, since the round before has left
      // letters there.
      Write(1, std::string(20, ' ') + "\r");
      std::string text = std::string(at, 'a') + control + std::string(19 - at, 'b');
      if (control == '\x1b') text.insert(at + 1, "[C");  // ESC [ C moves one right
      Write(1, text);
      if (control == '\r') {
        // The "b"s start again at column 1 and cover part of the "a"s. With the return at 15,
        // fifteen "a"s are overwritten by four "b"s, which leaves "bbbb", eleven "a"s and five
        // blanks, with the cursor in column 5.
        std::string row = std::string(at, 'a') + std::string(20 - at, ' ');
        row.replace(0, 19 - at, std::string(19 - at, 'b'));
        EXPECT_EQ(Text(5, 1, 20), row);
        EXPECT_EQ(Cursor(1), Position(5, 20 - at));
      } else {
        // The skipped cell keeps its blank, so 19 letters and one gap fill 20 columns and the
        // cursor stands in column 21, wherever the sequence was.
        EXPECT_EQ(Text(5, 1, 20), std::string(at, 'a') + " " + std::string(19 - at, 'b'));
        EXPECT_EQ(Cursor(1), Position(5, 21));
      }
    }
  }
}

TEST_F(WindowTest, BackspaceMovesLeftWithoutErasingButNotPastLeft) {
  Write(1, "abc\b\b");
  EXPECT_EQ(Cursor(1), Position(1, 2));
  EXPECT_EQ(Text(1, 1, 3), "abc");
  // The cursor is in column 2, so the first backspace reaches column 1 and the other two do
  // nothing.
  Write(1, "\b\b\b");
  EXPECT_EQ(Cursor(1), Position(1, 1));
  Write(1, "X");
  EXPECT_EQ(Text(1, 1, 3), "Xbc");
}

TEST_F(WindowTest, BellBeepsWithoutMovingOrShowing) {
  Write(1, "a\a");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Cursor(1), Position(1, 2));
  EXPECT_EQ(Text(1, 1, 2), "a ");
}

TEST_F(WindowTest, TabMovesNineColumnsAndStartsANewLineWhenPastTheEdge) {
  // A tab is a fixed step, not a move to the next multiple of eight: from column 3 it goes to 12,
  // where the "c" lands.
  Write(1, "ab\tc");
  EXPECT_EQ(Text(1, 1, 13),
            "ab         c"
            " ");
  EXPECT_EQ(Attr(1, 4), 7);
  SetCursor(1, 3, 72);
  Write(1, "\t");  // column 72 + 9 is still column 81: past the edge
  EXPECT_EQ(Cursor(1), Position(4, 1));
  // 71 + 9 is column 80, the last one inside the window, so no new line starts.
  SetCursor(1, 3, 71);
  Write(1, "\t");
  EXPECT_EQ(Cursor(1), Position(3, 80));
}

TEST_F(WindowTest, FormFeedClearsTheWindowInItsAttribute) {
  Write(1, "junk\r\nmore junk");
  Write(2, "status");
  // Set after the text, so the check shows that clearing uses the current attribute and not the
  // one the old text had.
  SetAttr(1, 0x17);
  Write(1, "\f");
  EXPECT_EQ(Cursor(1), Position(1, 1));
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(Text(row, 1, 80), Blanks(80)) << row;
    EXPECT_EQ(Attr(row, 80), 0x17) << row;
  }
  EXPECT_EQ(Text(24, 1, 6), "status");
}

TEST_F(WindowTest, WinClearClearsAndHomesTheCursor) {
  Write(2, "status\r\nline");
  int16_t result = 99;
  screen.WinClear(2, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Cursor(2), Position(24, 1));
  EXPECT_EQ(Text(24, 1, 6), Blanks(6));
  EXPECT_EQ(screen.Buffer().CursorRow(), 23);
}

TEST_F(WindowTest, SetCursorIsLimitedToTheWindow) {
  // The results fit a row that is lowered by one and then read as a signed byte before it is
  // limited. 128 gives 127 and stops at row 23, while 129 gives 128, which reads as -128 and stops
  // at row 1.
  struct Case {
    int row, column;
    Position expected;
  } cases[] = {
      {5, 10, {5, 10}},  {30, 90, {23, 80}}, {0, 0, {1, 1}},
      {-7, 5, {1, 5}},   {200, 5, {1, 5}},  // 199 is negative as a signed byte
      {128, 5, {23, 5}}, {129, 5, {1, 5}},
  };
  for (const Case& c : cases) {
    SetCursor(1, c.row, c.column);
    EXPECT_EQ(Cursor(1), c.expected) << c.row << "," << c.column;
  }
  // Positions are absolute, so row 1 lies above the status window and is pulled down to its top
  // row.
  SetCursor(2, 1, 1);
  EXPECT_EQ(Cursor(2), Position(24, 1));
}

TEST_F(WindowTest, HardwareCursorFollowsTheLastWindowWritten) {
  Write(1, "abc");
  EXPECT_EQ(screen.Buffer().CursorRow(), 0);
  EXPECT_EQ(screen.Buffer().CursorColumn(), 3);
  Write(2, "\r\nxy");
  EXPECT_EQ(screen.Buffer().CursorRow(), 24);
  EXPECT_EQ(screen.Buffer().CursorColumn(), 2);
  // Placing a window's cursor is enough to bring the hardware cursor over from the other window,
  // without any text.
  SetCursor(1, 10, 20);
  EXPECT_EQ(screen.Buffer().CursorRow(), 9);
  EXPECT_EQ(screen.Buffer().CursorColumn(), 19);
}

TEST_F(WindowTest, WordWrapMovesTheLastWordToTheNextLine) {
  Write(1, Csi("7h"));
  SetAttr(1, 0x1F);
  SetCursor(1, 3, 70);
  // "first" takes columns 70 to 74, the blank 75, and "secon" 76 to 80. Filling column 80 sets off
  // the wrap, which carries those five letters to row 4; the "d" follows in column 6 and leaves
  // the cursor in column 7.
  Write(1, "first second");  // "second" reaches column 80 with its "d"
  EXPECT_EQ(Text(3, 70, 11), "first      ");
  EXPECT_EQ(Attr(3, 80), 0x1F);  // blanked in the window's attribute
  EXPECT_EQ(Text(4, 1, 7), "second ");
  EXPECT_EQ(Attr(4, 1), 0x1F);
  EXPECT_EQ(Cursor(1), Position(4, 7));
  Write(1, "!");
  EXPECT_EQ(Text(4, 1, 8), "second! ");
}

TEST_F(WindowTest, WordWrapWithoutABlankOrAtABlankIsAPlainNewLine) {
  Write(1, Csi("7h"));
  // With no blank to break at, the 80 letters stay in their row and only the 81st goes to the
  // next.
  Write(1, std::string(81, 'w'));
  EXPECT_EQ(Text(1, 80, 1), "w");
  EXPECT_EQ(Text(2, 1, 2), "w ");

  SetCursor(1, 5, 75);
  Write(1, "abcde ");  // the blank itself lands on the edge
  EXPECT_EQ(Text(5, 75, 6), "abcde ");
  EXPECT_EQ(Cursor(1), Position(6, 1));

  // A blank only in the window's left column does not count.
  SetCursor(1, 8, 1);
  Write(1, " " + std::string(79, 'z'));
  EXPECT_EQ(Text(8, 2, 79), std::string(79, 'z'));
  EXPECT_EQ(Cursor(1), Position(9, 1));
}

TEST_F(WindowTest, WordWrapOnTheBottomRowScrollsFirst) {
  Write(1, Csi("7h"));
  SetCursor(1, 23, 75);
  // The "e" fills column 80 on the last row. The window scrolls, which takes "ab" up to row 22,
  // then "cde" is moved to the new bottom row and the "f" follows it in column 4.
  Write(1, "ab cdef");
  EXPECT_EQ(Text(22, 75, 6), "ab    ");
  EXPECT_EQ(Text(23, 1, 5), "cdef ");
  EXPECT_EQ(Cursor(1), Position(23, 5));
  EXPECT_EQ(Text(24, 1, 5), Blanks(5));  // status window untouched
}

TEST_F(WindowTest, WordWrapIsSwitchedOffByModeReset) {
  Write(1, Csi("7h") + Csi("7l"));
  SetCursor(1, 3, 75);
  Write(1, "ab cdef");
  // Without word wrap the row is simply filled to column 80 and the "f" goes on alone in the next
  // one.
  EXPECT_EQ(Text(3, 75, 6), "ab cde");
  EXPECT_EQ(Text(4, 1, 2), "f ");
  Write(1, Csi("3h"));  // only mode 7 switches word wrap on
  SetCursor(1, 5, 75);
  Write(1, "ab cdef");
  EXPECT_EQ(Text(6, 1, 2), "f ");
}

TEST_F(WindowTest, DirectWriterShowsEscapeSequencesAsCharacters) {
  // A screen of its own is needed, because the fixture has already switched ANSI on for both
  // windows.
  LocalScreen direct;
  int16_t result = 0;
  direct.WinDefine(1, 0, 1, 1, 23, 80, result);
  direct.WinWrite(1, Csi("2J"), result);
  EXPECT_EQ(direct.Buffer().RowText(0, 0, 4), "\x1b[2J");
}

TEST_F(WindowTest, EraseDisplayOnlyWithTwo) {
  Write(1, "old text\r\n\r\n");
  Write(2, "status");
  Write(1, Csi("2J"));
  EXPECT_EQ(Text(1, 1, 8), Blanks(8));
  EXPECT_EQ(Cursor(1), Position(1, 1));
  EXPECT_EQ(Text(24, 1, 6), "status");

  // With any parameter but 2 nothing is erased. The sequence is swallowed up to its last letter,
  // which is shown as text, hence three "J"s.
  Write(1, Csi("J") + Csi("0J") + Csi("1J"));
  EXPECT_EQ(Text(1, 1, 4), "JJJ ");
}

TEST_F(WindowTest, EraseToRightBlanksTheRestAndWritingContinuesAtTheCursor) {
  Write(1, "0123456789");
  SetCursor(1, 1, 4);
  SetAttr(1, 0x20);
  // The erase runs from column 4 to the window's edge in the current attribute and does not move
  // the cursor, so "ab" lands in columns 4 and 5, while column 3 keeps its old attribute.
  Write(1, Csi("K") + "ab");
  EXPECT_EQ(Text(1, 1, 10), "012ab     ");
  EXPECT_EQ(Attr(1, 80), 0x20);
  EXPECT_EQ(Attr(1, 3), 7);
  EXPECT_EQ(Text(2, 1, 1), " ");
  EXPECT_EQ(Cursor(1), Position(1, 6));
}

TEST_F(WindowTest, GraphicRenditionParameters) {
  // Parameters apply from left to right to the attribute in start. For "0;1;33;44" that is 0x07,
  // 0x0F, 0x0E and 0x1E. Colour numbers are ANSI ones and must be mapped to PC ones: 31, red,
  // gives 4, and 34, blue, gives 1. A colour change leaves bright and blink alone, so 0x0F with
  // "37" stays 0x0F.
  struct Case {
    int start;
    std::string parameters;
    int expected;
  } cases[] = {
      {0x17, "1;31", 0x1C},  // bright red on the current background
      {0x1C, "", 0x07},      // no parameter is 0: reset
      {0x1C, "0", 0x07},
      {0x07, "1", 0x0F},
      {0x0F, "2", 0x07},
      {0x47, "4", 0x41},  // underline shows as blue
      {0x4F, "4", 0x49},
      {0x07, "5", 0x87},
      {0x9E, "7", 0xE9},  // colours swap; bright and blink stay
      {0x1E, "8", 0x00},
      {0x07, "30", 0x00},
      {0x07, "31", 0x04},
      {0x07, "32", 0x02},
      {0x07, "33", 0x06},
      {0x07, "34", 0x01},
      {0x07, "35", 0x05},
      {0x07, "36", 0x03},
      {0x0F, "37", 0x0F},
      {0x07, "40", 0x07},
      {0x07, "41", 0x47},
      {0x07, "42", 0x27},
      {0x07, "43", 0x67},
      {0x07, "44", 0x17},
      {0x07, "45", 0x57},
      {0x07, "46", 0x37},
      {0x87, "47", 0xF7},
      {0x07, "0;1;33;44", 0x1E},
      {0x1E, "3;6;9;38;48;99", 0x1E},  // other values are ignored
      {0x07, "=1;32", 0x0A},           // "=" is skipped
  };
  for (const Case& c : cases) {
    SetAttr(1, c.start);
    Write(1, Csi(c.parameters + "m"));
    int16_t result = 0;
    screen.WinWrite(1, "x", result);
    // Reads the cell just left of the cursor, where the "x" went. Each case moves on one column in
    // row 1, so this lookup holds only while there are fewer than 80 cases: an "x" in column 80
    // would send the cursor to the next row.
    EXPECT_EQ(Attr(Cursor(1).first, Cursor(1).second - 1), c.expected) << c.parameters;
  }
}

TEST_F(WindowTest, CursorMovesTakeZeroAsOneAndStopAtTheEdges) {
  SetCursor(1, 10, 40);
  // Each case starts where the one before left the cursor, so the rows of this table cannot be
  // reordered or removed alone. "5;1A" goes up one row and not five, and "99999C" must stop at the
  // right edge without overflowing into a small or negative count.
  struct Case {
    std::string sequence;
    Position expected;
  } cases[] = {
      {"A", {9, 40}},    {"0A", {8, 40}},      {"3A", {5, 40}},
      {"99A", {1, 40}},  {"A", {1, 40}},       {"B", {2, 40}},
      {"5B", {7, 40}},   {"99B", {23, 40}},    {"C", {23, 41}},
      {"0C", {23, 42}},  {"99C", {23, 80}},    {"C", {23, 80}},
      {"D", {23, 79}},   {"9D", {23, 70}},     {"99D", {23, 1}},
      {"1;5B", {23, 1}},  // the count is the last parameter given
      {"5;1A", {22, 1}}, {"99999C", {22, 80}},
  };
  for (const Case& c : cases) {
    Write(1, Csi(c.sequence));
    EXPECT_EQ(Cursor(1), c.expected) << c.sequence;
  }
}

TEST_F(WindowTest, CursorPositionIsAbsoluteAndLimitedToTheWindow) {
  struct Case {
    int window;
    std::string sequence;
    Position expected;
  } cases[] = {
      {1, "5;10H", {5, 10}}, {1, "H", {1, 1}},        {1, "0;0H", {1, 1}},
      {1, "7f", {7, 1}},     {1, ";9H", {1, 9}},      {1, "30;99H", {23, 80}},
      {2, "10;5H", {24, 5}}, {2, "25;80f", {25, 80}}, {2, "H", {24, 1}},
  };
  for (const Case& c : cases) {
    Write(c.window, Csi(c.sequence));
    EXPECT_EQ(Cursor(c.window), c.expected) << c.sequence;
  }
}

TEST_F(WindowTest, SaveAndRestoreCursor) {
  // The position is saved before the jump to row 20, so the "y" lands at row 5, column 6, and not
  // after the "x".
  Write(1, Csi("5;6H") + Csi("s") + Csi("20;30H") + "x" + Csi("u") + "y");
  EXPECT_EQ(Text(5, 6, 1), "y");
  EXPECT_EQ(Text(20, 30, 1), "x");
  EXPECT_EQ(Cursor(1), Position(5, 7));
}

TEST_F(WindowTest, EscapeNotFollowedByBracketIsDropped) {
  Write(1, "a\x1bZb");
  // Only the ESC is lost; the "Z" after it is shown as ordinary text.
  EXPECT_EQ(Text(1, 1, 4), "aZb ");
}

TEST_F(WindowTest, UnknownFinalBytesAndVerticalTabAreShown) {
  // A final byte the window does not know ends the sequence and is shown, without its parameter. A
  // vertical tab does the same, unlike the controls in the next test, which act and let the
  // sequence go on.
  Write(1, Csi("5z") + Csi("3\x0b") + "q");
  EXPECT_EQ(Text(1, 1, 3), "z\x0bq");
  Write(1, "\x0b");
  EXPECT_EQ(Text(1, 4, 1), "\x0b");
}

TEST_F(WindowTest, ControlCharactersActInsideASequenceWhichContinues) {
  // The return moves to column 1 at once, and the backspace falls between the 3 and the 1 without
  // splitting the number. The parameters are still read as 1 and 31, bright red, or 0x0C.
  Write(1, "abc" + std::string("\x1b[1\r;3\b1m") + "X");
  EXPECT_EQ(Text(1, 1, 3), "Xbc");
  EXPECT_EQ(Attr(1, 1), 0x0C);

  Write(1, "\x1b\n[2;\a5H");  // a line feed after the ESC, a bell inside
  EXPECT_EQ(beeps, 1);
  // The line feed has already moved to row 2 when the sequence "2;5H" is completed and sets column
  // 5.
  EXPECT_EQ(Cursor(1), Position(2, 5));

  Write(1, "\x1b[\f3B");  // form feed clears, then the move still happens
  EXPECT_EQ(Text(1, 1, 3), Blanks(3));
  // The form feed homes the cursor first, so three rows down from row 1 is row 4.
  EXPECT_EQ(Cursor(1), Position(4, 1));
}

TEST_F(WindowTest, AtMostTenParametersAndFurtherOnesAddToTheTenth) {
  // Read as eleven parameters this would be "3" (ignored) and "2" (dim).
  Write(1, Csi("0;0;0;0;0;0;0;0;0;3;2m") + "x");
  // Nine zeros take the first nine places. The digit after the tenth separator joins the 3 already
  // in the last place, which makes 32, green.
  EXPECT_EQ(Attr(1, 1), 0x02);
  Write(1, Csi("0;0;0;0;0;0;0;0;0;3;;;4m") + "y");
  // Further separators add nothing, so 3 and 4 join to 34, blue.
  EXPECT_EQ(Attr(1, 2), 0x01);
}

TEST_F(WindowTest, SequenceSpreadOverTwoWritesIsCompleted) {
  Write(1, "\x1b[1;3");
  // The window keeps an unfinished sequence between writes, down to the half-read number: 3 and 4
  // become 34, and with the 1 before it that is bright blue, 0x09. A caller may therefore cut its
  // text anywhere.
  Write(1, "4mA");
  EXPECT_EQ(Text(1, 1, 1), "A");
  EXPECT_EQ(Attr(1, 1), 0x09);
}

}  // namespace
}  // namespace harrow
