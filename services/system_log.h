// The system log, where a board's sysop looks for what a door with no
// screen of its own has to say (journalctl -t harrowfile).
#pragma once

#include <string_view>

namespace harrow {

// One line under the ident "harrowfile", priority err.
void LogToSystem(std::string_view message);

}  // namespace harrow
