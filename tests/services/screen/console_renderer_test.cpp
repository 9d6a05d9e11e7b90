#include "services/screen/console_renderer.h"

#include <gtest/gtest.h>

namespace harrow {
namespace {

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
