#include "doorkit/comm_port.h"

#include <unistd.h>

#include <string_view>

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/local_print.h"
#include "services/console.h"
#include "services/serial/descriptor_kind.h"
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

[[noreturn]] void EndWithLineFault(Door& door, const std::string& message) {
  door.console->Report(message);
  LocalColour(door, kFailureColour, 0);
  LocalPrint(door, message, 1);
  EndAfterMessage(door);
}

// A telnet caller's socket, named by SOCKET= or a DOOR32.SYS: it must be an
// open, connected stream socket, or the door would talk to nobody.
void AttachTelnetSocket(Door& door, int port, int handle) {
  const std::string named = "Handle " + PlainNumberText(handle) + " for the caller's line ";
  if (DescribeDescriptor(handle) == DescriptorKind::Closed)
    EndWithLineFault(door, named + "is not open!");
  if (!IsConnectedStreamSocket(handle))
    EndWithLineFault(door, named + "is not a connected socket!");
  KeepReportsOff(handle);
  door.serial.SetDescriptors(port, handle, handle);
  door.serial.SetTelnet(port, true);
}

// The command line names the line outright; else a DOOR32.SYS may hand one
// over (its serial handle only when it is an open terminal); else DEVICE=
// or the port's own device.
void AttachCallersLine(Door& door, int port) {
  const DoorState& state = door.state;
  const CallerInfo& caller = door.caller;
  if (state.StandardIo) {
    door.serial.SetDescriptors(port, STDIN_FILENO, STDOUT_FILENO);
  } else if (state.SocketHandle) {
    AttachTelnetSocket(door, port, *state.SocketHandle);
  } else if (caller.CommType == kDoor32Telnet) {
    AttachTelnetSocket(door, port, caller.CommHandle);
  } else if (caller.CommType == kDoor32Serial &&
             DescribeDescriptor(caller.CommHandle) == DescriptorKind::Terminal) {
    KeepReportsOff(caller.CommHandle);
    door.serial.SetDescriptors(port, caller.CommHandle, caller.CommHandle);
  } else if (!state.DevicePath.empty()) {
    door.serial.SetDevicePath(port, state.DevicePath);
  }
  if (state.Utf8) door.serial.SetUtf8(port, true);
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

bool LineHandedOver(const Door& door) {
  return door.state.StandardIo || door.state.SocketHandle.has_value();
}

void OpenCommPort(Door& door, const std::string& irqText, const std::string& addrText) {
  if (LineHandedOver(door) && door.caller.CommPort < kHandedLinePort)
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
  AttachCallersLine(door, port);

  const int speedCode = SpeedCodeFor(door.state.LockedSpeed, door.caller.BaudRate);
  const bool sevenBits = door.caller.DataBits == kSevenDataBits;
  const int dataBits = sevenBits ? kSevenDataBits : 8;
  const int parity = sevenBits ? kEvenParity : kNoParity;
  door.serial.ComOpen(port, speedCode, parity, kOneStopBit, dataBits, result);
  if (result != 0)
    EndWithLineFault(door,
                     "Error " + PlainNumberText(static_cast<int>(result)) + " opening comm port");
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
