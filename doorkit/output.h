// Printing to the caller and the local screen at once: colour codes, macros,
// centring, line counting, the bell, clearing and the lost-carrier check.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

constexpr int kKeepColour = -5;

void DoorPrint(Door& door, std::string_view text, int beep, int lineEnds, int colour);
void PrintCoded(Door& door, std::string_view text);
std::string VisibleText(Door& door, std::string_view text);
void CenterNext(Door& door, std::string_view text);
int IndentPad(Door& door);
void ColourCode(Door& door, std::string& out, int foreground, int background);
std::string AnsiColour(int foreground, int background);
int AnsiColourNumber(int colour);
void NewLines(Door& door, int count);
void ClearScreen(Door& door);
void MoveCursor(Door& door, int& row, int& column);

// The one place where bytes for the caller go: waits for room in the
// transmit queue, tests the carrier; nothing in local mode.
void RemoteSend(Door& door, std::string_view text);
int CarrierPresent(Door& door);
void RingBell(Door& door);
// Carrier lost: the local message, BaudRate 1, DoorClose. Never returns.
[[noreturn]] void LostCarrier(Door& door);

void LocalPrint(Door& door, std::string_view text, int lineEnd);
void LocalColour(Door& door, int foreground, int background);
void LocalLocate(Door& door, int row, int column);
void LocalTab(Door& door, int column);
// Shows the local screen on the sysop's terminal; called before every wait.
void RefreshLocal(Door& door);

// True in local mode (BaudRate 1): nothing goes to a port.
bool LocalMode(const Door& door);
// The caller's port number as the serial driver takes it.
int CallerPort(const Door& door);
// The current column (1 = leftmost) of the local cursor in window LocalWindow.
int LocalColumn(Door& door);
// The colour (foreground, BackColour) on both screens, as the input routine
// and the chat set it before the typed characters.
void SetBothColours(Door& door, int foreground);

}  // namespace harrow
