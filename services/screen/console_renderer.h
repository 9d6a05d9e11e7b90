// The sysop's terminal: the screen buffer shown with PC glyphs and colours,
// keys decoded into PC keys, the terminal bell. The terminal library
// (ncursesw) describes the terminal and decodes its keys; the screen is
// drawn by the painter and sent without ever waiting, so that a terminal
// that stops reading never holds the door. Kept in its own file because it
// is the only code that talks to the terminal library.
#pragma once

#include <memory>

#include "services/console.h"

namespace harrow {

// The terminal console on standard input and output, which must be a
// terminal; nullptr when the terminal library does not know the terminal
// type or a terminal console is open already. The terminal is put back as
// it was found when the console ends, at exit and on a fatal signal.
std::unique_ptr<Console> OpenTerminalConsole();

}  // namespace harrow
