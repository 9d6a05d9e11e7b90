// The read and the write-back on real files: finding the drop file, the
// messages for a missing or damaged one, the log-on steps every reader ends
// with, and replacing the file at close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/drop_files/drop_files.h"
#include "doorkit/drop_files/drop_test_support.h"
#include "services/serial/serial_driver.h"

namespace harrow {
namespace {

using droptest::JoinLines;
using droptest::Padded;
using droptest::ReadBytes;
using droptest::RecordBytes;
using droptest::WriteBytes;

// A PC text attribute holds the foreground in its low four bits and the background above them, so
// 12 is colour 12 on background 0.
constexpr int kLightRedOnBlack = 12;

// A local caller's DOOR.SYS.
std::vector<std::string> LocalDoorSys(const std::string& name = "JOHN SMITH") {
  return droptest::DoorSysLines("COM0:", name);
}

// Adds nothing to DoorTest but the suite's name; each test gets a new door at 10:00:00 and an
// empty scratch directory of its own.
class DropReaders : public droptest::DoorTest {};

TEST_F(DropReaders, AMissingFileEndsWithItsMessage) {
  for (const DropFileType& row : DropFileTypes()) {
    SCOPED_TRACE(std::string(row.type));
    door_.caller.DropType = row.type;
    door_.caller.DropFilePath = (root_ / "NOFILE.SYS").string();
    EXPECT_THROW(ReadDropFile(door_, row.decode), ProgramEnd);
    const std::string message = "Could not find ( " + door_.caller.DropFilePath + " )!";
    EXPECT_TRUE(ScreenShows(message)) << ScreenText();
    EXPECT_EQ(AttributeOf(message), kLightRedOnBlack);
  }
}

// A directory where the drop file belongs gets a message of the door's own,
// at start and at close.
TEST_F(DropReaders, ADirectoryNamedAsTheDropFileIsToldAsSuch) {
  for (const DropFileType& row : DropFileTypes()) {
    SCOPED_TRACE(std::string(row.type));
    door_.caller.DropType = row.type;
    door_.caller.DropFilePath = (root_ / "DOOR.SYS").string();
    // The path is the same for each row, so from the second pass on the directory already exists;
    // create_directory then returns false without throwing.
    std::filesystem::create_directory(door_.caller.DropFilePath);
    const std::string message =
        "Drop file ( " + door_.caller.DropFilePath + " ) is a directory, not a file";
    EXPECT_THROW(ReadDropFile(door_, row.decode), ProgramEnd);
    EXPECT_TRUE(ScreenShows(message)) << ScreenText();
    EXPECT_EQ(AttributeOf(message), kLightRedOnBlack);
    // A row without a build function has no write-back, so only its read can be checked.
    if (row.build == nullptr) continue;
    // At the start the fault ends the program with ProgramEnd; at the close the same fault may
    // only put a message on the screen.
    EXPECT_NO_THROW(WriteDropFile(door_, row.build));
    EXPECT_TRUE(ScreenShows(message + " - not written back")) << ScreenText();
    EXPECT_TRUE(std::filesystem::is_directory(door_.caller.DropFilePath));
  }
}

// Every text layout names the line a file cut short ends at and the lines
// its row says it has.
TEST_F(DropReaders, EveryTextLayoutRefusesAFileOneLineShort) {
  for (const DropFileType& row : DropFileTypes()) {
    // A row with 0 lines has no line count that a file could fall short of.
    if (row.lines == 0) continue;
    SCOPED_TRACE(std::string(row.type));
    const std::vector<std::string> lines(static_cast<std::size_t>(row.lines - 1), "0");
    PlaceDropFile("DROP.TXT", JoinLines(lines), std::string(row.type));
    EXPECT_THROW(ReadDropFile(door_, row.decode), ProgramEnd);
    const std::string what = "ends at line " + std::to_string(row.lines - 1) + "; " +
                             std::to_string(row.lines) + " lines expected";
    EXPECT_TRUE(ScreenShows("Drop file ( " + door_.caller.DropFilePath + " ) " + what))
        << ScreenText();
  }
}

TEST_F(DropReaders, ADamagedFileEndsWithAMessageNamingTheLine) {
  struct Case {
    const char* dropType;
    std::string bytes;
    std::string what;
  };
  std::vector<std::string> badNumber = LocalDoorSys();
  badNumber[15] = "many";
  std::vector<std::string> shortFile = LocalDoorSys();
  shortFile.resize(12);
  const Case cases[] = {
      {"DOORSYS", JoinLines(badNumber), "line 16: a number was expected"},
      {"DOORSYS", JoinLines(shortFile), "ends at line 12; 31 lines expected"},
      {"PCB14", std::string(100, ' '), "is 100 bytes long; 128 bytes expected"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    PlaceDropFile("DOOR.SYS", test.bytes, test.dropType);
    EXPECT_THROW(ReadDropFile(door_, FindDropType(test.dropType)->decode), ProgramEnd);
    const std::string message = "Drop file ( " + door_.caller.DropFilePath + " ) " + test.what;
    EXPECT_TRUE(ScreenShows(message)) << ScreenText();
    EXPECT_EQ(AttributeOf(message), kLightRedOnBlack);
    EXPECT_EQ(door_.caller.UserName, "");  // nothing half-read is kept
    EXPECT_EQ(ReadBytes(root_ / "DOOR.SYS"), test.bytes);
  }
}

TEST_F(DropReaders, ALocalCallFinishesTheLogOn) {
  std::filesystem::create_directories(root_ / "nodes");
  // The file on disk is in lower case with bare line feeds, while the path below is in upper case
  // with backslashes; the read has to cope with both differences.
  WriteBytes(root_ / "nodes" / "door.sys", JoinLines(LocalDoorSys(), "\n"));
  // The board names it in DOS style: upper case, backslashes.
  door_.caller.DropFilePath = root_.string() + "\\NODES\\DOOR.SYS";
  door_.caller.DropType = "DOORSYS";
  // These two start away from the values checked at the end (7 and 0), so the checks prove that
  // the log-on sets them.
  door_.state.ForeColour = 3;
  door_.state.LocalEchoOff = 1;

  StartCall();

  const CallerInfo& caller = door_.caller;
  EXPECT_EQ(caller.UserName, "JOHN SMITH");
  EXPECT_EQ(caller.FirstName, "JOHN");
  EXPECT_EQ(caller.LastName, "SMITH");
  EXPECT_EQ(caller.SysopFullName, "Sam Jones");
  EXPECT_EQ(caller.BaudRate, 1);
  EXPECT_EQ(caller.CommPort, 0);
  EXPECT_EQ(caller.DataBits, 8);
  // Minutes since midnight: 10:00 is 600, and the 45 minutes the file allows make 645.
  EXPECT_EQ(caller.EndMinute, 10 * 60 + 45);
  EXPECT_EQ(door_.state.MinutesLeftNow, 45);
  EXPECT_EQ(caller.LogonTime, "10:00");
  EXPECT_EQ(caller.IsSysop, 0);
  EXPECT_EQ(door_.state.LocalEchoOff, 0);
  EXPECT_EQ(door_.state.ForeColour, 7);
}

TEST_F(DropReaders, AQuotedSysopNameIsTheSysop) {
  // The quotes belong to the file's name line; they have to be gone before the name can match the
  // Sam Jones that SetUp gives as the sysop.
  PlaceDropFile("DOOR.SYS", JoinLines(LocalDoorSys("\"Sam Jones\"")), "DOORSYS");
  StartCall();
  EXPECT_EQ(door_.caller.UserName, "Sam Jones");
  EXPECT_EQ(door_.caller.IsSysop, 1);
}

TEST_F(DropReaders, TheSysopIsSysopByFirstNameOrTheFullName) {
  struct Case {
    const char* userName;
    float isSysop;
  };
  // Both comparisons are exact in case and length: the first name must be "Sysop", or the whole
  // name must equal SysopFullName. "SAM" alone is only part of the full name and does not count.
  const Case cases[] = {
      {"Sysop", 1},      {"Sysop Smith", 1}, {"SYSOP", 0},     {"sysop", 0},
      {"Sysops Den", 0}, {"SAM JONES", 1},   {"Sam Jones", 0}, {"SAM", 0},
  };
  for (const Case& test : cases) {
    // A new door for each case, so that no name or sysop mark is carried over from the case
    // before.
    Door door(console_, clock_);
    door.caller.SysopFullName = "SAM JONES";
    door.caller.UserName = test.userName;
    door.caller.BaudRate = 1;
    FinishLogon(door, {});
    EXPECT_EQ(door.caller.IsSysop, test.isSysop) << test.userName;
  }
}

TEST_F(DropReaders, LayoutRulesOfTheFinish) {
  // A name without a blank is all first name.
  door_.caller.UserName = "MERLIN";
  // Must be cleared by the split, or the name of an earlier caller would stay beside MERLIN.
  door_.caller.LastName = "LEFT OVER";
  door_.caller.PageBell = -1;
  door_.caller.CallerAlarm = -1;
  door_.caller.NodeNumber = 5;
  LayoutRules rules;
  // With this rule the node becomes 1 whatever the record held, here 5.
  rules.singleNode = true;
  FinishLogon(door_, rules);
  EXPECT_EQ(door_.caller.FirstName, "MERLIN");
  EXPECT_EQ(door_.caller.LastName, "");
  EXPECT_EQ(door_.caller.PageBell, 0);
  EXPECT_EQ(door_.caller.CallerAlarm, 0);
  EXPECT_EQ(door_.caller.NodeNumber, 1);

  // A layout that gives the two names keeps them.
  Door door(console_, clock_);
  door.caller.UserName = "JOHN SMITH";
  door.caller.FirstName = "JOHN";
  // Splitting "JOHN SMITH" would give "SMITH"; the extra Q shows whether the layout's own last
  // name was kept.
  door.caller.LastName = "Q SMITH";
  door.caller.BaudRate = 1;
  // Back to the defaults first, so that singleNode from the case above does not carry over.
  rules = {};
  rules.splitName = false;
  FinishLogon(door, rules);
  EXPECT_EQ(door.caller.LastName, "Q SMITH");
}

TEST_F(DropReaders, ARemoteCallOpensTheCallersLine) {
  // Has to live until the end of the test: its destructor closes the master side, and the door's
  // port is the slave side of the same line.
  droptest::PseudoTerminal line;
  ASSERT_FALSE(line.SlaveName().empty());
  options_.devicePath = line.SlaveName();
  std::vector<std::string> remote = LocalDoorSys();
  remote[0] = "COM1:";
  PlaceDropFile("DOOR.SYS", JoinLines(remote), "DOORSYS");

  StartCall();

  EXPECT_EQ(door_.caller.BaudRate, 19200);
  EXPECT_EQ(door_.caller.CommPort, 1);
  int waiting = 0;
  // Starts at -1 so that the 0 checked below can only come from ComWaiting.
  int16_t result = -1;
  door_.serial.ComWaiting(1, waiting, result);
  EXPECT_EQ(result, 0);  // the port is open
}

TEST_F(DropReaders, TheWriteBackReplacesTheFileUnderItsOwnName) {
  const auto path = root_ / "door.sys";
  WriteBytes(path, JoinLines(LocalDoorSys(), "\n"));
  ::chmod(path.c_str(), 0640);
  door_.caller.DropFilePath = (root_ / "DOOR.SYS").string();
  door_.caller.DropType = "DOORSYS";
  StartCall();
  // Five of the 45 minutes pass, leaving the 40 minutes and 2400 seconds that DoorSysWrittenBack
  // lists.
  clock_.Advance(5 * 60);

  WriteBack();

  const std::vector<std::string> expected = droptest::DoorSysWrittenBack("COM0:");
  // The file was read with bare line feeds but comes back with carriage return and line feed, the
  // default of JoinLines.
  EXPECT_EQ(ReadBytes(path), JoinLines(expected));
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"door.sys"});  // no stray temporary file
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(DropReaders, PcBoardCreditsGoBackInTheRecord) {
  RecordBytes pcb14(128);
  pcb14.Text(0, " 0 0 0 0")
      .Text(11, "Y")
      .Text(13, "    0")
      .Text(18, "Local")
      .Text(84, "JOHN SMITH");
  pcb14.Int16(78, 7).Int16(109, 45).Text(125, "1");
  PlaceDropFile("PCBOARD.SYS", pcb14.str(), "PCB14");
  StartCall();
  door_.caller.TimeCredit = 10;
  WriteBack();
  const std::string written = ReadBytes(root_ / "PCBOARD.SYS");
  // 17 is 0x11, low byte first. The length is given because the string would otherwise end at the
  // zero byte.
  EXPECT_EQ(written.substr(78, 2), std::string("\x11\x00", 2));  // 7 + 10

  // 45 minutes at 10:00; at 10:15 30 are left, and 10 were credited.
  RecordBytes pcb12(128);
  // This layout holds the time as a Single in seconds: 2700 less 900 used plus 600 credited gives
  // the 2400 expected below.
  pcb12.Text(0, " 0 0 0 0").Text(10, "Loca").Text(14, "JOHN SMITH").Single(76, 2700.0F);
  PlaceDropFile("PCBOARD.SYS", pcb12.str(), "PCB121");
  StartCall();
  clock_.Advance(15 * 60);
  door_.caller.TimeCredit = 10;
  WriteBack();
  EXPECT_EQ(ReadBytes(root_ / "PCBOARD.SYS").substr(76, 4),
            RecordBytes(4).Single(0, 2400.0F).str());
}

TEST_F(DropReaders, AFileGoneAtCloseGivesAMessageAndNoFile) {
  for (const DropFileType& row : DropFileTypes()) {
    if (row.build == nullptr) continue;
    SCOPED_TRACE(std::string(row.type));
    door_.caller.DropType = row.type;
    door_.caller.DropFilePath = (root_ / "GONE.SYS").string();
    EXPECT_NO_THROW(WriteDropFile(door_, row.build));
    EXPECT_TRUE(ScreenShows("Could not find ( " + door_.caller.DropFilePath + " )!"));
    // The write-back must not create a file where none is left.
    EXPECT_TRUE(DirectoryEntries().empty());
  }
}

TEST_F(DropReaders, AFileDamagedAtCloseIsLeftAsItIs) {
  // Three lines are too few even for the write-back, which asks for 5 where the read asks for 31.
  const std::string damaged = JoinLines({"COM0:", "19200", "8"});
  PlaceDropFile("DOOR.SYS", damaged, "DOORSYS");
  EXPECT_NO_THROW(WriteBack());
  EXPECT_TRUE(ScreenShows("Drop file ( " + door_.caller.DropFilePath +
                          " ) ends at line 3; 5 lines expected - not written back"))
      << ScreenText();
  EXPECT_EQ(ReadBytes(root_ / "DOOR.SYS"), damaged);
}

// Runs check in a child process without the right to write the scratch
// directory (as an unprivileged user when the tests run as the superuser,
// whom permissions do not bind); true when check passed there.
template <typename Check>
bool PassesInUnprivilegedChild(Check check) {
  constexpr uid_t kNobody = 65534;
  // The child works on a copy of the door and its screen. Only its changes to files and its exit
  // status reach the parent, so check has to look at the screen itself.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    // The child leaves through _exit, so neither the fixture's TearDown nor the test runner's exit
    // code runs a second time.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS means something only after a normal exit; a child killed by a signal counts as not
  // passed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DropReaders, AFileThatCannotBeWrittenStaysWhole) {
  const std::string original = JoinLines(LocalDoorSys());
  PlaceDropFile("DOOR.SYS", original, "DOORSYS");
  // The log-on comes before the directory is locked, so only the write-back meets the missing
  // right.
  StartCall();
  ::chmod(root_.c_str(), 0555);

  EXPECT_TRUE(PassesInUnprivilegedChild([&] {
    WriteBack();
    return ScreenShows("Could not write back ( " + door_.caller.DropFilePath + " )!");
  }));

  EXPECT_EQ(ReadBytes(root_ / "DOOR.SYS"), original);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"DOOR.SYS"});
}

// The board's user owns the drop file and the door may share its group:
// the file comes back rewritten in place, with owner, group, mode and inode
// kept; so too where the door may write the file but not its directory.
TEST_F(DropReaders, AFileOfTheBoardsUserComesBackAsTheBoardSetItUp) {
  constexpr uid_t kBoardUser = 65534;
  constexpr gid_t kBoardGroup = 65534;
  const auto path = root_ / "DOOR.SYS";
  PlaceDropFile("DOOR.SYS", JoinLines(LocalDoorSys()), "DOORSYS");
  StartCall();
  const bool root = ::geteuid() == 0;
  // Only the superuser may give a file away. For other users it keeps its owner, and the checks
  // below compare with whatever stat reports here.
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), kBoardUser, kBoardGroup), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // The first write-back runs as the test's own user with the directory still writable; the
  // second, in the child, has only the right to the file.
  WriteBack();
  ::chmod(root_.c_str(), 0555);
  // As the board's user, in a directory it may not write.
  EXPECT_TRUE(PassesInUnprivilegedChild([&] {
    // Changed only in the child's copy, so finding this name in the file afterwards proves that
    // the second write arrived.
    door_.caller.UserName = "SECOND WRITE";
    WriteBack();
    return !ScreenShows("Could not write back");
  }));
  ::chmod(root_.c_str(), 0755);

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A new file renamed over the old one would have another inode; the same number means the
  // contents were rewritten in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_NE(ReadBytes(path).find("SECOND WRITE\r\n"), std::string::npos);
  EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"DOOR.SYS"});
}

}  // namespace
}  // namespace harrow
