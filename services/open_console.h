// Which console a door gets: the terminal console or one that shows nothing.
#pragma once

#include <memory>

#include "services/console.h"

namespace harrow {

// Opens the terminal console when standard input and output are a terminal
// that is not the caller's line, else a console that shows nothing and
// never has a key. With the caller on standard input and output the local
// screen is kept but never drawn: the caller would see it in the stream.
std::unique_ptr<Console> OpenConsole(bool callerOnStandardIo = false);

}  // namespace harrow
