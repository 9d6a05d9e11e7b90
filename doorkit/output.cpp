#include "doorkit/output.h"

#include <stdexcept>

namespace harrow {

void DoorPrint(Door& door, std::string_view text, int beep, int lineEnds, int colour) { throw std::logic_error("unbuilt: DoorPrint"); }
void PrintCoded(Door& door, std::string_view text) { throw std::logic_error("unbuilt: PrintCoded"); }
std::string VisibleText(Door& door, std::string_view text) { throw std::logic_error("unbuilt: VisibleText"); }
void CenterNext(Door& door, std::string_view text) { throw std::logic_error("unbuilt: CenterNext"); }
int IndentPad(Door& door) { throw std::logic_error("unbuilt: IndentPad"); }
void ColourCode(Door& door, std::string& out, int foreground, int background) { throw std::logic_error("unbuilt: ColourCode"); }
std::string AnsiColour(int foreground, int background) { throw std::logic_error("unbuilt: AnsiColour"); }
int AnsiColourNumber(int colour) { throw std::logic_error("unbuilt: AnsiColourNumber"); }
void NewLines(Door& door, int count) { throw std::logic_error("unbuilt: NewLines"); }
void ClearScreen(Door& door) { throw std::logic_error("unbuilt: ClearScreen"); }
void MoveCursor(Door& door, int& row, int& column) { throw std::logic_error("unbuilt: MoveCursor"); }
void RemoteSend(Door& door, std::string_view text) { throw std::logic_error("unbuilt: RemoteSend"); }
int CarrierPresent(Door& door) { throw std::logic_error("unbuilt: CarrierPresent"); }
void RingBell(Door& door) { throw std::logic_error("unbuilt: RingBell"); }
void LostCarrier(Door& door) { throw std::logic_error("unbuilt: LostCarrier"); }
void LocalPrint(Door& door, std::string_view text, int lineEnd) { throw std::logic_error("unbuilt: LocalPrint"); }
void LocalColour(Door& door, int foreground, int background) { throw std::logic_error("unbuilt: LocalColour"); }
void LocalLocate(Door& door, int row, int column) { throw std::logic_error("unbuilt: LocalLocate"); }
void LocalTab(Door& door, int column) { throw std::logic_error("unbuilt: LocalTab"); }
void RefreshLocal(Door& door) { throw std::logic_error("unbuilt: RefreshLocal"); }

}  // namespace harrow
