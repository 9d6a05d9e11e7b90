// Start-up: the command line, the door configuration file, the kit's
// settings and the hand-over to a drop-file reader or the local log-on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harrow {

struct Door;

// arguments: the text after the program name, as typed.
void DoorInit(Door& door, std::string_view arguments);
// -1 when a file of that name exists (letter case ignored), else 0.
int FileExists(std::string_view name);

// What the command line asks for, taken apart without touching anything:
// the configuration file name from the front, then the switches cut out in
// their fixed order (DEVICE=, IRQ=, ADDR=&H, PS2, LOCKED:, the drop-file
// types' switches in the table's order, NETWORK). Every text is upper-cased but
// the device path, which keeps the case it was typed in.
struct CommandLineOptions {
  std::string configName;
  std::string devicePath;
  std::string irqText;
  std::string addrText;
  bool ps2Table = false;
  int16_t lockedSpeed = 0;
  std::string dropType;  // the last type switch found; empty when none
  bool network = false;
  std::string rest;  // what is left after the cuts, trimmed
};
CommandLineOptions ParseCommandLine(std::string_view arguments);

// The LOCKED: speed as the port open takes it: a speed that fits 16 bits as
// it stands, a higher one as minus its hundreds (38400 -> -384, 57600 ->
// -576, 115200 -> -1152), the driver's codes for the fast speeds.
int16_t LockedSpeedCode(double speed);

}  // namespace harrow
