#include "services/screen/terminal_painter.h"

#include <gtest/gtest.h>

#include <string>

namespace harrow {
namespace {

// Controls that spell out what they do: "<row,column>" for a move, "{a}"
// for attribute a's look, "{p}" plain, "{r}" reverse, "{c}" clear, "{+}"
// and "{-}" the cursor shown and hidden.
TerminalControls SpelledControls() {
  TerminalControls controls;
  for (int attribute = 0; attribute < kAttributeCount; ++attribute)
    controls.looks[attribute] = "{" + std::to_string(attribute) + "}";
  controls.moveTo = [](std::string& out, int row, int column) {
    out += "<" + std::to_string(row) + "," + std::to_string(column) + ">";
  };
  controls.plain = "{p}";
  controls.reverse = "{r}";
  controls.clear = "{c}";
  controls.showCursor = "{+}";
  controls.hideCursor = "{-}";
  return controls;
}

// The bytes of the paint after the first, which draws the whole screen.
std::string SecondPaint(TerminalPainter& painter, ScreenBuffer& screen,
                        void (*change)(ScreenBuffer&)) {
  std::string out;
  painter.Paint(screen, out);
  out.clear();
  change(screen);
  painter.Paint(screen, out);
  return out;
}

// After the whole screen, a paint sends only the changed stretch of each
// changed row, a look only where it changes, the cursor at the end.
TEST(TerminalPainterTest, SendsOnlyWhatChanged) {
  struct Case {
    const char* what;
    void (*change)(ScreenBuffer&);
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", [](ScreenBuffer&) {}, ""},
      {"one cell in the plain look",
       [](ScreenBuffer& s) {
         s.Put(3, 10, Cell{'A', 0x07});
       },
       "<3,10>A<0,0>"},
      {"a stretch in two looks",
       [](ScreenBuffer& s) {
         s.PutText(5, 2, "ab", 0x1E);
         s.Put(5, 6, Cell{0xC4, 0x1E});
         s.Put(5, 7, Cell{'c', 0x07});
       },
       "<5,2>{30}ab{7}  {30}\xE2\x94\x80{7}c<0,0>"},
      {"two rows and the cursor moved, hidden",
       [](ScreenBuffer& s) {
         s.Put(0, 0, Cell{'x', 0x07});
         s.Put(24, 79, Cell{'y', 0x07});
         s.MoveCursor(24, 5);
         s.SetCursorVisible(false);
       },
       "<0,0>x<24,79>y<24,5>{-}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalPainter painter(SpelledControls());
    ScreenBuffer screen;
    EXPECT_EQ(SecondPaint(painter, screen, c.change), c.bytes);
  }
}

// The first paint, and a repaint after the terminal was used by another,
// clear the terminal and draw every row whole from its first column.
TEST(TerminalPainterTest, DrawsTheWholeScreenFirstAndOnRepaint) {
  TerminalPainter painter(SpelledControls());
  ScreenBuffer screen;
  screen.PutText(1, 0, "hi", 0x0E);
  std::string first;
  painter.Paint(screen, first);
  const std::string blankRow(kScreenColumns, ' ');
  std::string expected = "{p}{c}<0,0>{7}" + blankRow + "<1,0>{14}hi{7}" + blankRow.substr(2);
  for (int row = 2; row < kScreenRows; ++row)
    expected += "<" + std::to_string(row) + ",0>" + blankRow;
  expected += "<0,0>{+}";
  EXPECT_EQ(first, expected);

  std::string again;
  painter.Repaint(again);
  EXPECT_EQ(again, expected);
  EXPECT_EQ(painter.Shown(), screen);
}

// On a small terminal the rows that gave way are not drawn, the note
// stands in reverse in the top row, a row is cut at the terminal's edge and
// a terminal whose last cell would scroll it keeps that cell; where moves
// do not keep the look, the look is put off before each move.
TEST(TerminalPainterTest, FitsTheTerminalItIsDrawnOn) {
  TerminalControls controls = SpelledControls();
  controls.lastCellScrolls = true;
  controls.movesKeepLook = false;
  TerminalPainter painter(controls);
  painter.Fit(10, 40);
  ScreenBuffer screen;
  screen.PutText(24, 0, std::string(kScreenColumns, 'z'), 0x70);
  screen.MoveCursor(3, 50);
  std::string out;
  painter.Paint(screen, out);
  const std::string note = FitToTerminal(10, 40).note.substr(0, 40);
  EXPECT_EQ(out.substr(0, out.find("<1,0>")), "{p}{c}<0,0>{r}" + note + "{p}");
  EXPECT_EQ(out.find("<0,0>", out.find("<0,0>") + 1), std::string::npos)
      << "no screen row on the note's row";
  EXPECT_NE(out.find("{p}<8,0>"), std::string::npos) << "the look put off before a move";
  EXPECT_NE(out.find("<9,0>{112}" + std::string(39, 'z') + "{p}<1,39>{+}"), std::string::npos)
      << "the last row cut at the edge, its last cell left, the cursor in the top row shown";
}

// On a terminal of up to 25 rows the status rows (screen rows 23 and 24)
// stay at its bottom;
// the main window's top rows give way, and a note takes the top row of a
// terminal smaller than 80 x 24.
TEST(FitToTerminalTest, TheStatusRowsStayInViewOnSmallerTerminals) {
  struct Case {
    int rows, columns;
    int firstRow, topRow;
    bool note;
  };
  const Case cases[] = {
      {25, 80, 0, 0, false}, {50, 132, 0, 0, false}, {24, 80, 1, 0, false},
      {24, 79, 2, 1, true},  {20, 100, 6, 1, true},  {1, 80, 25, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const TerminalFit fit = FitToTerminal(c.rows, c.columns);
    EXPECT_EQ(fit.firstRow, c.firstRow);
    EXPECT_EQ(fit.topRow, c.topRow);
    EXPECT_EQ(fit.note.empty(), !c.note);
    if (c.rows > 2 && c.rows <= 25) {
      EXPECT_EQ(24 - fit.firstRow + fit.topRow, c.rows - 1) << "the last status row at the bottom";
    }
  }
  EXPECT_EQ(FitToTerminal(20, 100).note,
            "This terminal (100 x 20) is smaller than 80 x 24: part of the door's screen is not "
            "shown.");
}

}  // namespace
}  // namespace harrow
