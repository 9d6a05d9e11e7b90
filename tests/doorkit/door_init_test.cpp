/*
 * Runs DoorInit from a command line and a configuration file and checks the door it leaves, or the
 * message with which it ends the program. Failed starts throw ProgramEnd, and their message is
 * looked for on the screen, in the console's reports or in both. The tests first write their
 * configuration and drop files into a scratch directory, then start a door there, with a separate
 * console and door for each row of a table. The last test checks the file lookup by itself.
 */
#include "doorkit/door_init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/file_exists.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/dos_services.h"
#include "services/screen/local_screen.h"
#include "support/door_fixture.h"
#include "support/scratch_directory.h"
#include "support/scripted_console.h"
#include "support/text_file_reader.h"

namespace harrow {
namespace {

constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;
const char* const kExample1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const char* const kExample2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

// Each test runs in a directory of its own, the configuration beside it.
class DoorInitTest : public ::testing::Test {
 protected:
  // The fixed time of 14:07:30 is what lets the local start expect "14:07" in WildcatLine10.
  DoorInitTest() : door(console, clock) { clock.Set(2024, 5, 1, 14, 7, 30); }

  void SetUp() override { scratch.Enter("door_init_test."); }
  void TearDown() override { scratch.Leave(); }

  // Ends each line with CR LF and opens the file in binary mode so that the bytes stay as given.
  // An existing file of that name is replaced.
  static void WriteFile(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream file(name, std::ios::binary);
    for (const std::string& line : lines) file << line << "\r\n";
  }
  static void WriteConfig(const std::string& dropFile) {
    WriteFile("door.cfg", {dropFile, "The Harbour", "Ann", "Smith", "LIST.TXT", "LIST.ANS"});
  }
  std::string Row(int row) const { return testing::TrimmedRow(door, row); }
  uint8_t Attr(int row) const { return door.screen.Buffer().At(row, 0).attribute; }

  ScriptedConsole console;
  ManualClock clock;
  Door door;
  testing::ScratchDirectory scratch;
};

TEST_F(DoorInitTest, StartUpErrorsEndWithTheirMessages) {
  // Three lines, one short of the four that start-up needs, which gives the "is not complete"
  // message.
  WriteFile("SHORT.CFG", {"PCBOARD.SYS", "The Harbour", "Ann"});
  // A directory exists but cannot be read as a file, so it must get a message other than "not
  // found".
  std::filesystem::create_directory("CFGDIR");
  // The flag tells whether the two usage examples follow the message. They belong to a missing
  // configuration name and not to a file that is absent or unusable.
  struct Case {
    const char* arguments;
    std::string message;
    bool examples;
  };
  const std::vector<Case> cases = {
      {"", "No configuration file given!", true},
      {"   ", "No configuration file given!", true},
      {"LOCAL", "Must still include a configuration file for local mode use!", true},
      {"local IRQ=4", "Must still include a configuration file for local mode use!", true},
      {"NOSUCH.CFG", "Configuration file ( NOSUCH.CFG ) not found!", false},
      {"short.cfg local", "Configuration file ( SHORT.CFG ) is not complete!", false},
      {"CFGDIR", "Configuration file ( CFGDIR ) cannot be read!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScriptedConsole caseConsole;
    Door caseDoor(caseConsole, clock);
    EXPECT_THROW(DoorInit(caseDoor, c.arguments), ProgramEnd);
    auto row = [&](int r) {
      std::string text = caseDoor.screen.Buffer().RowText(r, 0, 79);
      return text.erase(text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(0), c.message);
    EXPECT_EQ(caseDoor.screen.Buffer().At(0, 0).attribute, kLightRed);
    // Without examples the row must be blank, so this also catches usage lines shown after the
    // wrong message.
    EXPECT_EQ(row(1), c.examples ? kExample1 : "");
    EXPECT_EQ(row(2), c.examples ? kExample2 : "");
    if (c.examples) {
      EXPECT_EQ(caseDoor.screen.Buffer().At(1, 0).attribute, kYellow);
    }
    EXPECT_GT(caseConsole.Shows(), 0) << "shown before the program ends";
    // The report holds the message alone, even where the screen also shows the examples.
    EXPECT_EQ(caseConsole.Reports(), std::vector<std::string>{c.message});
  }
}

// One configuration for every node: the board names each node's drop file
// on the command line, its letter case kept, and the type follows from it.
TEST_F(DoorInitTest, DropFileOnTheCommandLineStandsForLineOne) {
  WriteConfig("PCBOARD.SYS");
  std::filesystem::create_directory("Node2");
  // Only ten lines, so the DOORSYS reader stops with a message naming the path, the line reached
  // and the 31 lines it wants. That message proves which file and which reader were chosen,
  // although the configuration names PCBOARD.SYS.
  WriteFile("Node2/door.sys", {"COM0:", "0", "8", "2", "N", "N", "N", "N", "N", "JOHN SMITH"});

  EXPECT_THROW(DoorInit(door, "door.cfg DROPFILE=Node2/door.sys"), ProgramEnd);

  EXPECT_EQ(door.caller.DropFilePath, "Node2/door.sys");
  EXPECT_EQ(door.caller.DropType, "DOORSYS");
  const std::string message = "Drop file ( Node2/door.sys ) ends at line 10; 31 lines expected";
  EXPECT_EQ(console.Reports(), std::vector<std::string>{message});
}

TEST_F(DoorInitTest, LocalStartInAnyLetterCase) {
  WriteConfig("C:\\PCB\\PCBOARD.SYS");
  // Typed answers for a local start: the name, then "y". They must be queued before DoorInit runs,
  // as it asks for them itself. The name is expected in upper case, and GraphicsMode as 1.
  console.QueueKeys("john smith\ry\r");
  DoorInit(door, "  door.cfg local locked:57600 extra");

  EXPECT_EQ(door.caller.DropType, "LOCAL");
  EXPECT_EQ(door.caller.DropFilePath, "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(door.caller.BoardName, "The Harbour");
  EXPECT_EQ(door.caller.SysopFirst, "Ann");
  EXPECT_EQ(door.caller.SysopLast, "Smith");
  EXPECT_EQ(door.caller.UserName, "JOHN SMITH");
  EXPECT_EQ(door.caller.GraphicsMode, 1);
  EXPECT_EQ(door.caller.TimeCredit, 0);
  EXPECT_EQ(door.caller.WildcatLine10.Str(), "14:07");
  // 57600 is held as negative hundreds, hence -576.
  EXPECT_EQ(door.state.LockedSpeed, -576);
  EXPECT_EQ(door.state.CommandLine, "EXTRA");
  EXPECT_EQ(door.state.NetworkMode, 1) << "sharing is always there";
  EXPECT_EQ(door.state.ShareRetries, 5);
  EXPECT_EQ(door.state.ShareRetryDelay, 2);

  std::string line;
  // ASSERT stops the test here if no file is open, before the optional is used on the next line.
  ASSERT_TRUE(door.configFile.has_value());
  ASSERT_TRUE(door.configFile->ReadLine(line));
  EXPECT_EQ(line, "LIST.TXT") << "left at line 5 for the application";

  const DoorState& state = door.state;
  // The set holds the characters 1 to 255, leaving out 0. Its size is asserted first because
  // front() and back() need a string that is not empty.
  ASSERT_EQ(state.AllowedKeys.size(), 255u);
  EXPECT_EQ(static_cast<unsigned char>(state.AllowedKeys.front()), 1);
  // The cast matters where char is signed: there the last character would compare as -1 and not
  // 255.
  EXPECT_EQ(static_cast<unsigned char>(state.AllowedKeys.back()), 255);
  EXPECT_EQ(state.AllKeys, state.AllowedKeys);
  EXPECT_EQ(state.InputColour, 11);
  EXPECT_EQ(state.KeyTimeout, 300);
  EXPECT_EQ(state.EchoMask, "");
  EXPECT_EQ(state.LocalWindow, 1);
  EXPECT_EQ(state.VideoSegment, 0xB800);
  EXPECT_EQ(state.ScrollUpKey, "+");
  EXPECT_EQ(state.ScrollDownKey, "-");
  EXPECT_EQ(state.PageText, "Paging Sysop (SPACE aborts)");
  EXPECT_EQ(state.NoSysopText, "Sorry, the sysop isn't around right now!");
  EXPECT_EQ(state.ScrollHelp, "Use + and - keys to scroll - Press ENTER to select");
  EXPECT_EQ(state.NumberHelp, "Type the number of your selection and press ENTER");
  EXPECT_EQ(state.NotFoundText, "File not found - Please report to sysop!");

  // The row starts at 0, which the check for 24 would reject if the call left it untouched.
  int row = 0, column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(2, row, column, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(row, 24) << "the status window is rows 24 and 25";
}

// The drop file named in the configuration is missing in every case, so
// the chosen reader ends the program with its message.
TEST_F(DoorInitTest, DropTypeFromTheFileNameAndTheSwitches) {
  struct Case {
    const char* arguments;
    const char* dropFile;
    const char* type;
  };
  // A type word on the command line overrides the file name: door32 turns door.sys into DOOR32.
  // Without one, only the last part of the path decides, after either kind of slash, so
  // dorinfo/door.sys is DOORSYS and not a DORINFO type. With both doorsys and wildcat given,
  // WILDCAT wins.
  const std::vector<Case> cases = {
      {"door.cfg", "PCBOARD.SYS", "PCB14"},
      {"door.cfg", "door.sys", "DOORSYS"},
      {"door.cfg", "door32.sys", "DOOR32"},
      {"door.cfg door32", "door.sys", "DOOR32"},
      {"door.cfg", "DOOR.SYS", "DOORSYS"},
      {"door.cfg pcb122", "PCBOARD.SYS", "PCB122"},
      {"door.cfg doorsys wildcat", "DORINFO1.DEF", "WILDCAT"},
      {"door.cfg", "dorinfo/door.sys", "DOORSYS"},
      {"door.cfg", "BBS\\DORINFO\\CALLINFO.BBS", "WILDCAT"},
      {"door.cfg device=/dev/pts/Local7", "PCBOARD.SYS", "PCB14"},
  };
  // Folders named like a type, so that only the file in them is missing.
  std::filesystem::create_directory("dorinfo");
  std::filesystem::create_directories("BBS/DORINFO");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " / " + c.dropFile);
    WriteConfig(c.dropFile);
    ScriptedConsole caseConsole;
    Door caseDoor(caseConsole, clock);
    EXPECT_THROW(DoorInit(caseDoor, c.arguments), ProgramEnd);
    EXPECT_EQ(caseDoor.caller.DropType, c.type);
    const std::string shown = caseDoor.screen.Buffer().RowText(1, 0, 79);
    // Searches within the row because other text may surround the message. The path must appear
    // just as the configuration spells it, slashes and letter case included.
    EXPECT_NE(shown.find(std::string("Could not find ( ") + c.dropFile + " )!"), std::string::npos)
        << shown;
  }
}

TEST_F(DoorInitTest, FileExistsIgnoresLetterCase) {
  WriteFile("Door.Cfg", {"x"});
  std::filesystem::create_directory("NODE1");
  // Found is -1 and not found is 0, so callers must not test for 1.
  EXPECT_EQ(FileExists("Door.Cfg"), -1);
  EXPECT_EQ(FileExists("DOOR.CFG"), -1);
  EXPECT_EQ(FileExists("NODE1"), -1) << "directories count";
  EXPECT_EQ(FileExists("NOSUCH.CFG"), 0);
  // A pattern that matches no file counts as not found.
  EXPECT_EQ(FileExists("*.XYZ"), 0);
}

}  // namespace
}  // namespace harrow
