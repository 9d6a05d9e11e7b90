// DOOR32.SYS: the eleven lines, the line it names, the faults that stop the
// door, and the files real boards write.
#include "doorkit/drop_files/drop_door32.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/caller_info.h"
#include "doorkit/door.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_test_support.h"

namespace harrow {
namespace {

using droptest::Decoded;
using droptest::JoinLines;
using droptest::ReadBytes;
using droptest::With;

std::vector<std::string> TelnetLines() {
  return {"2",  "7", "38400", "Cedar Hollow BBS 1.0", "42", "John Smith", "JSmith", "30",
          "45", "1", "2"};
}

Decoded Decode(const std::string& text) { return droptest::DecodeWith(DecodeDoor32, text); }

TEST(Door32Decode, TakesEveryLineInTurn) {
  const Decoded d = Decode(JoinLines(TelnetLines()));
  EXPECT_EQ(d.caller.CommType, kDoor32Telnet);
  EXPECT_EQ(d.caller.CommHandle, 7);
  EXPECT_EQ(d.caller.BaudRate, 38400);
  EXPECT_EQ(d.caller.RecordNumber, 42);
  EXPECT_EQ(d.caller.UserName, "John Smith");  // the real name, not the alias
  EXPECT_EQ(d.caller.Security, 30);
  EXPECT_EQ(d.caller.MinutesAllowed, 45);
  EXPECT_EQ(d.caller.GraphicsMode, 1);
  EXPECT_EQ(d.caller.NodeNumber, 2);
  // Neither the port number nor the data bits has a line of its own among the eleven, so both must
  // be right without the file naming them.
  EXPECT_EQ(d.caller.CommPort, 1);
  EXPECT_EQ(d.caller.DataBits, 8);
  EXPECT_FALSE(d.rules.localCall);
  // The whole name arrives on one line, so the split into first and last name is left to a later
  // step, which the Door32Reader tests see through StartCall.
  EXPECT_TRUE(d.rules.splitName);
  EXPECT_FALSE(d.rules.singleNode);
}

TEST(Door32Decode, EmulationAndCommType) {
  struct Case {
    const char* emulation;
    float graphics;
  };
  // Emulations 0, 1 and 2 pass straight through as the graphics mode, while 3 and 4 fold back to
  // 1.
  const Case emulations[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 1}, {"4", 1}};
  for (const Case& test : emulations) {
    SCOPED_TRACE(test.emulation);
    EXPECT_EQ(Decode(JoinLines(With(TelnetLines(), 10, test.emulation))).caller.GraphicsMode,
              test.graphics);
  }
  EXPECT_TRUE(Decode(JoinLines(With(TelnetLines(), 1, "0"), "\n")).rules.localCall);
  EXPECT_FALSE(Decode(JoinLines(With(TelnetLines(), 1, "1"))).rules.localCall);
}

TEST(Door32Decode, BadFilesAreFaults) {
  std::vector<std::string> five = TelnetLines();
  five.resize(5);
  // A number must parse before its range is tested: "socket" fails the first check, while "-1"
  // passes it and fails the second. For a short file the message gives the last line present, here
  // 5.
  droptest::ExpectFaults(
      DecodeDoor32,
      {
          {JoinLines(five), "ends at line 5; 11 lines expected"},
          {JoinLines(With(TelnetLines(), 2, "socket")), "line 2: a number was expected"},
          {JoinLines(With(TelnetLines(), 9, "lots")), "line 9: a number was expected"},
          {JoinLines(With(TelnetLines(), 1, "3")), "line 1: comm type 3 is not 0, 1 or 2"},
          {JoinLines(With(TelnetLines(), 1, "-1")), "line 1: comm type -1 is not 0, 1 or 2"},
      });
}

// What two boards really write: one hands its socket with comm type 2 but
// no handle (the door is on standard I/O there), the other names its socket
// under comm type 0 and writes seconds where minutes belong.
TEST(Door32Decode, PeerFiles) {
  struct Case {
    const char* path;
    int commType;
    int handle;
    const char* userName;
    float minutes;
    float graphics;
    float node;
  };
  // The seconds are kept as they stand and not divided: 2700 stays 2700 minutes, although it is 45
  // minutes' worth of seconds.
  const Case cases[] = {
      {"enigma/john_smith/door32.sys", 2, -1, "John Smith", 546, 1, 2},
      {"enigma/merlin_sysop/door32.sys", 2, -1, "Merlin", 546, 1, 1},
      {"enigma/obrien_pat/door32.sys", 2, -1, "Patrick O'Brien", 546, 1, 27},
      {"wwiv/john_smith/door32.sys", 0, 7, "John Smith", 2700, 1, 2},
      {"wwiv/merlin_sysop/door32.sys", 0, 0, "Merlin", 5400, 1, 1},
      {"wwiv/obrien_pat/door32.sys", 0, 9, "Patrick O'Brien", 420, 0, 27},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    const Decoded d = Decode(ReadBytes(droptest::FixtureDir() / "peer" / test.path));
    EXPECT_EQ(d.caller.CommType, test.commType);
    EXPECT_EQ(d.caller.CommHandle, test.handle);
    EXPECT_EQ(d.caller.UserName, test.userName);
    EXPECT_EQ(d.caller.MinutesAllowed, test.minutes);
    EXPECT_EQ(d.caller.GraphicsMode, test.graphics);
    EXPECT_EQ(d.caller.NodeNumber, test.node);
  }
}

class Door32Reader : public droptest::DoorTest {};

TEST_F(Door32Reader, ALocalCallSplitsTheRealName) {
  const auto path =
      PlaceDropFile("door32.sys", JoinLines(With(TelnetLines(), 1, "0"), "\n"), "DOOR32");
  // The bytes are kept from before the call so that the last check can prove that starting it
  // leaves the board's file unchanged.
  const std::string before = ReadBytes(path);

  StartCall();

  EXPECT_EQ(door_.caller.BaudRate, 1);
  EXPECT_EQ(door_.caller.CommPort, 0);
  EXPECT_EQ(door_.caller.FirstName, "John");
  EXPECT_EQ(door_.caller.LastName, "Smith");
  EXPECT_EQ(door_.caller.EndMinute, 10 * 60 + 45);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(Door32Reader, ADamagedFileEndsTheDoorWithItsMessage) {
  PlaceDropFile("DOOR32.SYS", JoinLines(With(TelnetLines(), 1, "7")), "DOOR32");
  EXPECT_THROW(StartCall(), ProgramEnd);
  EXPECT_TRUE(ScreenShows("Drop file ( " + door_.caller.DropFilePath +
                          " ) line 1: comm type 7 is not 0, 1 or 2"))
      << ScreenText();
  EXPECT_EQ(door_.caller.UserName, "");
}

// A board that calls every session local in its DOOR32.SYS yet hands over the
// caller's socket on the command line: the call runs on that socket.
TEST_F(Door32Reader, ASocketOnTheCommandLineKeepsALocalFileRemote) {
  // A connected socket pair gives the serial code a real descriptor to open without any network.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The handle has to be in the options before StartCall, which decides there between a local and
  // a remote call.
  options_.socketHandle = ends[0];
  PlaceDropFile("door32.sys", JoinLines(With(TelnetLines(), 1, "0")), "DOOR32");

  StartCall();

  EXPECT_EQ(door_.caller.BaudRate, 38400);
  int waiting = 0;
  // Starting from -1 means that the 0 checked below must have come from ComWaiting.
  int16_t result = -1;
  door_.serial.ComWaiting(1, waiting, result);
  EXPECT_EQ(result, 0) << "the port is open on the socket";
  // The ports are shut down before the descriptors are closed, so no port is left holding a number
  // the system may hand out again.
  door_.serial.ShutdownAll();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace harrow
