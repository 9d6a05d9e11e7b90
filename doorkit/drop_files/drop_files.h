// What every drop-file layout is made of: a pure decoder that fills the
// caller record from the file's bytes, and (for a layout the board takes
// back) a pure builder that gives the file written back. The layouts keep
// the two side by side (drop_pcboard, drop_doorsys, drop_callinfo,
// drop_dorinfo, drop_door32); drop_table lists them, and drop_common reads
// and writes back every one of them the same way.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct CallerInfo;

// What a layout decided beyond the fields it filled: applied by the log-on
// (FinishLogon) and the choice of the caller's line.
struct LayoutRules {
  bool localCall = false;   // the layout's local rule found a local call
  bool splitName = true;    // UserName is split into FirstName and LastName
  bool singleNode = false;  // the layout has no node: PageBell, CallerAlarm 0, NodeNumber 1
};

// Fills the caller record from the whole file's bytes; throws DropFileFault
// (drop_common.h) for a file that does not hold what the layout needs.
using DropDecoder = void (*)(std::string_view content, CallerInfo& caller, LayoutRules& rules);
// The file written back, from the file as it is at the close, the caller
// record and the caller's minutes left; throws DropFileFault when the file
// no longer holds what it needs. It may take values again from the file
// into the record, as the layouts say.
using DropBuilder = std::string (*)(std::string_view content, CallerInfo& caller,
                                    float minutesLeft);

}  // namespace harrow
