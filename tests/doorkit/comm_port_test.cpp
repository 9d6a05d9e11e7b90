#include "doorkit/comm_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/drop_files/drop_door32.h"
#include "doorkit/line_choice.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

using testing::PtyPair;

constexpr int kPort = 1;
constexpr uint8_t kLightRedOnBlack = 12;

// A locked speed other than 0 wins over the caller's. Otherwise 38400, 57600 and 115200 become the
// negative of a hundredth, 38400 giving -384, and the rest keep their lower 16 bits: 28800 fits as
// it is, while 76800 - 65536 = 11264.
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
    ConnectKit(door);
    testing::DefineDoorWindows(door, testing::AnsiWindows::kNone);
    clock.Set(1995, 3, 15, 14, 7, 0);
    door.caller.CommPort = kPort;
    door.caller.BaudRate = 2400;
    door.caller.DataBits = 8;
    options.devicePath = pty.path;
    // A sign-off line spares the closing sequence its pauses.
    door.state.SignOffLine1 = "Bye";
  }

  // The line the door would choose from its command line and drop file.
  static CallersLine Chosen(const Door& call, const CommandLineOptions& options) {
    return ChooseCallersLine(options, DropFileLineOf(options, call.caller, false));
  }

  bool PortOpen() {
    int count = 0;
    int16_t result = 0;
    // A result of 0 stands for an open port; the count does not matter here.
    door.serial.ComWaiting(kPort, count, result);
    return result == 0;
  }

  // OpenCommPort, telling whether it ended the program.
  bool OpenEndsProgram(const std::string& irqText = "", const std::string& addrText = "") {
    try {
      OpenCommPort(door, Chosen(door, options), irqText, addrText);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }

  // Rows are counted from 1 here and from 0 in the screen buffer.
  std::string Row(int row) const { return door.screen.Buffer().RowText(row - 1); }
  std::string RowStart(int row, int count) const {
    return door.screen.Buffer().RowText(row - 1, 0, count);
  }

  PtyPair pty;
  CommandLineOptions options;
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
    EXPECT_NO_THROW(OpenCommPort(call, testing::DeviceLine(line.path), "", "")) << c.baudRate;
    int count = 0;
    int16_t result = 0;
    call.serial.ComWaiting(kPort, count, result);
    EXPECT_EQ(result, 0) << c.baudRate;
  }
}

TEST_F(CommPortTest, MissingOrNonTerminalDeviceEndsWithErrorMinus9) {
  for (const std::string path : {"/nonexistent/caller-line", "/dev/null"}) {
    ScriptedConsole caseConsole;
    Door call(caseConsole, clock);
    int16_t result = 0;
    call.screen.WinDefine(1, 0, 1, 1, 23, 80, result);
    call.caller.CommPort = kPort;
    call.caller.BaudRate = 2400;
    EXPECT_THROW(OpenCommPort(call, testing::DeviceLine(path), "", ""), ProgramEnd) << path;
    const std::string message = "Error -9 opening comm port";
    EXPECT_EQ(call.screen.Buffer().RowText(0, 0, message.size()), message);
    EXPECT_EQ(call.screen.Buffer().At(0, 0).attribute, kLightRedOnBlack);
    // The sysop's report names what was tried; the local screen keeps its text.
    EXPECT_EQ(caseConsole.Reports(), std::vector<std::string>{message + " (" + path + ")"});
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
  // 16 is an IRQ that the driver refuses. Opening the port would change the terminal's local
  // flags, so flags equal to those from before show that the refusal came first.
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
    EXPECT_NO_THROW(OpenCommPort(call, testing::DeviceLine(line.path), c.irq, c.addr))
        << c.irq << " " << c.addr;

    // On the port's own device the override shows in the device it selects:
    // 2E8 is /dev/ttyS3, where COM2 is /dev/ttyS1 without it.
    Door onPort(console, clock);
    CallersLine portDevice;
    portDevice.source = LineSource::kPortDevice;
    onPort.caller.CommPort = 2;
    onPort.caller.BaudRate = 2400;
    try {
      OpenCommPort(onPort, portDevice, c.irq, c.addr);
    } catch (const ProgramEnd&) {
    }
    const bool accepted = std::string(c.irq) == "IRQ=5";
    EXPECT_EQ(onPort.serial.LineName(2), accepted ? "/dev/ttyS3" : "/dev/ttyS1")
        << c.irq << " " << c.addr;
    onPort.serial.ShutdownAll();
  }
}

TEST_F(CommPortTest, LocalModeReadsNothingAndLeavesThePortAlone) {
  // A speed of 1 marks a local session without a caller.
  door.caller.BaudRate = 1;
  // Starts away from 0 so that the check sees it being set.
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
  ASSERT_TRUE(testing::WaitForLine(door, [&] {
    RemoteWaiting(door, count);
    return count == 2;
  }));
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
  ASSERT_TRUE(testing::WaitForLine(door, [&] { return CarrierPresent(door) == 0; }));
  float count = 0;
  EXPECT_THROW(RemoteWaiting(door, count), ProgramEnd);
  EXPECT_EQ(Row(2).substr(0, 18), "Carrier Dropped...");
  EXPECT_EQ(door.caller.BaudRate, 1);
}

// A connected socket pair: the door's end and the caller's (nonblocking).
struct SocketPair {
  SocketPair() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      door = ends[0];
      caller = ends[1];
      // The caller's end does not block, so reading it cannot hang a test whose door sends too
      // little.
      fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
    }
  }
  ~SocketPair() {
    close(door);
    close(caller);
  }
  // A copy would close the same two descriptors a second time.
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int door = -1, caller = -1;
};

// A socket named by SOCKET= or by a DOOR32.SYS of comm type 2 speaks telnet:
// a 255 goes out doubled and the caller's negotiation never reaches the keys.
// With UTF8 the PC characters travel as their UTF-8 forms instead.
TEST_F(CommPortTest, AHandedSocketSpeaksTelnet) {
  struct Case {
    bool fromDropFile;
    bool utf8;
    std::string sent;   // for "\xFF\xC4": a 255 and the rule character
    std::string typed;  // after a negotiation: A and one more character
    std::string keys;
  };
  const Case cases[] = {
      {false, false, "\xFF\xFF\xC4", "A\xFF\xFF", "A\xFF"},
      {true, true, "\xC2\xA0\xE2\x94\x80", "A\xC3\xA9", "A\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromDropFile ? "DOOR32.SYS" : "SOCKET=");
    SocketPair line;
    Door call(console, clock);
    call.caller.CommPort = kPort;
    call.caller.BaudRate = 38400;
    CommandLineOptions named;
    named.utf8 = c.utf8;
    if (c.fromDropFile) {
      call.caller.CommType = kDoor32Telnet;
      call.caller.CommHandle = line.door;
    } else {
      named.socketHandle = line.door;
    }
    ASSERT_NO_THROW(OpenCommPort(call, Chosen(call, named), "", ""));
    RemoteSend(call, "\xFF\xC4");
    EXPECT_EQ(testing::ReadBytes(line.caller, c.sent.size()), c.sent);

    ASSERT_TRUE(testing::WriteBytes(line.caller, "\xFF\xFB\x18" + c.typed));
    float count = 0;
    ASSERT_TRUE(testing::WaitForLine(call, [&] {
      RemoteWaiting(call, count);
      return count == static_cast<float>(c.keys.size());
    }));
    std::string keys, key;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      RemoteReadChar(call, key);
      keys += key;
    }
    EXPECT_EQ(keys, c.keys);
    call.serial.ShutdownAll();
  }
}

// A DOOR32.SYS serial handle is used when it is an open terminal and the
// command line names no device; otherwise DEVICE= (or the port's own
// device) is.
TEST_F(CommPortTest, ADoor32SerialHandleThatIsATerminal) {
  PtyPair handed;
  options.devicePath.clear();
  door.caller.CommType = kDoor32Serial;
  door.caller.CommHandle = handed.slave;
  ASSERT_FALSE(OpenEndsProgram());
  RemoteSend(door, "handed");
  EXPECT_EQ(testing::ReadBytes(handed.master, 6), "handed");

  Door fallBack(console, clock);
  fallBack.caller.CommPort = kPort;
  fallBack.caller.BaudRate = 2400;
  fallBack.caller.CommType = kDoor32Serial;
  fallBack.caller.CommHandle = 999;
  CommandLineOptions withDevice;
  withDevice.devicePath = pty.path;
  EXPECT_NO_THROW(OpenCommPort(fallBack, Chosen(fallBack, withDevice), "", ""));
}

// A handle that cannot be the caller's connection ends the door with a
// message on the local screen and in the report, before anything is sent.
TEST_F(CommPortTest, AHandleThatIsNoConnectedSocketEndsTheDoor) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  struct Case {
    int handle;
    std::string what;
  };
  const std::vector<Case> cases = {
      {999, "is not open!"},
      {-1, "is not open!"},  // SOCKET= with a text that is no number
      {pipeEnds[0], "is not a connected socket!"},
      {listening, "is not a connected socket!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    ScriptedConsole caseConsole;
    Door call(caseConsole, clock);
    testing::DefineDoorWindows(call, testing::AnsiWindows::kNone);
    call.caller.CommPort = kPort;
    call.caller.BaudRate = 38400;
    EXPECT_THROW(OpenCommPort(call, testing::SocketLine(c.handle), "", ""), ProgramEnd);
    const std::string message =
        "Handle " + std::to_string(c.handle) + " for the caller's line " + c.what;
    EXPECT_EQ(call.screen.Buffer().RowText(0, 0, message.size()), message);
    EXPECT_EQ(call.screen.Buffer().At(0, 0).attribute, kLightRedOnBlack);
    EXPECT_EQ(caseConsole.Reports(), std::vector<std::string>{message});
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  close(listening);
}

}  // namespace
}  // namespace harrow
