#include "doorkit/comm_port.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "doorkit/door.h"
#include "doorkit/output.h"
#include "services/serial/pty_helpers.h"
#include "support/door_fixture.h"

namespace harrow {
namespace {

using testing::PtyPair;

constexpr int kPort = 1;
constexpr uint8_t kLightRedOnBlack = 12;

TEST(SpeedCodeFor, MapsTheCallersSpeedToTheDriversCode) {
  struct Case {
    int16_t locked;
    int32_t baudRate;
    int expected;
  };
  const Case cases[] = {
      {0, 38400, -384},  {0, 57600, -576},      {0, 115200, -1152}, {0, 19200, 19200},
      {0, 14400, 14400}, {0, 28800, 28800},     {0, 2400, 2400},    {0, 0, 0},
      {0, 76800, 11264}, {19200, 38400, 19200}, {-384, 2400, -384},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpeedCodeFor(c.locked, c.baudRate), c.expected) << c.locked << " " << c.baudRate;
  }
}

class CommPortTest : public ::testing::Test {
 protected:
  CommPortTest() : door(console, clock) {
    testing::DefineDoorWindows(door, testing::AnsiWindows::kNone);
    clock.Set(1995, 3, 15, 14, 7, 0);
    door.caller.CommPort = kPort;
    door.caller.BaudRate = 2400;
    door.caller.DataBits = 8;
    door.state.DevicePath = pty.path;
    // A sign-off line spares the closing sequence its pauses.
    door.state.SignOffLine1 = "Bye";
  }

  bool PortOpen() {
    int count = 0;
    int16_t result = 0;
    door.serial.ComWaiting(kPort, count, result);
    return result == 0;
  }

  // OpenCommPort, telling whether it ended the program.
  bool OpenEndsProgram(const std::string& irqText = "", const std::string& addrText = "") {
    try {
      OpenCommPort(door, irqText, addrText);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }

  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }
  std::string RowStart(int row, int count) const {
    return door.screen.Buffer().RowText(row - 1, 0, count);
  }

  PtyPair pty;
  ScriptedConsole console;
  ManualClock clock;
  Door door;
};

// A pseudo-terminal has no speed, so whatever a board writes opens it.
TEST_F(CommPortTest, EverySpeedABoardWritesOpensAPseudoTerminal) {
  struct Case {
    int32_t baudRate;
    float dataBits;
  };
  for (const Case& c : {Case{57600, 8}, Case{28800, 8}, Case{0, 8}, Case{38400, 7}, Case{115200, 0},
                        Case{76800, 8}}) {
    PtyPair line;
    Door call(console, clock);
    call.caller.CommPort = kPort;
    call.caller.BaudRate = c.baudRate;
    call.caller.DataBits = c.dataBits;
    call.state.DevicePath = line.path;
    EXPECT_NO_THROW(OpenCommPort(call, "", "")) << c.baudRate;
    int count = 0;
    int16_t result = 0;
    call.serial.ComWaiting(kPort, count, result);
    EXPECT_EQ(result, 0) << c.baudRate;
  }
}

TEST_F(CommPortTest, MissingOrNonTerminalDeviceEndsWithErrorMinus9) {
  for (const std::string path : {"/nonexistent/caller-line", "/dev/null"}) {
    Door call(console, clock);
    int16_t result = 0;
    call.screen.WinDefine(1, 0, 1, 1, 23, 80, result);
    call.caller.CommPort = kPort;
    call.caller.BaudRate = 2400;
    call.state.DevicePath = path;
    EXPECT_THROW(OpenCommPort(call, "", ""), ProgramEnd) << path;
    const std::string message = "Error -9 opening comm port";
    EXPECT_EQ(call.screen.Buffer().RowText(0, 0, message.size()), message);
    EXPECT_EQ(call.screen.Buffer().At(0, 0).attribute, kLightRedOnBlack);
  }
}

TEST_F(CommPortTest, BadPortNumberEndsWithItsCode) {
  door.caller.CommPort = 17;
  EXPECT_TRUE(OpenEndsProgram());
  EXPECT_EQ(RowStart(1, 26), "Error -1 opening comm port");
}

TEST_F(CommPortTest, RefusedOverrideEndsBeforeThePortIsOpened) {
  termios before{};
  tcgetattr(pty.slave, &before);
  EXPECT_TRUE(OpenEndsProgram("IRQ=16", "ADDR=&H2E8"));
  EXPECT_EQ(RowStart(1, 35), "Not able to set new IRQ and Address");
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the device was touched";
}

// The override applies only with both values given and not 0; a value the
// driver would refuse then never reaches it.
TEST_F(CommPortTest, OverrideNeedsBothValues) {
  struct Case {
    const char* irq;
    const char* addr;
  };
  for (const Case& c :
       {Case{"IRQ=5", "ADDR=&H2E8"}, Case{"IRQ=16", ""}, Case{"", "ADDR=&H2E8"},
        Case{"IRQ=0", "ADDR=&H2E8"}, Case{"IRQ=16", "ADDR=&H"}, Case{"IRQ=", "ADDR=&HZZ"}}) {
    PtyPair line;
    Door call(console, clock);
    call.caller.CommPort = 2;
    call.caller.BaudRate = 2400;
    call.state.DevicePath = line.path;
    EXPECT_NO_THROW(OpenCommPort(call, c.irq, c.addr)) << c.irq << " " << c.addr;
  }
}

TEST_F(CommPortTest, LocalModeReadsNothingAndLeavesThePortAlone) {
  door.caller.BaudRate = 1;
  float count = 9;
  RemoteWaiting(door, count);
  EXPECT_EQ(count, 0);
  std::string key = "k";
  RemoteReadChar(door, key);
  EXPECT_EQ(key, "k");
  EXPECT_FALSE(PortOpen());
}

TEST_F(CommPortTest, ReadsTheCallersKeysOneAtATime) {
  ASSERT_FALSE(OpenEndsProgram());
  ASSERT_TRUE(testing::WriteBytes(pty.master, "ab"));
  float count = 0;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        RemoteWaiting(door, count);
        return count == 2;
      },
      door.serial.WakeDescriptor(), [&] { door.serial.DrainWake(); }));
  std::string key;
  RemoteReadChar(door, key);
  EXPECT_EQ(key, "a");
  RemoteReadChar(door, key);
  EXPECT_EQ(key, "b");
  RemoteReadChar(door, key);
  EXPECT_EQ(key, "b") << "nothing waiting leaves the key as it was";
}

TEST_F(CommPortTest, HangUpWhileWaitingForKeysDropsTheCarrier) {
  ASSERT_FALSE(OpenEndsProgram());
  pty.CloseMaster();
  ASSERT_TRUE(testing::WaitUntil([&] { return CarrierPresent(door) == 0; },
                                 door.serial.WakeDescriptor(), [&] { door.serial.DrainWake(); }));
  float count = 0;
  EXPECT_THROW(RemoteWaiting(door, count), ProgramEnd);
  EXPECT_EQ(Row(2).substr(0, 18), "Carrier Dropped...");
  EXPECT_EQ(door.caller.BaudRate, 1);
}

}  // namespace
}  // namespace harrow
