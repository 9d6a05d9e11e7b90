// Start-up: the command line, the door configuration file, the kit's
// settings and the hand-over to a drop-file reader or the local log-on.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

// arguments: the text after the program name, as typed.
void DoorInit(Door& door, std::string_view arguments);
// -1 when a file of that name exists (letter case ignored), else 0.
int FileExists(std::string_view name);

}  // namespace harrow
