// The five drop-file layouts: readers that fill the caller record and
// write-backs that hand the board its changed values.
#pragma once

#include <string>

namespace harrow {

struct Door;

void ReadPcb14(Door& door, const std::string& irqText, const std::string& addrText);
void ReadPcb12(Door& door, const std::string& irqText, const std::string& addrText);
void ReadDoorSys(Door& door, const std::string& irqText, const std::string& addrText);
void ReadCallInfo(Door& door, const std::string& irqText, const std::string& addrText);
void ReadDorInfo(Door& door, const std::string& irqText, const std::string& addrText);
// The steps every reader ends with: name split, local rule, port open,
// caller's clock, sysop test.
void FinishReader(Door& door, const std::string& irqText, const std::string& addrText);

void WritePcb14(Door& door);
void WritePcb12(Door& door);
void WriteDoorSys(Door& door);
void WriteCallInfo(Door& door);
void WriteDorInfo(Door& door);

}  // namespace harrow
