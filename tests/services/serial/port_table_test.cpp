/*
 * Pins the starting contents of PortTable, what UsePs2Table changes in them, which speed codes are
 * accepted and which Linux device a port leads to. The tables are indexed by port number from 1,
 * so the expected lists begin with an unused 0.
 */
#include "services/serial/port_table.h"

#include <gtest/gtest.h>

namespace harrow {
namespace {

TEST(PortTable, StartsWithThePcAddressesAndLines) {
  const PortTable table;
  const uint16_t addresses[] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int port = 1; port <= 8; ++port) EXPECT_EQ(table.Address[port], addresses[port]) << port;
  for (int port = 9; port <= kPortCount; ++port) EXPECT_EQ(table.Address[port], 0x3F8) << port;
  EXPECT_EQ(table.Irq[1], 4);
  EXPECT_EQ(table.Irq[2], 3);
  EXPECT_EQ(table.Irq[3], 4);
  EXPECT_EQ(table.Irq[4], 3);
  for (int port = 5; port <= kPortCount; ++port) EXPECT_EQ(table.Irq[port], 4) << port;
}

TEST(PortTable, Ps2TableChangesCom3ToCom8AndTheLinesAfterCom1) {
  PortTable table;
  table.UsePs2Table();
  const uint16_t addresses[] = {0,      0x3F8,  0x2F8,  0x3220, 0x3228,
                                0x4220, 0x4228, 0x5220, 0x5228, 0x3F8};
  for (int port = 1; port <= 9; ++port) EXPECT_EQ(table.Address[port], addresses[port]) << port;
  EXPECT_EQ(table.Irq[1], 4);
  for (int port = 2; port <= kPortCount; ++port) EXPECT_EQ(table.Irq[port], 3) << port;
}

TEST(PortTable, SpeedTableHoldsEighteenCodes) {
  for (int code : {50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 4800, 9600, 14400,
                   19200, -384, -576, -1152}) {
    EXPECT_TRUE(IsSpeedCode(code)) << code;
  }
  // A rate above 19200 counts only in its negative form, in hundreds: -384 stands for 38400, while
  // 38400 itself is refused.
  for (int code : {0, 38400, 57600, 115200, 28800, -7936, -768, 1, -1})
    EXPECT_FALSE(IsSpeedCode(code)) << code;
  EXPECT_EQ(BitsPerSecond(-384), 38400u);
  EXPECT_EQ(BitsPerSecond(-576), 57600u);
  EXPECT_EQ(BitsPerSecond(-1152), 115200u);
  EXPECT_EQ(BitsPerSecond(2400), 2400u);
}

TEST(PortTable, PortNumbersMapToLinuxSerialDevices) {
  struct Case {
    int port;
    int givenAddress;  // 0: none given
    const char* device;
  };
  // A given address picks the device when it is one of the four PC addresses: 0x2E8, the fourth,
  // gives /dev/ttyS3 even on port 2. 0x3220 is none of them, so port 3 falls back to its number
  // less one.
  const Case cases[] = {
      {1, 0, "/dev/ttyS0"},     {2, 0, "/dev/ttyS1"},      {5, 0, "/dev/ttyS4"},
      {16, 0, "/dev/ttyS15"},   {2, 0x2E8, "/dev/ttyS3"},  {5, 0x3F8, "/dev/ttyS0"},
      {7, 0x3E8, "/dev/ttyS2"}, {3, 0x3220, "/dev/ttyS2"}, {4, 0x2F8, "/dev/ttyS1"},
  };
  for (const Case& c : cases) {
    PortTable table;
    if (c.givenAddress != 0) {
      table.Address[c.port] = static_cast<uint16_t>(c.givenAddress);
      // The flag decides, not the address: port 5 starts with 0x3F8 and maps to /dev/ttyS4, but
      // with 0x3F8 marked as given it maps to /dev/ttyS0.
      table.AddressGiven[c.port] = true;
    }
    EXPECT_EQ(DefaultDevicePath(table, c.port), c.device) << c.port;
  }
  PortTable ps2;
  ps2.UsePs2Table();
  EXPECT_EQ(DefaultDevicePath(ps2, 5), "/dev/ttyS4") << "a table address is not a given one";
}

}  // namespace
}  // namespace harrow
