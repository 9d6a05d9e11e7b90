/*
 * Checks which line the door uses to reach its caller when the command line, the drop file or both
 * name one. Small builders make the drop file input and the expected result. Each table row then
 * goes through ParseCommandLine and ChooseCallersLine, and the whole CallersLine is compared. The
 * UTF-8 flag has its own test, because it goes along with the line rather than deciding it.
 */
#include "doorkit/line_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/caller_info.h"
#include "doorkit/command_line.h"

namespace harrow {
namespace {

// The defaults, -1 and empty strings, mark what a source does not use. Since whole structs are
// compared, a value left over from the losing side fails the row: STDIO over a drop file with
// handle 5 must come back with descriptor -1.
CallersLine Line(LineSource source, int descriptor = -1, std::string devicePath = "",
                 std::string connectTo = "") {
  CallersLine line;
  line.source = source;
  line.descriptor = descriptor;
  line.devicePath = std::move(devicePath);
  line.connectTo = std::move(connectTo);
  return line;
}

// The local flag follows from the comm type, so kDoor32Local gives a local call that still carries
// a handle, unlike LocalCall(), which leaves the type and handle at their defaults.
DropFileLine Door32(int commType, int handle, bool handleIsTerminal = false) {
  DropFileLine drop;
  drop.commType = commType;
  drop.commHandle = handle;
  drop.handleIsTerminal = handleIsTerminal;
  drop.localCall = commType == kDoor32Local;
  return drop;
}

DropFileLine LocalCall() {
  DropFileLine drop;
  drop.localCall = true;
  return drop;
}

// With this flag set, the row for DEVICE=/dev/tty expects standard input and output and an empty
// path, not a device to be opened by name.
DropFileLine OwnTerminalNamed() {
  DropFileLine drop;
  drop.deviceIsOwnTerminal = true;
  return drop;
}

// Every way a board can tell the door where its caller is, and what wins
// when the command line and the drop file both say something.
TEST(ChooseCallersLine, TheCommandLineWinsOverTheDropFile) {
  struct Case {
    const char* arguments;
    DropFileLine dropFile;
    CallersLine expected;
  };
  // A serial handle from the drop file counts only when it is a terminal: handle 4 gives
  // kHandedTerminal with descriptor 4, otherwise the choice falls back to kPortDevice with -1.
  // PLAIN names no line itself; it turns a telnet socket into a plain one, whether the number came
  // from SOCKET=7 or from the drop file's 5.
  const std::vector<Case> cases = {
      {"DOOR.CFG", {}, Line(LineSource::kPortDevice)},
      {"DOOR.CFG DEVICE=/dev/ttyUSB0", {}, Line(LineSource::kDevicePath, -1, "/dev/ttyUSB0")},
      {"DOOR.CFG STDIO", {}, Line(LineSource::kStandardIo)},
      {"DOOR.CFG DEVICE=/dev/tty", OwnTerminalNamed(), Line(LineSource::kStandardIo)},
      {"DOOR.CFG SOCKET=7", {}, Line(LineSource::kTelnetSocket, 7)},
      {"DOOR.CFG SOCKET=7 PLAIN", {}, Line(LineSource::kPlainSocket, 7)},
      {"DOOR.CFG CONNECT=127.0.0.1:2323", {}, Line(LineSource::kConnect, -1, "", "127.0.0.1:2323")},
      {"DOOR.CFG", Door32(kDoor32Telnet, 5), Line(LineSource::kTelnetSocket, 5)},
      {"DOOR.CFG PLAIN", Door32(kDoor32Telnet, 5), Line(LineSource::kPlainSocket, 5)},
      {"DOOR.CFG", Door32(kDoor32Serial, 4, true), Line(LineSource::kHandedTerminal, 4)},
      {"DOOR.CFG", Door32(kDoor32Serial, 4, false), Line(LineSource::kPortDevice)},
      {"DOOR.CFG", LocalCall(), Line(LineSource::kLocal)},
      {"DOOR.CFG", Door32(kDoor32Local, 0), Line(LineSource::kLocal)},
      {"DOOR.CFG LOCAL SOCKET=7", {}, Line(LineSource::kLocal)},
      // The command line over the drop file's comm type and handle.
      {"DOOR.CFG DEVICE=/proc/self/fd/3", Door32(kDoor32Telnet, -1),
       Line(LineSource::kDevicePath, -1, "/proc/self/fd/3")},
      {"DOOR.CFG DEVICE=/dev/ttyUSB0", Door32(kDoor32Serial, 4, true),
       Line(LineSource::kDevicePath, -1, "/dev/ttyUSB0")},
      {"DOOR.CFG STDIO", Door32(kDoor32Telnet, 5), Line(LineSource::kStandardIo)},
      {"DOOR.CFG SOCKET=7", Door32(kDoor32Telnet, 5), Line(LineSource::kTelnetSocket, 7)},
      {"DOOR.CFG CONNECT=127.0.0.1:2323", Door32(kDoor32Telnet, -1),
       Line(LineSource::kConnect, -1, "", "127.0.0.1:2323")},
      // A line handed over keeps a call the drop file calls local on it; a
      // device named does not.
      {"DOOR.CFG STDIO", LocalCall(), Line(LineSource::kStandardIo)},
      {"DOOR.CFG SOCKET=7", Door32(kDoor32Local, 0), Line(LineSource::kTelnetSocket, 7)},
      {"DOOR.CFG DEVICE=/dev/ttyUSB0", LocalCall(), Line(LineSource::kLocal)},
      // Of several lines named, STDIO, then SOCKET=, then CONNECT=.
      {"DOOR.CFG SOCKET=7 STDIO", {}, Line(LineSource::kStandardIo)},
      {"DOOR.CFG CONNECT=127.0.0.1:2323 SOCKET=7", {}, Line(LineSource::kTelnetSocket, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CallersLine chosen = ChooseCallersLine(ParseCommandLine(c.arguments), c.dropFile);
    // Compared first as a number, so that a failure shows which source was chosen before the whole
    // struct is compared.
    EXPECT_EQ(static_cast<int>(chosen.source), static_cast<int>(c.expected.source));
    EXPECT_EQ(chosen, c.expected);
  }
}

TEST(ChooseCallersLine, Utf8GoesWithEveryLine) {
  EXPECT_TRUE(ChooseCallersLine(ParseCommandLine("DOOR.CFG UTF8"), Door32(kDoor32Telnet, 5)).utf8);
  EXPECT_TRUE(ChooseCallersLine(ParseCommandLine("DOOR.CFG STDIO UTF8"), {}).utf8);
  EXPECT_FALSE(ChooseCallersLine(ParseCommandLine("DOOR.CFG STDIO"), {}).utf8);
}

}  // namespace
}  // namespace harrow
