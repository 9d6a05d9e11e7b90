#include "doorkit/comm_port.h"

#include <string_view>

#include "doorkit/door.h"
#include "doorkit/output.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr int kSevenDataBits = 7;
constexpr int kEvenParity = 2;
constexpr int kNoParity = 0;
constexpr int kOneStopBit = 1;
constexpr int kFailureColour = 12;
// The value of "IRQ=5" starts at its 5th character, of "ADDR=&H2E8" at its
// 6th (the "&H" makes it hexadecimal).
constexpr size_t kIrqValueStart = 4;
constexpr size_t kAddrValueStart = 5;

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

void OpenCommPort(Door& door, const std::string& irqText, const std::string& addrText) {
  const int port = CallerPort(door);
  const int irq = SwitchValue(irqText, kIrqValueStart);
  const int address = SwitchValue(addrText, kAddrValueStart);
  int16_t result = 0;
  if (irq != 0 && address != 0) {
    door.serial.ComSetAddress(port, address, irq, result);
    if (result != 0) {
      LocalPrint(door, "Not able to set new IRQ and Address", 1);
      EndAfterMessage(door);
    }
  }
  if (!door.state.DevicePath.empty()) door.serial.SetDevicePath(port, door.state.DevicePath);

  const int speedCode = SpeedCodeFor(door.state.LockedSpeed, door.caller.BaudRate);
  const bool sevenBits = door.caller.DataBits == kSevenDataBits;
  const int dataBits = sevenBits ? kSevenDataBits : 8;
  const int parity = sevenBits ? kEvenParity : kNoParity;
  door.serial.ComOpen(port, speedCode, parity, kOneStopBit, dataBits, result);
  if (result != 0) {
    LocalColour(door, kFailureColour, 0);
    LocalPrint(door, "Error " + PlainNumberText(static_cast<int>(result)) + " opening comm port",
               1);
    EndAfterMessage(door);
  }
}

void RemoteWaiting(Door& door, float& count) {
  if (LocalMode(door)) {
    count = 0;
    return;
  }
  if (CarrierPresent(door) == 0) LostCarrier(door);
  int waiting = 0;
  int16_t result = 0;
  door.serial.ComWaiting(CallerPort(door), waiting, result);
  count = static_cast<float>(waiting);
}

void RemoteReadChar(Door& door, std::string& key) {
  if (LocalMode(door)) return;
  if (CarrierPresent(door) == 0) LostCarrier(door);
  int waiting = 0;
  int16_t result = 0;
  door.serial.ComWaiting(CallerPort(door), waiting, result);
  if (waiting > 0) key = door.serial.ComRead(CallerPort(door), 1, result);
}

}  // namespace harrow
