// DOOR.SYS: 31 lines, one value a line; a board may write more lines, which
// the door carries back unchanged.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

struct CallerInfo;

constexpr int kDoorSysLines = 31;

// Fills the caller record from the file's text; throws DropFileFault.
void DecodeDoorSys(std::string_view content, CallerInfo& caller, LayoutRules& rules);

// The file written back: the 31 lines from the file's own lines 1, 2 and 5,
// the caller record and the minutes left, then the board's lines after the
// 31st. DataBits is taken again from the file's line 3.
std::string BuildDoorSys(std::string_view content, CallerInfo& caller, float minutesLeft);

}  // namespace harrow
