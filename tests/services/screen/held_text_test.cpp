// A window holds back what it is given until the screen is looked at, and
// then writes only what is still in the window. These tests drive a screen
// looked at now and then and one looked at after every byte (which can hold
// nothing back) with the same operations, and require the same screen at
// every look.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "services/screen/local_screen.h"
#include "services/screen/screen_buffer.h"

namespace harrow {
namespace {

constexpr int kMain = 1;
constexpr int kStatus = 2;

struct Edges {
  int top, left, bottom, right;  // 1-based, inclusive
};
constexpr Edges kStatusEdges{24, 1, 25, 80};

// A screen and how often it beeped.
struct CountedScreen {
  CountedScreen() : screen([this] { ++beeps; }) {}
  int beeps = 0;
  LocalScreen screen;
};

void Define(LocalScreen& screen, int window, const Edges& e, bool ansi) {
  int16_t result = 0;
  screen.WinDefine(window, 0, e.top, e.left, e.bottom, e.right, result);
  ASSERT_EQ(result, 0);
  if (ansi) screen.WinAnsi(window, result);
}

std::pair<int, int> CursorOf(LocalScreen& screen, int window) {
  int row = 0, column = 0;
  int16_t result = 0;
  screen.WinGetCursor(window, row, column, result);
  return {row, column};
}

// The pieces random texts are made of: what a list writes most, and now and
// then everything else a window acts on.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : random_(seed) {}

  int Below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }
  bool OneIn(int n) { return Below(n) == 0; }

  std::string Text() {
    std::string text;
    const int pieces = 1 + Below(6);
    for (int i = 0; i < pieces; ++i) text += Piece();
    return text;
  }

  // A listed line's text, written with its line end in one call: of every
  // length up to past the row, characters above ESC (some of them above
  // 127), now and then ESC, a byte below it or the first above it.
  std::string LineText() {
    std::string text;
    const int length = Below(OneIn(4) ? 100 : 40);
    for (int i = 0; i < length; ++i)
      text.push_back(static_cast<char>(OneIn(8) ? 0x80 + Below(128) : '!' + Below(94)));
    if (!text.empty() && OneIn(8)) {
      static const std::string kEdgeBytes = {'\x1b', '\r', '\n', '\x01',
                                             '\x1a', '\a', '\f', '\x1c'};
      text[Below(static_cast<int>(text.size()))] =
          kEdgeBytes[Below(static_cast<int>(kEdgeBytes.size()))];
    }
    return text;
  }

 private:
  std::string Piece() {
    static const std::vector<std::string> kRenditions = {
        "\x1b[0m",       "\x1b[1;33m", "\x1b[m",
        "\x1b[5;44;37m", "\x1b[7m",    "\x1b[2;31m",
        "\x1b[8m",       "\x1b[4m",    "\x1b[1;2;3;4;5;6;7;8;9;10;11;32m"};
    static const std::vector<std::string> kOthers = {
        "\x1b[2A", "\x1b[B", "\x1b[3C", "\x1b[D", "\x1b[5;10H", "\x1b[f",  "\x1b[s",
        "\x1b[u",  "\x1b[K", "\x1b[2J", "\x1b[J", "\x1b[7h",    "\x1b[7l", "\x1b[=7h",
        "\x1b[5z", "\x1bx",  "\x1b",    "\x1b[",  "\x1b[3",     "\x1b[1;", "\t",
        "\b",      "\a",     "\f",      "\v",     "\x1b[3\r1m", "\x1b\n[m"};
    const int kind = Below(20);
    if (kind < 8) return Plain(1 + Below(OneIn(4) ? 200 : 90));
    if (kind < 12) return "\r\n";
    if (kind == 12) return OneIn(2) ? "\r" : "\n";
    if (kind < 16) return kRenditions[Below(static_cast<int>(kRenditions.size()))];
    if (kind < 18 || OneIn(3)) return Plain(1 + Below(8)) + "\r\n";
    return kOthers[Below(static_cast<int>(kOthers.size()))];
  }

  // Characters above ESC mostly, with now and then a byte below it that a
  // window shows rather than acts on, and blanks for word wrap to find.
  std::string Plain(int length) {
    static const std::string kOdd = {'\x01', '\x7f', '\xc4', '\x1c', ' ', ' ', '\x00'};
    std::string text;
    for (int i = 0; i < length; ++i) {
      if (OneIn(10)) {
        text.push_back(kOdd[Below(static_cast<int>(kOdd.size()))]);
      } else {
        text.push_back(static_cast<char>('!' + Below(94)));
      }
    }
    return text;
  }

  std::mt19937 random_;
};

// The main window's shapes: the door's, narrow ones, one row, one column.
Edges MainEdges(TextMaker& maker) {
  switch (maker.Below(5)) {
    case 0:
    case 1:
      return {1, 1, 23, 80};
    case 2: {
      const int top = 1 + maker.Below(10);
      const int left = 1 + maker.Below(40);
      return {top, left, top + maker.Below(12), left + maker.Below(40)};
    }
    case 3: {
      const int row = 1 + maker.Below(23);
      return {row, 1, row, 80};
    }
    default: {
      const int column = 1 + maker.Below(80);
      return {1 + maker.Below(3), column, 10 + maker.Below(10), column};
    }
  }
}

// What a row was last seen to be, to check that an unchanged stamp means
// unchanged cells.
struct SeenRow {
  RowStamp stamp;
  std::array<Cell, kScreenColumns> cells;
};

class HeldTextDifference : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Applies one operation to both screens; the reference is looked at
  // after every byte and every other operation.
  void Apply(int window, const std::string& text) {
    int16_t result = 0;
    held.screen.WinWrite(window, text, result);
    ExpectReferenceResult(window, text, result);
  }
  // WinWriteLine against the text and its line end written byte by byte.
  void ApplyLine(int window, const std::string& text) {
    int16_t result = 0;
    held.screen.WinWriteLine(window, text, result);
    ExpectReferenceResult(window, text + "\r\n", result);
  }
  void ExpectReferenceResult(int window, const std::string& text, int16_t result) {
    int16_t referenceResult = 0;
    for (char byte : text) {
      reference.screen.WinWrite(window, std::string(1, byte), referenceResult);
      reference.screen.Buffer();
    }
    EXPECT_EQ(result, referenceResult);
  }
  template <typename Operation>
  void Both(Operation operation) {
    operation(held.screen);
    operation(reference.screen);
    reference.screen.Buffer();
  }

  void CompareCursors() {
    for (int window : {kMain, kStatus})
      ASSERT_EQ(CursorOf(held.screen, window), CursorOf(reference.screen, window))
          << "window " << window;
  }

  // Asks the stamps first, in a random order, so that a stamp of a row of a
  // window holding text back must write it out before answering.
  void Look(TextMaker& maker) {
    std::array<int, kScreenRows> rows;
    for (int row = 0; row < kScreenRows; ++row) rows[row] = row;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(maker.Below(1 << 20)));
    std::array<RowStamp, kScreenRows> stamps;
    for (int row : rows) stamps[row] = held.screen.StampOf(row);
    const ScreenBuffer& screen = held.screen.Buffer();
    const ScreenBuffer& expected = reference.screen.Buffer();
    for (int row = 0; row < kScreenRows; ++row) {
      ASSERT_EQ(screen.RowText(row), expected.RowText(row)) << "row " << row;
      for (int column = 0; column < kScreenColumns; ++column)
        ASSERT_EQ(screen.At(row, column), expected.At(row, column))
            << "row " << row << " column " << column;
      ASSERT_EQ(stamps[row], screen.StampOf(row));
      if (seen[row].stamp == stamps[row]) {
        ASSERT_TRUE(std::equal(seen[row].cells.begin(), seen[row].cells.end(), &screen.At(row, 0)))
            << "row " << row << " changed under an unchanged stamp";
      }
      seen[row].stamp = stamps[row];
      std::copy(&screen.At(row, 0), &screen.At(row, 0) + kScreenColumns, seen[row].cells.begin());
    }
    ASSERT_EQ(screen.CursorRow(), expected.CursorRow());
    ASSERT_EQ(screen.CursorColumn(), expected.CursorColumn());
    ASSERT_EQ(screen.CursorVisible(), expected.CursorVisible());
    ASSERT_EQ(held.beeps, reference.beeps);
  }

  CountedScreen held;
  CountedScreen reference;
  std::array<SeenRow, kScreenRows> seen{};
};

TEST_P(HeldTextDifference, SameScreenAtEveryLookAsWritingAtOnce) {
  TextMaker maker(GetParam());
  const Edges main = MainEdges(maker);
  const bool ansi = !maker.OneIn(5);
  // Some sequences are looked at often, some seldom, so that whole windows
  // of text scroll away between looks.
  const int looks = 1 + maker.Below(12);
  for (LocalScreen* screen : {&held.screen, &reference.screen}) {
    Define(*screen, kMain, main, ansi);
    Define(*screen, kStatus, kStatusEdges, true);
  }
  constexpr int kOperations = 600;
  for (int i = 0; i < kOperations; ++i) {
    const int choice = maker.Below(90 + looks * looks);
    if (choice < 45) {
      Apply(kMain, maker.Text());
    } else if (choice < 70) {
      ApplyLine(kMain, maker.LineText());
    } else if (choice < 73) {
      Apply(kStatus, maker.Text());
    } else if (choice < 75) {
      ApplyLine(kStatus, maker.LineText());
    } else if (choice < 85) {
      Apply(kStatus, maker.Text());
    } else if (choice < 85) {
      const int window = maker.OneIn(5) ? kStatus : kMain;
      // Often one of a few, so that an attribute is set again as it stands.
      const int attribute = maker.OneIn(2) ? 0x07 + 3 * maker.Below(3) : maker.Below(256);
      Both([&](LocalScreen& s) {
        int16_t result = 0;
        s.WinSetAttr(window, attribute, result);
      });
    } else if (choice < 88) {
      const int row = maker.Below(30) - 2;
      const int column = maker.Below(90) - 2;
      Both([&](LocalScreen& s) {
        int16_t result = 0;
        s.WinSetCursor(kMain, row, column, result);
      });
    } else if (choice < 89) {
      Both([](LocalScreen& s) {
        int16_t result = 0;
        s.WinClear(kMain, result);
      });
    } else if (choice < 90) {
      const bool visible = maker.OneIn(2);
      Both([&](LocalScreen& s) { s.Buffer().SetCursorVisible(visible); });
    } else {
      ASSERT_NO_FATAL_FAILURE(Look(maker));
    }
    ASSERT_NO_FATAL_FAILURE(CompareCursors());
  }
  ASSERT_NO_FATAL_FAILURE(Look(maker));
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeldTextDifference, ::testing::Range<uint32_t>(1, 301));

// A list's line: a colour sequence, a number and a tail of changing length.
std::string ListLine(int n) {
  return "\x1b[1;3" + std::to_string(n % 8) + "mEntry " + std::to_string(n) +
         std::string(n % 60, '.') + "\r\n";
}

// Writes the same pieces to a screen looked at only at the end and to one
// looked at after each, and compares the screens.
void ExpectSameAfterOneLook(const std::function<std::string(int)>& piece, int pieces, int row,
                            const std::string& shown) {
  CountedScreen held;
  CountedScreen reference;
  for (LocalScreen* screen : {&held.screen, &reference.screen}) {
    Define(*screen, kMain, {1, 1, 23, 80}, true);
    Define(*screen, kStatus, kStatusEdges, true);
    int16_t result = 0;
    screen->WinSetCursor(kMain, 23, 1, result);
  }
  int16_t result = 0;
  for (int n = 0; n < pieces; ++n) {
    const std::string text = piece(n);
    held.screen.WinSetAttr(kMain, n % 256, result);
    held.screen.WinWrite(kMain, text, result);
    reference.screen.WinSetAttr(kMain, n % 256, result);
    reference.screen.WinWrite(kMain, text, result);
    reference.screen.Buffer();
  }
  EXPECT_TRUE(held.screen.Buffer() == reference.screen.Buffer()) << pieces << " pieces";
  EXPECT_EQ(CursorOf(held.screen, kMain), CursorOf(reference.screen, kMain));
  EXPECT_EQ(held.screen.Buffer().RowText(row, 0, static_cast<int>(shown.size())), shown);
}

// Long texts between two looks: a list, of which most never reaches the
// buffer and the window shows the last lines as if all had been written;
// and a text that never scrolls, which fills what can be held back.
TEST(HeldTextTest, LongTextsBetweenTwoLooksLeaveTheScreenOfWritingAtOnce) {
  ExpectSameAfterOneLook(ListLine, 5000, 21, "Entry 4999");
  const auto sameRow = [](int n) {
    // The first write is the longest: the end of the row stays its.
    if (n == 0) return std::string(kScreenColumns - 1, '#') + "\r";
    return "\x1b[3" + std::to_string(n % 8) + "mRow " + std::to_string(n) +
           std::string(n * 37 % 30, '-') + "\r";
  };
  ExpectSameAfterOneLook(sameRow, 5000, 22, "Row 4999");
}

// The held text is moved up when it fills, some 330 lines into this list;
// a look at every count of lines around there finds the last lines right.
TEST(HeldTextTest, ALookJustAfterTheHeldTextMovedUpShowsTheLastLines) {
  for (int lines = 300; lines <= 400; ++lines)
    ExpectSameAfterOneLook(ListLine, lines, 21, "Entry " + std::to_string(lines - 1));
}

// The first line written stays in the window's top row after one scroll
// fewer than the window has rows, and has left it after as many; the line
// may end with a line end or by filling the row.
TEST(HeldTextTest, ALineScrolledToTheTopRowIsStillWrittenAndOneMoreScrollTakesIt) {
  struct Case {
    const char* name;
    Edges edges;
    std::string lineEnd;
  };
  const Case cases[] = {
      {"door's window, line ends", {1, 1, 23, 80}, "\r\n"},
      {"door's window, full rows", {1, 1, 23, 80}, std::string(75, '-')},
      {"narrow window, line ends", {5, 11, 9, 30}, "\r\n"},
      {"narrow window, full rows", {5, 11, 9, 30}, std::string(15, '-')},
      {"one row, line ends", {3, 1, 3, 80}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = c.edges.bottom - c.edges.top + 1;
    for (int scrolls : {height - 1, height}) {
      CountedScreen held;
      Define(held.screen, kMain, c.edges, true);
      int16_t result = 0;
      held.screen.WinSetCursor(kMain, c.edges.bottom, c.edges.left, result);
      held.screen.WinWrite(kMain, "\x1b[1;32mFirst", result);
      for (int i = 0; i < scrolls; ++i)
        held.screen.WinWrite(kMain, (i == 0 ? "" : "next ") + c.lineEnd, result);
      const std::string top = held.screen.Buffer().RowText(c.edges.top - 1, c.edges.left - 1, 5);
      const uint8_t attribute =
          held.screen.Buffer().At(c.edges.top - 1, c.edges.left - 1).attribute;
      if (scrolls < height) {
        EXPECT_EQ(top, "First") << scrolls << " scrolls";
        EXPECT_EQ(attribute, 0x0A);
      } else {
        EXPECT_NE(top, "First") << scrolls << " scrolls";
      }
    }
  }
}

// The status line asks for its rows' stamps at every print: they follow the
// status window's writes and not the main window's, which stays held back.
TEST(HeldTextTest, RowStampsFollowTheWindowOverTheRow) {
  CountedScreen held;
  Define(held.screen, kMain, {1, 1, 23, 80}, true);
  Define(held.screen, kStatus, kStatusEdges, true);
  int16_t result = 0;
  const RowStamp status = held.screen.StampOf(23);
  const RowStamp main = held.screen.StampOf(5);
  held.screen.WinWrite(kMain, "\r\n\r\n\r\n\r\n\r\nsixth row", result);
  EXPECT_EQ(held.screen.StampOf(23), status);
  EXPECT_NE(held.screen.StampOf(5), main);
  held.screen.WinWrite(kStatus, "status", result);
  EXPECT_NE(held.screen.StampOf(23), status);
  EXPECT_EQ(held.screen.Buffer().RowText(23, 0, 6), "status");
  EXPECT_EQ(held.screen.Buffer().RowText(5, 0, 9), "sixth row");
}

}  // namespace
}  // namespace harrow
