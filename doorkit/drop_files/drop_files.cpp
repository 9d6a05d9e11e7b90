/*
 * Gives the reader and write-back entry points bodies that do no drop-file work: each throws
 * std::logic_error at once, with a text ending in the function's own name.
 */
#include "doorkit/drop_files/drop_files.h"

#include <stdexcept>

namespace harrow {

// The throw comes before any use of the arguments, so the Door and its caller record are as they
// were when the exception reaches the caller.
void ReadPcb14(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: ReadPcb14"); }
void ReadPcb12(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: ReadPcb12"); }
void ReadDoorSys(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: ReadDoorSys"); }
void ReadCallInfo(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: ReadCallInfo"); }
void ReadDorInfo(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: ReadDorInfo"); }
void FinishReader(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: FinishReader"); }
// The write-backs throw in the same way, before the drop file is opened.
void WritePcb14(Door& door) { throw std::logic_error("unbuilt: WritePcb14"); }
void WritePcb12(Door& door) { throw std::logic_error("unbuilt: WritePcb12"); }
void WriteDoorSys(Door& door) { throw std::logic_error("unbuilt: WriteDoorSys"); }
void WriteCallInfo(Door& door) { throw std::logic_error("unbuilt: WriteCallInfo"); }
void WriteDorInfo(Door& door) { throw std::logic_error("unbuilt: WriteDorInfo"); }

}  // namespace harrow
