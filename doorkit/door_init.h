// Start-up: the command line, the door configuration file, the kit's
// settings and the hand-over to a drop-file reader or the local log-on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// What the command line asks for, taken apart without touching anything:
// the configuration file name from the front, then the switches cut out in
// their fixed order (DEVICE=, DROPFILE=, SOCKET=, IRQ=, ADDR=&H, PS2,
// LOCKED:, the drop-file types' switches in the table's order, NETWORK,
// STDIO, UTF8). Every text is upper-cased but the two paths, which keep the
// case they were typed in.
struct CommandLineOptions {
  std::string configName;
  std::string devicePath;
  std::string dropFilePath;         // in place of the configuration's first line
  std::optional<int> socketHandle;  // a text that is no number gives -1
  std::string irqText;
  std::string addrText;
  bool ps2Table = false;
  int16_t lockedSpeed = 0;
  std::string dropType;  // the last type switch found; empty when none
  bool network = false;
  bool standardIo = false;
  bool utf8 = false;
  std::string rest;  // what is left after the cuts, trimmed
};
CommandLineOptions ParseCommandLine(std::string_view arguments);

// True when the command line puts the caller on the door's standard input
// and output (STDIO, or DEVICE= naming the door's own terminal), so that
// the local screen must not be drawn there. Decided before the console is
// opened, from the same parsing DoorInit does.
bool CallerOnStandardIo(std::string_view arguments);

// The LOCKED: speed as the port open takes it: a speed that fits 16 bits as
// it stands, a higher one as minus its hundreds (38400 -> -384, 57600 ->
// -576, 115200 -> -1152), the driver's codes for the fast speeds.
int16_t LockedSpeedCode(double speed);

}  // namespace harrow
