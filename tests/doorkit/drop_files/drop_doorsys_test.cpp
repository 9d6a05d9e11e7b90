/*
 * Checks both directions of DOOR.SYS: text into caller fields and layout rules, and the caller
 * back into text. Decoding needs the text alone, while BuildDoorSys is given the original text a
 * second time along with the caller and the minutes left, because some lines are kept from the
 * file and others come from the door. The cases are built from one set of 31 lines, changed by
 * line number counted from 1, and the build tests compare the whole output, blanks and line ends
 * included.
 */
#include "doorkit/drop_files/drop_doorsys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_test_support.h"

namespace harrow {
namespace {

using droptest::Decoded;
using droptest::JoinLines;
using droptest::Padded;
using droptest::With;

// A remote caller on COM2 at 19200 in 31 lines.
std::vector<std::string> BaseLines() { return droptest::DoorSysLines(); }

// Ties the shared helper to DecodeDoorSys; the result holds the caller and the rules that the
// decoder set for the later steps.
Decoded Decode(const std::string& text) { return droptest::DecodeWith(DecodeDoorSys, text); }

void ExpectBaseValuesFromLine11On(const CallerInfo& caller) {
  EXPECT_EQ(caller.City.Str(), Padded("Cedar Hollow, KS", 24));
  EXPECT_EQ(caller.HomePhone.Str(), Padded("316-555-0142", 13));
  EXPECT_EQ(caller.DataPhone.Str(), Padded("316-555-0199", 13));
  EXPECT_EQ(caller.Password.Str(), Padded("SECRET42", 12));
  EXPECT_EQ(caller.Security, 30);
  EXPECT_EQ(caller.NumTimesOn, 17);
  EXPECT_EQ(caller.LastDateOn.Str(), Padded("12/20/26", 20));
  EXPECT_EQ(caller.MinutesAllowed, 45);
  EXPECT_EQ(caller.GraphicsMode, 1);
  EXPECT_EQ(caller.PageLength, 25);
  EXPECT_EQ(caller.ExpertMode.Str(), "N");
  EXPECT_EQ(caller.Conferences.Str(), Padded("1,2,3", 50));
  EXPECT_EQ(caller.Conference, 2);
  EXPECT_EQ(caller.ExpireDate.Str(), Padded("12/31/99", 10));
  EXPECT_EQ(caller.RecordNumber, 42);
  EXPECT_EQ(caller.Protocol.Str(), Padded("Z", 5));
  EXPECT_EQ(caller.UpFiles, 3);
  EXPECT_EQ(caller.DlFiles, 12);
  EXPECT_EQ(caller.DlBytes, 153600);
  EXPECT_EQ(caller.ByteLimit, 2097152);
}

TEST(DoorSysDecode, TakesEveryLineInTurn) {
  const Decoded d = Decode(JoinLines(BaseLines()));
  EXPECT_EQ(d.caller.CommPort, 2);
  EXPECT_EQ(d.caller.BaudRate, 19200);
  EXPECT_EQ(d.caller.DataBits, 8);
  EXPECT_EQ(d.caller.NodeNumber, 3);
  EXPECT_EQ(d.caller.ScreenFlag, -1);
  EXPECT_EQ(d.caller.PrinterFlag, 0);
  EXPECT_EQ(d.caller.PageBell, -1);
  EXPECT_EQ(d.caller.CallerAlarm, 0);
  EXPECT_EQ(d.caller.UserName, "JOHN SMITH");
  ExpectBaseValuesFromLine11On(d.caller);
  EXPECT_FALSE(d.rules.localCall);
  EXPECT_FALSE(d.rules.singleNode);
}

// A comma inside a value stays in it: the conferences "1,2,3" above, and a
// name such as "SMITH, JOHN" here, never move the lines after them. LF-only
// files read the same as CR LF ones, and empty number lines read as 0.
TEST(DoorSysDecode, OneValueALineWhateverTheCommasAndLineEnds) {
  const Decoded comma = Decode(JoinLines(With(BaseLines(), 10, "SMITH, JOHN")));
  EXPECT_EQ(comma.caller.UserName, "SMITH, JOHN");
  ExpectBaseValuesFromLine11On(comma.caller);

  const Decoded lf = Decode(JoinLines(With(BaseLines(), 10, "O'Brien, Pat"), "\n"));
  EXPECT_EQ(lf.caller.UserName, "O'Brien, Pat");
  ExpectBaseValuesFromLine11On(lf.caller);

  std::vector<std::string> blanks = BaseLines();
  blanks[15] = "";    // line 16, times on
  blanks[17] = "  ";  // line 18, seconds left
  blanks[27] = "";    // line 28, uploads
  const Decoded empty = Decode(JoinLines(blanks));
  EXPECT_EQ(empty.caller.NumTimesOn, 0);
  EXPECT_EQ(empty.caller.UpFiles, 0);
  EXPECT_EQ(empty.caller.MinutesAllowed, 45);
}

TEST(DoorSysDecode, PortAndSpeedRules) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int32_t baudRate;
    float commPort;
    bool local;
  };
  const Case cases[] = {
      {"as written", BaseLines(), 19200, 2, false},
      {"COM0 is local whatever the speed", With(BaseLines(), 1, "COM0:"), 0, 0, true},
      {"COM0 with Y on line 5 stays local", With(With(BaseLines(), 1, "COM0:"), 5, "Y"), 0, 0,
       true},
      {"Y on line 5 locks at 19200", With(With(BaseLines(), 2, "2400"), 5, "Y"), 19200, 2, false},
      {"blank-Y on line 5 locks too", With(With(BaseLines(), 2, "2400"), 5, " Y"), 19200, 2, false},
      {"a port without its colon", With(BaseLines(), 1, "COM1"), 19200, 1, false},
      {"a speed above 16 bits", With(BaseLines(), 2, "57600"), 57600, 2, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Decoded d = Decode(JoinLines(test.lines));
    EXPECT_EQ(d.caller.BaudRate, test.baudRate);
    EXPECT_EQ(d.caller.CommPort, test.commPort);
    EXPECT_EQ(d.rules.localCall, test.local);
  }
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 20, "NG"))).caller.GraphicsMode, 0);
}

TEST(DoorSysDecode, ShortFilesAndTextOnNumberLinesAreFaults) {
  std::vector<std::string> twelve = BaseLines();
  twelve.resize(12);
  // 1E39 is well formed but beyond the largest 32-bit float, about 3.4E38, so it gets a different
  // message from "many". The exponent letter D is read like E, and the limit holds for negative
  // numbers too. Empty text counts as zero lines.
  droptest::ExpectFaults(
      DecodeDoorSys,
      {
          {JoinLines(With(BaseLines(), 16, "many")), "line 16: a number was expected"},
          {JoinLines(With(BaseLines(), 2, "fast")), "line 2: a number was expected"},
          {JoinLines(With(BaseLines(), 19, "1E39")), "line 19: the number is too large"},
          {JoinLines(With(BaseLines(), 3, "-1D40")), "line 3: the number is too large"},
          {JoinLines(twelve), "ends at line 12; 31 lines expected"},
          {"", "ends at line 0; 31 lines expected"},
      });
}

// The 31 lines the base file gives back with 40 minutes left.
std::vector<std::string> BaseWrittenBack() { return droptest::DoorSysWrittenBack(); }

// The default of 40 minutes matches the time in BaseWrittenBack and differs from the 45 in the
// file, so a build that copied the old time would show up.
std::string WriteBack(const std::string& original, CallerInfo& caller, float minutesLeft = 40) {
  return BuildDoorSys(original, caller, minutesLeft);
}

TEST(DoorSysBuild, WritesThe31LinesExactly) {
  const std::string original = JoinLines(BaseLines());
  Decoded d = Decode(original);
  EXPECT_EQ(WriteBack(original, d.caller), JoinLines(BaseWrittenBack()));

  // The board's LF-only file comes back in CR LF.
  const std::string lf = JoinLines(BaseLines(), "\n");
  Decoded fromLf = Decode(lf);
  EXPECT_EQ(WriteBack(lf, fromLf.caller), JoinLines(BaseWrittenBack()));
}

TEST(DoorSysBuild, ANameWithACommaGoesBackWholeOnItsLine) {
  const std::string original = JoinLines(With(BaseLines(), 10, "SMITH, JOHN"));
  Decoded d = Decode(original);
  // The name goes back without quotes around it, since a comma does not end a value in this
  // layout.
  EXPECT_EQ(WriteBack(original, d.caller), JoinLines(With(BaseWrittenBack(), 10, "SMITH, JOHN")));
}

TEST(DoorSysBuild, GraphicsWordFromGraphicsAndTheFilesDataBits) {
  struct Case {
    float graphicsMode;
    const char* line3;
    const char* line20;
  };
  // Graphics on gives "GR" whatever the data bits. With graphics off, 7 bits gives "7E" and other
  // values give "NG", as 8 and 5 show.
  for (const Case& test : {Case{1, "8", "GR"}, Case{1, "7", "GR"}, Case{0, "7", "7E"},
                           Case{0, "8", "NG"}, Case{0, "5", "NG"}}) {
    const std::string original = JoinLines(With(BaseLines(), 3, test.line3));
    Decoded d = Decode(JoinLines(BaseLines()));  // read as 8 bits: line 3 is read again
    d.caller.GraphicsMode = test.graphicsMode;
    std::vector<std::string> expected = With(BaseWrittenBack(), 20, test.line20);
    // Numbers are written with a blank in the place of a plus sign and another blank after them,
    // so 7 becomes " 7 ".
    expected[2] = std::string(" ") + test.line3 + " ";
    EXPECT_EQ(WriteBack(original, d.caller), JoinLines(expected)) << test.line20;
  }
}

TEST(DoorSysBuild, KeepsTheFilesOwnLinesAndTheBoardsLinesAfterThe31st) {
  std::vector<std::string> board = BaseLines();
  board[0] = "COM1";
  board[1] = "38400";
  board[4] = "Y";
  // The last extra line is empty on purpose: it must survive as a line of its own and not be
  // dropped as the end of the file.
  const std::vector<std::string> extra = {"03/15/70", "X:\\MAIN\\", "Sysop Sam", "O'Brien, Pat",
                                          ""};
  std::vector<std::string> original = board;
  original.insert(original.end(), extra.begin(), extra.end());

  Decoded d = Decode(JoinLines(original, "\n"));
  d.caller.NodeNumber = 9;  // the file's line 4 is not read again
  std::vector<std::string> expected = BaseWrittenBack();
  expected[0] = "COM1";
  expected[1] = " 38400 ";
  expected[3] = " 9 ";
  expected[4] = "Y";
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(WriteBack(JoinLines(original, "\n"), d.caller), JoinLines(expected));
}

// The board's numbers beyond the door's 16-bit fields, and its values in
// double quotes, are held as near as the fields can and go back as the board
// wrote them; what the door changed goes back as the door holds it.
TEST(DoorSysBuild, ValuesTheDoorDidNotChangeGoBackAsTheBoardWroteThem) {
  struct Line {
    int number;
    std::string board, written;
  };
  const Line lines[] = {
      {10, "\"SMITH, JOHN\"", "\"SMITH, JOHN\""},
      {12, "\"316-555-0142\"", "\"316-555-0142\""},
      {15, "70000", " 70000 "},
      {16, "-40000", "-40000 "},
      {21, "99999", " 99999 "},
      {24, "40000", " 40000 "},
      {26, "16777217", " 16777217 "},
      {28, "99999", " 99999 "},
      {29, " \"70000\"", " \"70000\""},
  };
  std::vector<std::string> original = BaseLines();
  std::vector<std::string> expected = BaseWrittenBack();
  for (const Line& line : lines) {
    original = With(original, line.number, line.board);
    expected = With(expected, line.number, line.written);
  }
  Decoded d = Decode(JoinLines(original));
  EXPECT_EQ(d.caller.UserName, "SMITH, JOHN");
  EXPECT_EQ(d.caller.HomePhone.Str(), Padded("316-555-0142", 13));
  // Values outside -32768 to 32767 stop at the nearer end: 70000 is held as 32767 and -40000 as
  // -32768.
  EXPECT_EQ(d.caller.Security, 32767);
  EXPECT_EQ(d.caller.NumTimesOn, -32768);
  EXPECT_EQ(d.caller.PageLength, 32767);
  EXPECT_EQ(d.caller.Conference, 32767);
  EXPECT_EQ(d.caller.UpFiles, 32767);
  EXPECT_EQ(d.caller.DlFiles, 32767);
  EXPECT_EQ(WriteBack(JoinLines(original), d.caller), JoinLines(expected));

  d.caller.UserName = "JANE SMITH";
  d.caller.UpFiles = 5;
  d.caller.DlFiles = 6;
  expected = With(With(With(expected, 10, "JANE SMITH"), 28, " 5 "), 29, " 6 ");
  EXPECT_EQ(WriteBack(JoinLines(original), d.caller), JoinLines(expected));
}

TEST(DoorSysBuild, AFileThatNoLongerHoldsItsFirstLinesIsAFault) {
  CallerInfo caller;
  EXPECT_THROW(WriteBack(JoinLines({"COM1:", "19200", "8"}), caller), DropFileFault);
  EXPECT_THROW(WriteBack(JoinLines(With(BaseLines(), 3, "eight")), caller), DropFileFault);
}

}  // namespace
}  // namespace harrow
