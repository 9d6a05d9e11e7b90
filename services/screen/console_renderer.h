// The sysop's terminal through ncursesw: the screen buffer shown with PC
// glyphs and colours, keys decoded into PC keys, the terminal bell. Kept in
// its own file because it is the only code that talks to the terminal
// library.
#pragma once

#include <memory>
#include <string>

#include "services/console.h"

namespace harrow {

// How the 80 x 25 screen sits on a terminal of the given size. The screen
// rows before firstRow are not shown: on a terminal of fewer than 25 rows
// the main window's top rows give way, so that both status rows stay in
// view. A terminal smaller than 80 x 24 shows the note in its top row.
struct TerminalFit {
  int firstRow = 0;  // the first screen row shown
  int topRow = 0;    // the terminal row it is shown on
  std::string note;  // empty when the terminal is large enough
};
TerminalFit FitToTerminal(int rows, int columns);

// The terminal console on standard input and output, which must be a
// terminal; nullptr when the terminal library does not know the terminal
// type or a terminal console is open already. The terminal is put back as
// it was found when the console ends, at exit and on a fatal signal.
std::unique_ptr<Console> OpenTerminalConsole();

}  // namespace harrow
