// Printing to the caller and the local screen at once, on top of local
// printing and the caller's line: colour codes, macros, centring, line
// counting with its page pauses, the time check of every print, the bell
// and clearing.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

constexpr int kKeepColour = -5;

void DoorPrint(Door& door, std::string_view text, int beep, int lineEnds, int colour);
// A text shown as it stands (colour codes and macros in it are printed, not
// acted on) in the colour, with one line end: the same print, byte for byte
// on both screens, as DoorPrint of an empty text in the colour followed by
// the text, on the local screen only while LocalEchoOff is off, and
// NewLines(door, 1), made without the general print's layers where the
// print needs none of them.
void PrintPlainLine(Door& door, std::string_view text, int colour);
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

void RingBell(Door& door);

// The colour (foreground, BackColour) on both screens, as the input routine
// and the chat set it before the typed characters.
void SetBothColours(Door& door, int foreground);

}  // namespace harrow
