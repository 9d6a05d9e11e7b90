/*
 * Checks both directions of the 29-line CALLINFO drop file: DecodeCallInfo fills a CallerInfo and
 * a set of rules from the text, and BuildCallInfo makes the text to write back. The tests start
 * from one base file and replace single lines, numbered from 1, so a failure points at one line's
 * rule. Building needs the original text as well as the record, because some lines go back as the
 * board wrote them. The minutes left are passed separately, and the output uses CR LF whatever the
 * input used.
 */
#include "doorkit/drop_files/drop_callinfo.h"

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

// A remote caller at speed code 0 (2400) on port 2, in 29 lines.
std::vector<std::string> BaseLines() {
  return {"JOHN SMITH",
          "0",
          "Cedar Hollow, KS",
          "30",
          "45",
          "COLOR",
          "SECRET42",
          "42",
          "585",
          "09:45",
          "ELEVEN",
          "ABCD",
          "13",
          "14",
          "1024",
          "2048",
          "316-555-0142",
          "12/20/26",
          "EXPERT",
          "Z",
          "LINE21",
          "17",
          "25",
          "24",
          "3",
          "12",
          "8",
          "REMOTE",
          "COM2"};
}

Decoded Decode(const std::string& text) { return droptest::DecodeWith(DecodeCallInfo, text); }

void ExpectBaseValuesFromLine2On(const CallerInfo& caller) {
  EXPECT_EQ(caller.BaudRate, 2400);
  // Text fields have a fixed width and are filled with blanks, so the expectation has to be padded
  // too. UserName is compared without padding.
  EXPECT_EQ(caller.City.Str(), Padded("Cedar Hollow, KS", 24));
  EXPECT_EQ(caller.Security, 30);
  EXPECT_EQ(caller.MinutesAllowed, 45);
  EXPECT_EQ(caller.GraphicsMode, 1);
  EXPECT_EQ(caller.Password.Str(), Padded("SECRET42", 12));
  EXPECT_EQ(caller.RecordNumber, 42);
  EXPECT_EQ(caller.WildcatLine9, 585);
  EXPECT_EQ(caller.WildcatLine10.Str(), "09:45");
  EXPECT_EQ(caller.Conferences.Str(), Padded("ABCD", 50));
  EXPECT_EQ(caller.WildcatLine13, 13);
  EXPECT_EQ(caller.WildcatLine14, 14);
  EXPECT_EQ(caller.ByteLimit, 1024);
  EXPECT_EQ(caller.DlBytes, 2048);
  EXPECT_EQ(caller.HomePhone.Str(), Padded("316-555-0142", 13));
  EXPECT_EQ(caller.LastDateOn.Str(), Padded("12/20/26", 20));
  EXPECT_EQ(caller.ExpertMode.Str(), "Y");
  EXPECT_EQ(caller.Protocol.Str(), Padded("Z", 5));
  EXPECT_EQ(caller.WildcatLine21.Str(), Padded("LINE21", 10));
  EXPECT_EQ(caller.NumTimesOn, 17);
  EXPECT_EQ(caller.PageLength, 25);
  EXPECT_EQ(caller.WildcatLine24, 24);
  EXPECT_EQ(caller.UpFiles, 3);
  EXPECT_EQ(caller.DlFiles, 12);
  EXPECT_EQ(caller.DataBits, 8);
  EXPECT_EQ(caller.CommPort, 2);
}

TEST(CallInfoDecode, TakesEveryLineInTurn) {
  const Decoded d = Decode(JoinLines(BaseLines()));
  EXPECT_EQ(d.caller.UserName, "JOHN SMITH");
  ExpectBaseValuesFromLine2On(d.caller);
  EXPECT_FALSE(d.rules.localCall);
  EXPECT_TRUE(d.rules.singleNode);
  EXPECT_TRUE(d.rules.splitName);
}

// A comma in the name stays in it and moves no later line; LF-only and
// mixed line ends read alike; an empty number line is 0.
TEST(CallInfoDecode, OneValueALineWhateverTheCommasAndLineEnds) {
  const Decoded comma = Decode(JoinLines(With(BaseLines(), 1, "SMITH, JOHN")));
  EXPECT_EQ(comma.caller.UserName, "SMITH, JOHN");
  ExpectBaseValuesFromLine2On(comma.caller);

  const std::vector<std::string> lines = With(BaseLines(), 1, "O'Brien, Pat");
  const std::vector<std::string> head(lines.begin(), lines.begin() + 16);
  // The first 16 lines end in CR LF and the other 13 in LF alone, so the change of line end falls
  // inside a single file.
  const std::vector<std::string> tail(lines.begin() + 16, lines.end());
  const Decoded mixed = Decode(JoinLines(head) + JoinLines(tail, "\n"));
  EXPECT_EQ(mixed.caller.UserName, "O'Brien, Pat");
  ExpectBaseValuesFromLine2On(mixed.caller);

  const Decoded empty = Decode(JoinLines(With(With(BaseLines(), 22, ""), 25, "")));
  EXPECT_EQ(empty.caller.NumTimesOn, 0);
  EXPECT_EQ(empty.caller.UpFiles, 0);
}

TEST(CallInfoDecode, SpeedCodesLocalPortAndWords) {
  struct SpeedCase {
    const char* code;
    int32_t baudRate;
  };
  // The second line is a code and not a speed. The codes do not rise with the speed: 0 is 2400
  // while 1 is 300. The two codes tried beyond 3 give 0.
  for (const SpeedCase& test : {SpeedCase{"0", 2400}, SpeedCase{"1", 300}, SpeedCase{"2", 1200},
                                SpeedCase{"3", 9600}, SpeedCase{"4", 0}, SpeedCase{"9", 0}}) {
    EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 2, test.code))).caller.BaudRate, test.baudRate)
        << "code " << test.code;
  }

  // LOCAL is applied after the port line: the port is read, the rule wins.
  const Decoded local = Decode(JoinLines(With(BaseLines(), 28, "LOCAL")));
  EXPECT_TRUE(local.rules.localCall);
  EXPECT_EQ(local.caller.CommPort, 2);

  // The port is accepted as a bare number as well as in the form "COM2".
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 29, "1"))).caller.CommPort, 1);
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 27, "7"))).caller.DataBits, 7);
  // Only the leading digit of "8N1" counts.
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 27, "8N1"))).caller.DataBits, 8);
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 19, "NOVICE"))).caller.ExpertMode.Str(), "N");
  EXPECT_EQ(Decode(JoinLines(With(BaseLines(), 6, "MONO"))).caller.GraphicsMode, 0);
}

TEST(CallInfoDecode, ShortFilesAndTextOnNumberLinesAreFaults) {
  std::vector<std::string> twenty = BaseLines();
  twenty.resize(20);
  droptest::ExpectFaults(
      DecodeCallInfo,
      {
          {JoinLines(With(BaseLines(), 5, "forty")), "line 5: a number was expected"},
          {JoinLines(With(BaseLines(), 5, "1E39")), "line 5: the number is too large"},
          {JoinLines(With(BaseLines(), 2, "6E73")), "line 2: the number is too large"},
          {JoinLines(twenty), "ends at line 20; 29 lines expected"},
      });
}

// The 29 lines the base file gives back with 40 minutes left.
std::vector<std::string> BaseWrittenBack() {
  return {"JOHN SMITH",
          " 0 ",
          Padded("Cedar Hollow, KS", 24),
          " 30 ",
          " 40 ",
          "COLOR",
          Padded("SECRET42", 12),
          " 42 ",
          " 585 ",
          "09:45",
          "ELEVEN",
          Padded("ABCD", 50),
          " 13 ",
          " 14 ",
          " 1024 ",
          " 2048 ",
          Padded("316-555-0142", 13),
          Padded("12/20/26", 20),
          "EXPERT",
          Padded("Z", 5),
          Padded("LINE21", 10),
          " 17 ",
          " 25 ",
          " 24 ",
          " 3 ",
          " 12 ",
          " 8",
          "REMOTE",
          "COM2"};
}

TEST(CallInfoBuild, WritesThe29LinesExactly) {
  const std::string original = JoinLines(BaseLines());
  Decoded d = Decode(original);
  EXPECT_EQ(BuildCallInfo(original, d.caller, 40), JoinLines(BaseWrittenBack()));
}

TEST(CallInfoBuild, ANameWithACommaGoesBackWholeOnItsLine) {
  // The original has LF line ends but the expected text has CR LF, so this also covers the change
  // of line ends.
  const std::string original = JoinLines(With(BaseLines(), 1, "SMITH, JOHN"), "\n");
  Decoded d = Decode(original);
  EXPECT_EQ(BuildCallInfo(original, d.caller, 40),
            JoinLines(With(BaseWrittenBack(), 1, "SMITH, JOHN")));
}

TEST(CallInfoBuild, RecordValuesAndTheFilesOwnLines) {
  const std::string original = JoinLines(With(BaseLines(), 2, "3"));
  Decoded d = Decode(original);
  d.caller.BaudRate = 1;  // the carrier was lost
  d.caller.GraphicsMode = 0;
  d.caller.ExpertMode = "N";
  d.caller.DataBits = 7;
  std::vector<std::string> expected = BaseWrittenBack();
  expected[1] = " 3 ";  // the file's speed code, not the speed
  expected[5] = "MONO";
  expected[18] = "NOVICE";
  expected[26] = " 7";
  expected[27] = "LOCAL";
  EXPECT_EQ(BuildCallInfo(original, d.caller, 40), JoinLines(expected));
}

TEST(CallInfoBuild, CarriesEveryLineAfterThe29th) {
  // 29 is the case with nothing to carry over; the others add 6, 11 and 16 lines, which must
  // follow unpadded and in order.
  for (int total : {29, 35, 40, 45}) {
    SCOPED_TRACE(total);
    std::vector<std::string> original = BaseLines();
    std::vector<std::string> expected = BaseWrittenBack();
    for (int line = 30; line <= total; ++line) {
      original.push_back("board line " + std::to_string(line));
      expected.push_back("board line " + std::to_string(line));
    }
    Decoded d = Decode(JoinLines(original));
    EXPECT_EQ(BuildCallInfo(JoinLines(original, "\n"), d.caller, 40), JoinLines(expected));
  }
}

// Numbers beyond the door's 16-bit fields and quoted values go back as the
// board wrote them while the door holds them unchanged.
TEST(CallInfoBuild, ValuesTheDoorDidNotChangeGoBackAsTheBoardWroteThem) {
  const std::string original = JoinLines(With(
      With(With(With(BaseLines(), 1, "\"SMITH, JOHN\""), 4, "70000"), 22, "99999"), 25, "40000"));
  Decoded d = Decode(original);
  // The quotes are dropped when the name is read, yet they must be there again in the written text
  // below.
  EXPECT_EQ(d.caller.UserName, "SMITH, JOHN");
  // 70000 does not fit in 16 bits and is held as 32767. Writing that value back would lose the
  // board's number, so an unchanged field is expected to return as 70000.
  EXPECT_EQ(d.caller.Security, 32767);
  const std::string written = BuildCallInfo(original, d.caller, 40);
  const std::string start = "\"SMITH, JOHN\"\r\n 0 \r\n";
  EXPECT_EQ(written.substr(0, start.size()), start);
  EXPECT_NE(written.find(Padded("Cedar Hollow, KS", 24) + "\r\n 70000 \r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\n 99999 \r\n 25 \r\n 24 \r\n 40000 \r\n 12 \r\n"), std::string::npos)
      << written;
}

TEST(CallInfoBuild, AFileThatNoLongerHoldsItsFirstLinesIsAFault) {
  CallerInfo caller;
  // The file can change between start-up and the close, so the builder has to check it again.
  // Three lines are too few, and "fast" below is no speed code.
  EXPECT_THROW(BuildCallInfo(JoinLines({"JOHN SMITH", "0", "City"}), caller, 40), DropFileFault);
  EXPECT_THROW(BuildCallInfo(JoinLines(With(BaseLines(), 2, "fast")), caller, 40), DropFileFault);
}

}  // namespace
}  // namespace harrow
