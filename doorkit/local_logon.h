// The log-on at the keyboard in local mode.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

// The password a local call carries where a board would give the caller's
// own. It is never shown, and a local call writes no drop file, so it never
// leaves the program.
inline constexpr std::string_view kLocalCallPassword = "LOCALMODE";

void LocalLogon(Door& door);

// A plain line input on the local screen: typed characters are echoed,
// Backspace takes the last one back, Enter ends the line. When the keyboard
// is gone (no terminal, or the terminal hung up) the line ends with what was
// typed so far instead of waiting for ever.
std::string ReadLocalLine(Door& door);

}  // namespace harrow
