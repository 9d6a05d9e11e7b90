// Where the caller is: one value chosen once, by one function, from the
// command line and the drop file. The command line wins: STDIO, SOCKET= and
// CONNECT= decide the line whatever the drop file says of it (even a local
// call), DEVICE= whatever a DOOR32.SYS says of its comm type and handle; a
// drop file's local call stays local under DEVICE=, which names a device
// rather than a line handed over. The drop file still gives the caller's
// data. Only the LOCAL switch beats them all.
#pragma once

#include <optional>
#include <string>

#include "doorkit/command_line_options.h"

namespace harrow {

struct CallerInfo;

enum class LineSource {
  kLocal,           // no line: the LOCAL switch, or a drop file's local call
  kPortDevice,      // the drop file's port, COM1 as /dev/ttyS0 and so on
  kDevicePath,      // DEVICE=path
  kStandardIo,      // STDIO, or DEVICE= naming the door's own terminal
  kTelnetSocket,    // SOCKET=n, or a DOOR32.SYS of comm type 2
  kPlainSocket,     // the same with PLAIN: the board decoded the telnet itself
  kConnect,         // CONNECT=host:port: the door connects to the board
  kHandedTerminal,  // a DOOR32.SYS of comm type 1 whose handle is an open terminal
};

struct CallersLine {
  LineSource source = LineSource::kLocal;
  std::string devicePath;  // kDevicePath
  int descriptor = -1;     // the sockets and the handed terminal
  std::string connectTo;   // kConnect: host:port as typed
  bool utf8 = false;       // the caller's terminal speaks UTF-8
  bool operator==(const CallersLine&) const = default;
};

// What the drop file says of the line, and the two facts about it that only
// the system can tell, looked up before the choice so that it stays pure.
struct DropFileLine {
  bool localCall = false;  // the layout's local rule found a local call
  int commType = -1;       // a DOOR32.SYS's comm type; -1 for other layouts
  int commHandle = -1;
  bool handleIsTerminal = false;     // the DOOR32.SYS handle is an open terminal
  bool deviceIsOwnTerminal = false;  // DEVICE= names the door's own terminal
};

// The facts the choice needs that only the system can tell: whether DEVICE=
// names the door's own terminal, whether a DOOR32.SYS serial handle is an
// open terminal.
bool DeviceIsOwnTerminal(const CommandLineOptions& options);
DropFileLine DropFileLineOf(const CommandLineOptions& options, const CallerInfo& caller,
                            bool localCall);

// The line the command line hands over (STDIO, SOCKET=, CONNECT=), which
// no drop file can change; nothing when it hands over none (or LOCAL makes
// the call local).
std::optional<CallersLine> LineNamedOnCommandLine(const CommandLineOptions& options,
                                                  bool deviceIsOwnTerminal);
CallersLine ChooseCallersLine(const CommandLineOptions& options, const DropFileLine& dropFile);

// A line the board hands over or the command line names rather than a port
// the drop file gives: the call is driven as the first port when the drop
// file names none.
bool IsHandedLine(const CallersLine& line);

// Keeps the sysop's reports off the line's descriptors, so that a
// start-up message never reaches the caller.
void KeepReportsOffLine(const CallersLine& line);

}  // namespace harrow
