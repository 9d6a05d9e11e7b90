// What the door's command line asks for, as ParseCommandLine
// (command_line.h) takes it apart: a plain record, so that the kit's shared
// state and the choice of the caller's line can hold it without the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harrow {

// The LOCAL switch, and the DropType of a call it makes local: the call is
// logged on at the keyboard, with no drop file and no line.
inline constexpr std::string_view kLocalCallType = "LOCAL";

// The configuration file name from the front, then the switches cut out in
// their fixed order (DEVICE=, DROPFILE=, CONNECT=, SOCKET=, IRQ=, ADDR=&H,
// PS2, LOCKED:, the drop-file types' switches in the table's order,
// NETWORK, STDIO, PLAIN, UTF8). Every text is upper-cased but the two paths
// and the CONNECT= address, which keep the case they were typed in.
struct CommandLineOptions {
  std::string configName;
  std::string devicePath;
  std::string dropFilePath;         // in place of the configuration's first line
  std::string connectTo;            // CONNECT=host:port, the board to connect to
  std::optional<int> socketHandle;  // a text that is no number gives -1
  std::string irqText;
  std::string addrText;
  bool ps2Table = false;
  int16_t lockedSpeed = 0;
  std::string dropType;  // the last type switch found; empty when none
  bool network = false;
  bool standardIo = false;
  bool plainSocket = false;  // PLAIN: the handed socket carries no telnet
  bool utf8 = false;
  std::string rest;       // what is left after the cuts, trimmed
  std::string restTyped;  // the same as it was typed, for naming it to the sysop
};

}  // namespace harrow
