/*
 * Runs DoorClose and CarrierWait to their end and checks what they leave on the screen, in the
 * drop file and in the door's state. Both finish by throwing ProgramEnd, which the tests catch so
 * that the door can still be examined. The fixture sets up a local call on a scripted console,
 * with a clock that advances itself, and works in a scratch directory where DOOR.SYS can be
 * written. A derived fixture turns this into a remote call on a pseudo-terminal and drops the
 * carrier before the test body starts.
 */
#include "doorkit/door_close.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/open_file.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/dos_services.h"
#include "services/screen/local_screen.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"
#include "support/caller_line.h"
#include "support/door_fixture.h"
#include "support/scratch_directory.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr uint8_t kLightGreen = 0x0A;
constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kLightMagenta = 0x0D;
constexpr uint8_t kYellow = 0x0E;
// The number of lines WriteDoorSys puts in the file, the same count that the DOORSYS reader asks
// for in its message about a short file.
constexpr int kDoorSysLines = 31;
constexpr int kUserNameLine = 10;

// A clock that moves on by a fixed step at every reading, so that waits
// counted on it end without any real sleeping.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(double step) : step_(step) {
    clock_.Set(2024, 5, 1, 14, 0, 0);
    start_ = clock_.Now().epochSeconds;
  }
  // Returns the time before the step is added, so with a step of 1.0 two readings in a row differ
  // by one second.
  ClockReading Now() const override {
    const ClockReading reading = clock_.Now();
    clock_.Advance(step_);
    return reading;
  }
  // Reads the inner clock directly, so measuring the time does not move it on.
  double Elapsed() const { return clock_.Now().epochSeconds - start_; }

 private:
  // Mutable because Now() is const in the Clock interface but has to advance the time.
  mutable ManualClock clock_;
  double step_;
  double start_ = 0;
};

class DoorCloseTest : public ::testing::Test {
 protected:
  // The door is built from the console and the clock, so both members must stay declared above it.
  // The step is a parameter so that a derived fixture can choose a finer one.
  explicit DoorCloseTest(double clockStep = 1.0) : clock(clockStep), door(console, clock) {
    ConnectKit(door);
    testing::DefineDoorWindows(door);
    door.caller.DropType = "LOCAL";
    door.caller.BaudRate = 1;
    door.caller.BoardName = "The Harbour";
    door.caller.UserName = "JOHN SMITH";
    door.caller.MinutesAllowed = 60;
    door.state.CallEndsAt = clock.Now().epochSeconds + 3600;
  }

  void SetUp() override { scratch.Enter("door_close_test."); }
  void TearDown() override { scratch.Leave(); }

  // A DOOR.SYS as a board writes it, for a call on COM1.
  void WriteDoorSys() {
    // Binary mode keeps the CR LF pairs exactly as written here.
    std::ofstream file("DOOR.SYS", std::ios::binary);
    for (int line = 1; line <= kDoorSysLines; ++line) {
      if (line == 1)
        file << "COM1:\r\n";
      else if (line == 2)
        file << "2400\r\n";
      else if (line == kUserNameLine)
        file << "BOARD WROTE THIS\r\n";
      else
        file << "0\r\n";
    }
    door.caller.DropType = "DOORSYS";
    door.caller.DropFilePath = "DOOR.SYS";
  }
  // Lines are counted from 1, so number 10 gives the tenth line. A file that cannot be opened
  // gives an empty string.
  static std::string FileLine(const std::string& path, int number) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    for (int i = 0; i < number && std::getline(file, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::string Row(int row) const { return testing::TrimmedRow(door, row); }
  uint8_t Attr(int row, int column) const {
    return door.screen.Buffer().At(row, column - 1).attribute;
  }
  int RowsContaining(const std::string& text) const {
    // Counts rows and not occurrences, over rows 0 to 22, so a text found twice in one row counts
    // once.
    int count = 0;
    for (int row = 0; row < 23; ++row) count += Row(row).find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  ScriptedConsole console;
  SteppingClock clock;
  Door door;
  testing::ScratchDirectory scratch;
};

TEST_F(DoorCloseTest, SignOffLinesReplaceTheClosingSequenceUnlessBlank) {
  struct Case {
    std::string line1;
    bool closingSequence;
  };
  // A lone 0xFF character counts as a sign-off text, while an empty line and one of spaces count
  // as blank and bring the closing sequence.
  for (const Case& c : std::vector<Case>{
           {"Thanks for calling", false}, {"\xff", false}, {"", true}, {"   ", true}}) {
    SCOPED_TRACE("sign-off line 1 \"" + c.line1 + "\"");
    // A fresh console, clock and door for each case, because a door that has been closed keeps its
    // state and its screen.
    ScriptedConsole caseConsole;
    SteppingClock caseClock(1.0);
    Door caseDoor(caseConsole, caseClock);
    ConnectKit(caseDoor);
    testing::DefineDoorWindows(caseDoor, testing::AnsiWindows::kMain);
    caseDoor.caller = door.caller;
    caseDoor.state.CallEndsAt = door.state.CallEndsAt;
    caseDoor.state.SignOffLine1 = c.line1;
    caseDoor.state.SignOffLine2 = "Goodbye";

    EXPECT_THROW(DoorClose(caseDoor), ProgramEnd);

    const ScreenBuffer& screen = caseDoor.screen.Buffer();
    auto row = [&](int r) {
      // Cuts trailing blanks. For a row of spaces find_last_not_of gives npos, and npos + 1 wraps
      // to 0, so the whole text is erased.
      std::string text = screen.RowText(r, 0, 79);
      return text.erase(text.find_last_not_of(' ') + 1);
    };
    if (c.closingSequence) {
      EXPECT_EQ(row(0), "Closing Door . . . Click!");
      EXPECT_EQ(row(1), "Returning you to The Harbour . . . Please wait . . .");
      EXPECT_EQ(screen.At(0, 0).attribute, kLightGreen);
      // Column 13 is the first dot after "Closing Door ", and column 19 below is the C of
      // "Click!", so the three parts of the line are checked for their own colours.
      EXPECT_EQ(screen.At(0, 13).attribute, kLightMagenta);
      EXPECT_EQ(screen.At(0, 19).attribute, kLightRed);
      EXPECT_EQ(screen.At(1, 0).attribute, kYellow);
    } else {
      EXPECT_EQ(row(0), c.line1);
      EXPECT_EQ(screen.At(0, 0).attribute, kLightGreen);
      EXPECT_EQ(row(1), "Goodbye");
      EXPECT_EQ(screen.At(1, 0).attribute, kLightMagenta);
    }
    EXPECT_EQ(caseConsole.Beeps(), 0);
    EXPECT_GT(caseConsole.Shows(), 0) << "the last screen is shown before the end";
  }
}

TEST_F(DoorCloseTest, LocalCallWritesNothingAndRestoresSharing) {
  door.caller.DropFilePath = "DOOR.SYS";
  door.state.SignOffLine1 = "Bye";
  door.state.NetworkMode = 1;
  // Sets values that differ from the 3 and 1 expected after the close, so the test can tell that
  // the close put them back.
  SetShareRetry(door, 5, 2);
  EXPECT_THROW(DoorClose(door), ProgramEnd);
  EXPECT_FALSE(std::filesystem::exists("DOOR.SYS"));
  EXPECT_EQ(door.state.ShareRetries, 3);
  EXPECT_EQ(door.state.ShareRetryDelay, 1);
}

TEST_F(DoorCloseTest, TheDropFileIsWrittenBackOnlyOnce) {
  WriteDoorSys();
  door.state.SignOffLine1 = "Bye";
  EXPECT_THROW(DoorClose(door), ProgramEnd);
  EXPECT_EQ(FileLine("DOOR.SYS", kUserNameLine), "JOHN SMITH");

  door.caller.UserName = "SOMEONE ELSE";
  EXPECT_THROW(DoorClose(door), ProgramEnd);
  EXPECT_EQ(FileLine("DOOR.SYS", kUserNameLine), "JOHN SMITH");
}

// A remote call on a pseudo-terminal whose caller has hung up. The clock
// moves a hundredth of a second a reading: a wait for the closing dots would
// take hundreds of readings.
class LostCarrierTest : public DoorCloseTest {
 protected:
  LostCarrierTest() : DoorCloseTest(0.01) {}

  void SetUp() override {
    DoorCloseTest::SetUp();
    ASSERT_FALSE(pty.path.empty());
    WriteDoorSys();
    door.caller.BaudRate = 2400;
    door.caller.CommPort = 1;
    door.caller.DataBits = 8;
    OpenCommPort(door, testing::DeviceLine(pty.path), "", "");
    // The carrier has to be seen as present first; otherwise its absence after the hang-up would
    // prove nothing.
    ASSERT_EQ(CarrierPresent(door), 1);
    // Closing the master end is the caller hanging up. The loss may not show at once, hence the
    // wait on the next line.
    pty.CloseMaster();
    ASSERT_TRUE(testing::WaitForLine(door, [&] { return CarrierPresent(door) == 0; }));
  }

  // Asks the driver for the modem status of port 1, the port opened in SetUp; a result of 0 means
  // that it still answers.
  bool PortStillOpen() {
    ModemStatus status;
    int16_t result = 0;
    door.serial.ComModemStatus(1, status, result);
    return result == 0;
  }

  testing::PtyPair pty;
};

TEST_F(LostCarrierTest, DuringTheSignOffTheInnerCloseWritesOnceAndEndsWithoutPausing) {
  EXPECT_THROW(DoorClose(door), ProgramEnd);

  EXPECT_EQ(RowsContaining("Carrier Dropped..."), 1);
  EXPECT_EQ(RowsContaining("Returning you to The Harbour"), 1) << "the outer close never went on";
  EXPECT_EQ(FileLine("DOOR.SYS", kUserNameLine), "JOHN SMITH");
  EXPECT_EQ(door.caller.BaudRate, 1);
  // At 0.01 seconds a reading, this allows fewer than about 100 readings since the fixture was
  // built, set-up included.
  EXPECT_LT(clock.Elapsed(), 1) << "no pause for a caller who has gone";
  EXPECT_TRUE(PortStillOpen()) << "left to the driver's shutdown";
}

TEST_F(LostCarrierTest, CarrierWaitEndsTheCallAtOnce) {
  door.state.SignOffLine1 = "Bye";
  // The 30 must not be waited out: the check below allows less than one second on the door's
  // clock.
  EXPECT_THROW(CarrierWait(door, 30), ProgramEnd);

  EXPECT_EQ(RowsContaining("Carrier Dropped..."), 1);
  EXPECT_EQ(RowsContaining("Bye"), 1);
  EXPECT_EQ(FileLine("DOOR.SYS", kUserNameLine), "JOHN SMITH");
  EXPECT_LT(clock.Elapsed(), 1);
}

}  // namespace
}  // namespace harrow
