// CALLINFO.BBS: 29 lines, one value a line; the board's lines after the
// 29th are carried back unchanged.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

struct CallerInfo;

constexpr int kCallInfoLines = 29;

// Fills the caller record from the file's text; throws DropFileFault.
void DecodeCallInfo(std::string_view content, CallerInfo& caller, LayoutRules& rules);

// The file written back: 29 lines from the caller record, the minutes left
// and the file's own speed code and lines 11 and 29, then every line of the
// file after the 29th.
std::string BuildCallInfo(std::string_view content, const CallerInfo& caller, float minutesLeft);

}  // namespace harrow
