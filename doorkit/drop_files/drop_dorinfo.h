// DORINFO files (DORINFO1.DEF and the like): 12 lines, one value a line; a
// board may write more lines, which the door carries back unchanged.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

struct CallerInfo;

constexpr int kDorInfoLines = 12;

// Fills the caller record from the file's text; throws DropFileFault.
void DecodeDorInfo(std::string_view content, CallerInfo& caller, LayoutRules& rules);

// The file written back: the file's own lines 1 to 6 and 8, the caller
// record and the minutes left, then the board's lines after the 12th.
// FirstName and GraphicsMode are taken again from the file's lines 7 and 10.
std::string BuildDorInfo(std::string_view content, CallerInfo& caller, float minutesLeft);

}  // namespace harrow
