/*
 * Fills in the default address and interrupt for each port number, translates speed codes to bits
 * per second and picks the device path for a port. The lookups index the arrays directly, so a
 * port number has to pass IsValidPort first.
 */
#include "services/serial/port_table.h"

#include <algorithm>

namespace harrow {

namespace {

constexpr std::array<uint16_t, 4> kStandardAddresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t kFirstPortAddress = 0x3F8;
constexpr uint16_t kFirstPortIrq = 4;
constexpr uint16_t kSecondPortIrq = 3;
constexpr std::array<uint16_t, 6> kPs2Addresses = {0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr int kFirstPs2Port = 3;
constexpr uint16_t kPs2Irq = 3;

constexpr std::array<int, 18> kSpeedCodes = {50,   75,    110,   134,  150,  300,
                                             600,  1200,  1800,  2000, 2400, 4800,
                                             9600, 14400, 19200, -384, -576, -1152};
// A negative code is the speed divided by 100 and negated.
constexpr uint32_t kNegativeCodeScale = 100;

}  // namespace

PortTable::PortTable() {
  for (int port = 1; port <= kPortCount; ++port) {
    // The four addresses repeat for ports 1 to 8: port 6 gives (6 - 1) % 4 = 1, so 0x2F8. Ports 9
    // to 16 share 0x3F8.
    Address[port] = port <= 8 ? kStandardAddresses[(port - 1) % 4] : kFirstPortAddress;
    Irq[port] = (port == 2 || port == 4) ? kSecondPortIrq : kFirstPortIrq;
  }
}

void PortTable::UsePs2Table() {
  // Fills ports 3 to 8; ports 1 and 2 keep their addresses.
  for (size_t i = 0; i < kPs2Addresses.size(); ++i) Address[kFirstPs2Port + i] = kPs2Addresses[i];
  for (int port = 2; port <= kPortCount; ++port) Irq[port] = kPs2Irq;
}

bool IsValidPort(int port) { return port >= 1 && port <= kPortCount; }

bool IsSpeedCode(int speedCode) {
  return std::find(kSpeedCodes.begin(), kSpeedCodes.end(), speedCode) != kSpeedCodes.end();
}

uint32_t BitsPerSecond(int speedCode) {
  // For example, -384 becomes 384 * 100 = 38400.
  if (speedCode < 0) return static_cast<uint32_t>(-speedCode) * kNegativeCodeScale;
  return static_cast<uint32_t>(speedCode);
}

std::string DefaultDevicePath(const PortTable& table, int port) {
  int deviceNumber = port - 1;
  if (table.AddressGiven[port]) {
    const auto standard =
        std::find(kStandardAddresses.begin(), kStandardAddresses.end(), table.Address[port]);
    if (standard != kStandardAddresses.end())
      deviceNumber = static_cast<int>(standard - kStandardAddresses.begin());
  }
  return "/dev/ttyS" + std::to_string(deviceNumber);
}

}  // namespace harrow
