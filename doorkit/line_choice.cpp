/*
 * Turns the command line and the drop file into one CallersLine. DropFileLineOf makes the look-ups
 * that need the system, and ChooseCallersLine then decides from those values alone, trying the
 * sources in a fixed order where the first match wins. LineNamedOnCommandLine holds the part of
 * that order that needs no caller data, so it can be asked by itself. KeepReportsOffLine acts on
 * the line once it is chosen.
 */
#include "doorkit/line_choice.h"

#include <unistd.h>

#include "doorkit/caller_info.h"
#include "services/console.h"
#include "services/serial/descriptor_kind.h"

namespace harrow {

namespace {

CallersLine Line(LineSource source, bool utf8) {
  CallersLine line;
  line.source = source;
  line.utf8 = utf8;
  return line;
}

CallersLine SocketLine(int descriptor, bool plain, bool utf8) {
  CallersLine line = Line(plain ? LineSource::kPlainSocket : LineSource::kTelnetSocket, utf8);
  line.descriptor = descriptor;
  return line;
}

}  // namespace

bool DeviceIsOwnTerminal(const CommandLineOptions& options) {
  return !options.devicePath.empty() && IsOwnTerminal(options.devicePath);
}

DropFileLine DropFileLineOf(const CommandLineOptions& options, const CallerInfo& caller,
                            bool localCall) {
  DropFileLine line;
  line.localCall = localCall;
  line.commType = caller.CommType;
  line.commHandle = caller.CommHandle;
  // The comm type is tested first, so the handle is probed only when it is a serial one.
  line.handleIsTerminal = caller.CommType == kDoor32Serial &&
                          DescribeDescriptor(caller.CommHandle) == DescriptorKind::Terminal;
  line.deviceIsOwnTerminal = DeviceIsOwnTerminal(options);
  return line;
}

std::optional<CallersLine> LineNamedOnCommandLine(const CommandLineOptions& options,
                                                  bool deviceIsOwnTerminal) {
  if (options.dropType == kLocalCallType) return std::nullopt;
  const bool utf8 = options.utf8;
  // When several are given, STDIO beats SOCKET=, and SOCKET= beats CONNECT=.
  if (options.standardIo || (!options.devicePath.empty() && deviceIsOwnTerminal))
    return Line(LineSource::kStandardIo, utf8);
  if (options.socketHandle) return SocketLine(*options.socketHandle, options.plainSocket, utf8);
  if (!options.connectTo.empty()) {
    CallersLine line = Line(LineSource::kConnect, utf8);
    line.connectTo = options.connectTo;
    return line;
  }
  return std::nullopt;
}

CallersLine ChooseCallersLine(const CommandLineOptions& options, const DropFileLine& dropFile) {
  const bool utf8 = options.utf8;
  // LOCAL has to be settled here: LineNamedOnCommandLine gives nothing both for LOCAL and for no
  // line named, and the steps below would take it for the second.
  if (options.dropType == kLocalCallType) return Line(LineSource::kLocal, utf8);
  if (auto named = LineNamedOnCommandLine(options, dropFile.deviceIsOwnTerminal)) return *named;
  if (dropFile.localCall) return Line(LineSource::kLocal, utf8);
  if (!options.devicePath.empty()) {
    CallersLine line = Line(LineSource::kDevicePath, utf8);
    line.devicePath = options.devicePath;
    return line;
  }
  if (dropFile.commType == kDoor32Telnet)
    return SocketLine(dropFile.commHandle, options.plainSocket, utf8);
  // A serial handle that is no open terminal falls through to the drop file's port.
  if (dropFile.commType == kDoor32Serial && dropFile.handleIsTerminal) {
    CallersLine line = Line(LineSource::kHandedTerminal, utf8);
    line.descriptor = dropFile.commHandle;
    return line;
  }
  return Line(LineSource::kPortDevice, utf8);
}

bool IsHandedLine(const CallersLine& line) {
  return line.source != LineSource::kLocal && line.source != LineSource::kPortDevice;
}

void KeepReportsOffLine(const CallersLine& line) {
  if (line.source == LineSource::kStandardIo) {
    KeepReportsOff(STDIN_FILENO);
    KeepReportsOff(STDOUT_FILENO);
  } else if (line.descriptor >= 0) {
    // Lines made without a descriptor keep -1 and are passed over.
    KeepReportsOff(line.descriptor);
  }
}

}  // namespace harrow
