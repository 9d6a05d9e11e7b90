// The driver's port table (base address and interrupt line of COM1 to
// COM16, and the channel each port number holds), the speed-code table, and
// how a port number maps onto a Linux serial device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace harrow {

constexpr int kPortCount = 16;
constexpr int kChannelCount = 2;
constexpr int kMaxIrq = 15;

struct PortTable {
  PortTable();
  // The PS/2 machines' addresses for COM3 to COM8 and interrupt line 3 for
  // COM2 to COM16.
  void UsePs2Table();

  // Index 0 is unused so that port numbers index directly.
  std::array<uint16_t, kPortCount + 1> Address{};
  std::array<uint16_t, kPortCount + 1> Irq{};
  // Set when the sysop gave an address for the port, which may then select
  // the Linux device that owns that address.
  std::array<bool, kPortCount + 1> AddressGiven{};
  std::array<std::optional<int>, kPortCount + 1> PortChannel{};
  std::array<bool, kChannelCount> ChannelInUse{};
};

bool IsValidPort(int port);

// The speed table: 50 ... 19200 and the three negative codes -384, -576 and
// -1152 that stand for 38400, 57600 and 115200 bps.
bool IsSpeedCode(int speedCode);
// Bits per second of a code from the table.
uint32_t BitsPerSecond(int speedCode);

// /dev/ttyS(n-1) for port n, unless the port was given one of the four
// standard UART addresses, which name the device Linux gives that address.
std::string DefaultDevicePath(const PortTable& table, int port);

}  // namespace harrow
