// Start-up: the command line's options, the door configuration file, the
// kit's settings, and the start from the drop file or the local log-on.
#pragma once

#include <string_view>

#include "doorkit/command_line.h"

namespace harrow {

struct CallerInfo;
struct Door;
class TextFileReader;

// The call's start, in order: the kit connected and the local windows
// defined, the command line's warnings, the configuration file, the
// drop-file type, the kit's settings, then the local log-on or the start
// from the drop file. Either returns with the call set up or ends the
// program (exit status 0) after a message on the local screen.
void DoorInit(Door& door, const CommandLineOptions& options);
// The same from the text after the program name, for tests.
void DoorInit(Door& door, std::string_view arguments);
// The start from a drop file once the configuration and the type are known:
// the file of the caller's DropType read and decoded, the log-on finished,
// the caller's line chosen and opened, the call's clock started.
void StartFromDropFile(Door& door, const CommandLineOptions& options);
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
