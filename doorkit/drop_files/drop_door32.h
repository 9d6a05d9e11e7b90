// DOOR32.SYS: 11 lines, one value a line, written by boards that hand the
// door an open line (a telnet socket or a serial handle). The board keeps
// its own copy: the door never writes it back.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

struct CallerInfo;

constexpr int kDoor32Lines = 11;

// Fills the caller record from the file's text; throws DropFileFault for a
// short file, text on a number line or a comm type other than 0, 1 and 2.
void DecodeDoor32(std::string_view content, CallerInfo& caller, LayoutRules& rules);

}  // namespace harrow
