/*
 * Checks the twelve-line DORINFO layout in both directions. Decoding fills a caller and its rules
 * from the text. BuildDorInfo then takes that text again with the caller and the minutes left, and
 * it also writes to the caller, refreshing some fields from the file. Lines after the twelfth
 * belong to the board and are carried along.
 */
#include "doorkit/drop_files/drop_dorinfo.h"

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

std::vector<std::string> BaseLines() {
  return {"CEDAR HOLLOW BBS", "SAM", "JONES", "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
          "Cedar Hollow, KS", "1",   "30",    "45"};
}

Decoded Decode(const std::string& text) { return droptest::DecodeWith(DecodeDorInfo, text); }

TEST(DorInfoDecode, TakesEveryLineInTurn) {
  const Decoded d = Decode(JoinLines(BaseLines()));
  EXPECT_EQ(d.caller.CommPort, 2);
  EXPECT_EQ(d.caller.BaudRate, 2400);
  EXPECT_EQ(d.caller.DataBits, 8);
  EXPECT_EQ(d.caller.FirstName, "JOHN");
  EXPECT_EQ(d.caller.LastName, "SMITH");
  // The full name is put together from the two name lines with one blank between them.
  EXPECT_EQ(d.caller.UserName, "JOHN SMITH");
  EXPECT_EQ(d.caller.City.Str(), Padded("Cedar Hollow, KS", 24));
  EXPECT_EQ(d.caller.GraphicsMode, 1);
  EXPECT_EQ(d.caller.Security, 30);
  EXPECT_EQ(d.caller.MinutesAllowed, 45);
  EXPECT_FALSE(d.rules.localCall);
  EXPECT_FALSE(d.rules.splitName);  // the name comes in two lines already
  // DOOR32.SYS and DOOR.SYS carry a node line and leave this rule clear; here it is set.
  EXPECT_TRUE(d.rules.singleNode);

  // Other graphics values are taken as they stand; LF-only reads the same.
  const Decoded other = Decode(JoinLines(With(BaseLines(), 10, "2"), "\n"));
  EXPECT_EQ(other.caller.GraphicsMode, 2);
  EXPECT_EQ(other.caller.MinutesAllowed, 45);
}

TEST(DorInfoDecode, SpeedLine) {
  struct Case {
    const char* line;
    int32_t baudRate;
    float dataBits;
    bool local;
  };
  // The speed is the number at the start of the line, and the data bits follow the parity letter:
  // "9600 BAUD,E,7,1" gives 9600 and 7. Where the line stops earlier, 8 bits stand. A speed of 0
  // makes the call local, and an empty line counts as 0.
  const Case cases[] = {
      {"2400 BAUD,N,8,1", 2400, 8, false},
      {"9600 BAUD,E,7,1", 9600, 7, false},
      {"38400 BAUD,N,8,1", 38400, 8, false},
      {"0 BAUD,N,8,1", 0, 8, true},
      {"57600", 57600, 8, false},       // the speed alone
      {"19200 BAUD", 19200, 8, false},  // no data bits in reach
      {"", 0, 8, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    const Decoded d = Decode(JoinLines(With(BaseLines(), 5, test.line)));
    EXPECT_EQ(d.caller.BaudRate, test.baudRate);
    EXPECT_EQ(d.caller.DataBits, test.dataBits);
    EXPECT_EQ(d.rules.localCall, test.local);
  }
}

TEST(DorInfoDecode, ShortFilesAndTextOnNumberLinesAreFaults) {
  std::vector<std::string> nine = BaseLines();
  nine.resize(9);
  droptest::ExpectFaults(
      DecodeDorInfo,
      {
          {JoinLines(With(BaseLines(), 11, "high")), "line 11: a number was expected"},
          {JoinLines(With(BaseLines(), 6, "25555555555555555555555555555555555555555")),
           "line 6: the number is too large"},
          {JoinLines(nine), "ends at line 9; 12 lines expected"},
      });
}

TEST(DorInfoBuild, WritesThe12LinesAndCarriesTheBoardsRest) {
  std::vector<std::string> original = BaseLines();
  original.push_back("-1");
  original.push_back("board line 14");
  Decoded d = Decode(JoinLines(original, "\n"));
  d.caller.City = "Avalon";
  d.caller.Security = 99;

  const std::vector<std::string> expected = {"CEDAR HOLLOW BBS",
                                             "SAM",
                                             "JONES",
                                             "COM2",
                                             "2400 BAUD,N,8,1",
                                             " 0 ",
                                             "JOHN",
                                             "SMITH",
                                             Padded("Avalon", 24),
                                             " 1 ",
                                             " 99 ",
                                             " 40 ",
                                             "-1",
                                             "board line 14"};
  EXPECT_EQ(BuildDorInfo(JoinLines(original, "\n"), d.caller, 40), JoinLines(expected));
}

TEST(DorInfoBuild, ASecurityBeyondTheFieldGoesBackAsTheBoardWroteIt) {
  const std::string original = JoinLines(With(BaseLines(), 11, "70000"));
  Decoded d = Decode(original);
  EXPECT_EQ(d.caller.Security, 32767);
  EXPECT_NE(BuildDorInfo(original, d.caller, 40).find("\r\n 1 \r\n 70000 \r\n 40 \r\n"),
            std::string::npos);
}

TEST(DorInfoBuild, FirstNameAndGraphicsComeFromTheFileAgain) {
  // This caller was never decoded from the file, so its values show which source each line uses.
  // First name and graphics are overwritten from the file, while the empty city and the security
  // of 0 are written as the caller has them.
  CallerInfo caller;
  caller.FirstName = "SOMEONE";
  caller.GraphicsMode = 0;
  caller.City = "";
  const std::string written = BuildDorInfo(JoinLines(BaseLines()), caller, 5);
  EXPECT_EQ(caller.FirstName, "JOHN");
  EXPECT_EQ(caller.GraphicsMode, 1);
  EXPECT_EQ(written.substr(written.find("JOHN")),
            "JOHN\r\nSMITH\r\n" + Padded("", 24) + "\r\n 1 \r\n 0 \r\n 5 \r\n");

  // Four lines are too few to rebuild from, so the build throws and returns no partial file.
  EXPECT_THROW(BuildDorInfo(JoinLines({"A", "B", "C", "COM1"}), caller, 5), DropFileFault);
}

}  // namespace
}  // namespace harrow
