// Start-up: the command line, the door configuration file, the kit's
// settings and the hand-over to a drop-file reader or the local log-on.
#pragma once

#include <string_view>

#include "doorkit/command_line.h"

namespace harrow {

struct CallerInfo;
struct Door;
class TextFileReader;

// arguments: the text after the program name, as typed. Connects the kit
// first.
void DoorInit(Door& door, std::string_view arguments);
// Lines 1 to 4 of the configuration belong to the kit: the drop file's
// path, the board's name and the sysop's first and last name, read into the
// caller record. Returns how many were there (kKitConfigLines when all).
constexpr int kKitConfigLines = 4;
int ReadKitConfigLines(TextFileReader& reader, CallerInfo& caller);

// Fills the door's hooks with the kit's own upper layers: the close on a
// lost carrier, the time warnings, the page pauses and the macros. A test
// that sets a door up without DoorInit calls it itself.
void ConnectKit(Door& door);

// True when the command line puts the caller on the door's standard input
// and output (STDIO, or DEVICE= naming the door's own terminal), so that
// the local screen must not be drawn there. Decided before the console is
// opened, from the same parsing DoorInit does.
bool CallerOnStandardIo(const CommandLineOptions& options);

}  // namespace harrow
