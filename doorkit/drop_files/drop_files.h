// The five drop-file layouts: readers that fill the caller record and
// write-backs that hand the board its changed values. Each layout keeps its
// reader and write-back side by side (drop_pcboard, drop_doorsys,
// drop_callinfo, drop_dorinfo); this header is what start-up and closing call.
#pragma once

#include <string>

namespace harrow {

struct Door;

// What a layout decided beyond the fields it filled, applied by FinishReader.
struct LayoutRules {
  bool localCall = false;   // the layout's local rule found a local call
  bool splitName = true;    // UserName is split into FirstName and LastName
  bool singleNode = false;  // the layout has no node: PageBell, CallerAlarm 0, NodeNumber 1
};

// Each reader fills the caller record from the drop file named by
// DropFilePath and finishes the log-on, or ends the program with a message
// on the local screen (file missing, too short, a number line holding text).
void ReadPcb14(Door& door, const std::string& irqText, const std::string& addrText);
void ReadPcb12(Door& door, const std::string& irqText, const std::string& addrText);
void ReadDoorSys(Door& door, const std::string& irqText, const std::string& addrText);
void ReadCallInfo(Door& door, const std::string& irqText, const std::string& addrText);
void ReadDorInfo(Door& door, const std::string& irqText, const std::string& addrText);
// The steps every reader ends with: name split, local rule, port open,
// caller's clock, the layout's fixed values, sysop test.
void FinishReader(Door& door, const std::string& irqText, const std::string& addrText,
                  const LayoutRules& rules = {});

// Each write-back replaces the drop file as a whole (a new file renamed over
// it), so a failure part-way leaves the board its old file. A drop file that
// is gone, damaged or cannot be written gives a local message and nothing
// else: closing goes on.
void WritePcb14(Door& door);
void WritePcb12(Door& door);
void WriteDoorSys(Door& door);
void WriteCallInfo(Door& door);
void WriteDorInfo(Door& door);

}  // namespace harrow
