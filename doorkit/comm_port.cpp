#include "doorkit/comm_port.h"

#include <unistd.h>

#include <optional>
#include <string_view>
#include <utility>

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/line_choice.h"
#include "doorkit/local_print.h"
#include "services/console.h"
#include "services/serial/descriptor_kind.h"
#include "services/serial/loopback_connection.h"
#include "services/serial/serial_driver.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr int kSevenDataBits = 7;
constexpr int kEvenParity = 2;
constexpr int kNoParity = 0;
constexpr int kOneStopBit = 1;
constexpr int kFailureColour = pc::kLightRed;
// The value of "IRQ=5" starts at its 5th character, of "ADDR=&H2E8" at its
// 6th (the "&H" makes it hexadecimal).
constexpr size_t kIrqValueStart = 4;
constexpr size_t kAddrValueStart = 5;
// A line handed over by the board is driven as the first port when the
// drop file names no port of its own.
constexpr float kHandedLinePort = 1;
// How long a board that waits for the door has to take its connection.
constexpr int kConnectMilliseconds = 5000;

struct SpeedOverCode {
  int32_t bitsPerSecond;
  int code;
};
// Speeds above what 16 signed bits hold, as the driver's codes.
constexpr SpeedOverCode kHighSpeedCodes[] = {{38400, -384}, {57600, -576}, {115200, -1152}};

// The message must reach the sysop's terminal before the program ends, so
// that it stays readable there afterwards.
[[noreturn]] void EndAfterMessage(Door& door) {
  RefreshLocal(door);
  EndProgram();
}

// The report may say more than the local screen shows.
[[noreturn]] void EndWithLineFault(Door& door, const std::string& message,
                                   const std::string& report) {
  door.console->Report(report);
  LocalColour(door, kFailureColour, 0);
  LocalPrint(door, message, 1);
  EndAfterMessage(door);
}

[[noreturn]] void EndWithLineFault(Door& door, const std::string& message) {
  EndWithLineFault(door, message, message);
}

// A socket named by SOCKET= or a DOOR32.SYS: it must be an open, connected
// stream socket, or the door would talk to nobody.
LineSetting HandedSocket(Door& door, int handle, bool telnet) {
  const std::string named = "Handle " + PlainNumberText(handle) + " for the caller's line ";
  if (DescribeDescriptor(handle) == DescriptorKind::Closed)
    EndWithLineFault(door, named + "is not open!");
  if (!IsConnectedStreamSocket(handle))
    EndWithLineFault(door, named + "is not a connected socket!");
  LineSetting setting = LineSetting::Descriptors(handle, handle);
  setting.telnet = telnet;
  return setting;
}

// CONNECT=: the board waits for the door on a loopback port. The
// connection is the door's own, so the driver closes it at the end.
LineSetting ConnectedLine(Door& door, const std::string& target) {
  std::string problem;
  const std::optional<LoopbackAddress> address = ParseLoopbackAddress(target, problem);
  if (!address) EndWithLineFault(door, "CONNECT=" + target + " " + problem);
  LoopbackConnection connection = ConnectToLoopback(*address, kConnectMilliseconds);
  if (!connection.socket.IsOpen())
    EndWithLineFault(door,
                     "Could not connect to the board at " + target + ": " + connection.problem);
  LineSetting setting = LineSetting::Descriptors(connection.socket.Get(), connection.socket.Get());
  setting.owned = std::move(connection.socket);
  return setting;
}

LineSetting SettingFor(Door& door, const CallersLine& line) {
  LineSetting setting;
  switch (line.source) {
    case LineSource::kStandardIo:
      setting = LineSetting::Descriptors(STDIN_FILENO, STDOUT_FILENO);
      break;
    case LineSource::kTelnetSocket:
    case LineSource::kPlainSocket:
      setting = HandedSocket(door, line.descriptor, line.source == LineSource::kTelnetSocket);
      break;
    case LineSource::kConnect:
      setting = ConnectedLine(door, line.connectTo);
      break;
    case LineSource::kHandedTerminal:
      setting = LineSetting::Descriptors(line.descriptor, line.descriptor);
      break;
    case LineSource::kDevicePath:
      setting = LineSetting::Device(line.devicePath);
      break;
    case LineSource::kPortDevice:
    case LineSource::kLocal:
      break;
  }
  setting.utf8 = line.utf8;
  return setting;
}

int SwitchValue(const std::string& switchText, size_t valueStart) {
  if (switchText.empty()) return 0;
  const std::string_view value = switchText.size() > valueStart
                                     ? std::string_view(switchText).substr(valueStart)
                                     : std::string_view();
  return RoundToInt32(NumericValue(value));
}

}  // namespace

int SpeedCodeFor(int16_t lockedSpeed, int32_t baudRate) {
  if (lockedSpeed != 0) return lockedSpeed;
  for (const SpeedOverCode& high : kHighSpeedCodes) {
    if (baudRate == high.bitsPerSecond) return high.code;
  }
  return static_cast<int16_t>(baudRate);
}

void OpenCommPort(Door& door, const CallersLine& line, const std::string& irqText,
                  const std::string& addrText) {
  if (IsHandedLine(line) && door.caller.CommPort < kHandedLinePort)
    door.caller.CommPort = kHandedLinePort;
  const int port = CallerPort(door);
  const int irq = SwitchValue(irqText, kIrqValueStart);
  const int address = SwitchValue(addrText, kAddrValueStart);
  int16_t result = 0;
  if (irq != 0 && address != 0) {
    door.serial.ComSetAddress(port, address, irq, result);
    if (result != 0) {
      constexpr const char* kRefused = "Not able to set new IRQ and Address";
      door.console->Report(kRefused);
      LocalPrint(door, kRefused, 1);
      EndAfterMessage(door);
    }
  }
  door.serial.SetLine(port, SettingFor(door, line));

  const int speedCode = SpeedCodeFor(door.state.LockedSpeed, door.caller.BaudRate);
  const bool sevenBits = door.caller.DataBits == kSevenDataBits;
  const int dataBits = sevenBits ? kSevenDataBits : 8;
  const int parity = sevenBits ? kEvenParity : kNoParity;
  door.serial.ComOpen(port, speedCode, parity, kOneStopBit, dataBits, result);
  if (result != 0) {
    const std::string failure =
        "Error " + PlainNumberText(static_cast<int>(result)) + " opening comm port";
    EndWithLineFault(door, failure, failure + " (" + door.serial.LineName(port) + ")");
  }
}

void RemoteWaiting(Door& door, float& count) {
  if (LocalMode(door)) {
    count = 0;
    return;
  }
  if (CarrierPresent(door) == 0) LineLost(door);
  int waiting = 0;
  int16_t result = 0;
  door.serial.ComWaiting(CallerPort(door), waiting, result);
  count = static_cast<float>(waiting);
}

void RemoteReadChar(Door& door, std::string& key) {
  if (LocalMode(door)) return;
  if (CarrierPresent(door) == 0) LineLost(door);
  int waiting = 0;
  int16_t result = 0;
  door.serial.ComWaiting(CallerPort(door), waiting, result);
  if (waiting > 0) key = door.serial.ComRead(CallerPort(door), 1, result);
}

}  // namespace harrow
