/*
 * Checks how a failure code and the step it happened in become a message, a log entry, a notice on
 * the screen and the end of the door. The text functions are tested alone with plain values. The
 * handler runs on a door from CatalogFixture, either called directly or reached through a whole
 * catalog run, and the tests then read BBSERROR.LOG, the screen and the console's reports.
 * ErrorHandler leaves by throwing ProgramEnd, which a direct call must expect and RunWithKeys
 * turns into true.
 */
#include "catalog/error_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

// The step matters for some codes: 62 is an incomplete configuration at step 1 but the end of a
// file at step 5, and 75 blames Harrow.DAT at steps 40 and 100 but not at 70. Codes such as 63 and
// 67 give an empty message, which callers must cope with.
TEST(ErrorMessage, ChoosesTheMessageForTheCodeAndStep) {
  const struct {
    int code, step;
    std::string message;
  } cases[] = {
      {6, 50, "NUMERIC OVERFLOW IN 50"},
      {9, 5, "VARIALBE OUT OF RANGE AT "},
      {11, 0, "DIVISION BY ZERO IN 0"},
      {24, 1, "PRINTER NOT RESPONDING"},
      {25, 1, "PRINTER NOT RESPONDING"},
      {27, 1, "PRINTER OUT OF PAPER"},
      {53, 100, "FILE NOT FOUND"},
      {57, 60, "I/O ERROR IN 60"},
      {61, 60, "DISK FULL"},
      {62, 1, "Harrow.CFG NOT COMPLETE"},
      {62, 5, "PAST END OF FILE 5"},
      {69, 10, "COMMUNICATIONS OVERFLOW"},
      {70, 60, "DISK IS WRITE PROTECTED"},
      {71, 60, "DISK IS NOT READY"},
      {72, 60, "DISK MEDIA ERROR"},
      {76, 70, "PATH ERROR CREATING BBS LIST"},
      {76, 75, "PATH NOT FOUND"},
      {76, 100, "PATH NOT FOUND"},
      {254, 10, "FUNCTION NOT AVAILABLE"},
      {75, 40, "Harrow.DAT IS NOT A FILE"},
      {75, 100, "Harrow.DAT IS NOT A FILE"},
      {75, 70, "PATH/FILE ACCESS ERROR"},
      {63, 220, ""},
      {67, 100, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorMessage(c.code, c.step), c.message) << c.code << " at " << c.step;
}

TEST(ErrorLogEntry, FiveLinesWithDateTimeCodeStepMessageAndVersion) {
  ClockReading now;
  now.year = 2027, now.month = 1, now.day = 5, now.hour = 9, now.minute = 4, now.second = 3;
  EXPECT_EQ(ErrorLogEntry(now, 61, 60, "DISK FULL", "1.2"),
            "------------------------------  \r\n"
            "01-05-2027    09:04:03\r\n"
            "ERROR 61 AT LINE 60 \r\n"
            "DISK FULL\r\n"
            "VERSION     = 1.2\r\n");
  EXPECT_EQ(ErrorLogEntry(now, 63, 220, "", "1.2").substr(58),
            "ERROR 63 AT LINE 220 \r\n\r\nVERSION     = 1.2\r\n");
}

class ErrorHandlerTest : public CatalogFixture {
 protected:
  // Sets the name and version that the handler puts in its texts, for tests that call it without
  // running the catalog's start-up. It needs the door, so StartDoor comes first.
  void Identify() {
    door_->state.ProgramName = "Harrowfile";
    door_->state.ProgramVersion = "1.2";
  }
};

TEST_F(ErrorHandlerTest, AnIncompleteConfigurationIsLoggedAtStepOne) {
  std::vector<std::string> config = StandardConfig();
  // Drops the title mode, the last of the nine lines, so that reading the configuration runs out
  // of input.
  config.pop_back();
  StartDoor(config);
  // No keys are queued because the failure comes before the menu asks for one.
  ASSERT_TRUE(RunWithKeys(""));
  EXPECT_EQ(ReadFileBytes("BBSERROR.LOG"),
            "------------------------------  \r\n"
            "12-22-2026    10:30:05\r\n"
            "ERROR 62 AT LINE 1 \r\n"
            "Harrow.CFG NOT COMPLETE\r\n"
            "VERSION     = 1.2\r\n");
  const std::string screen = Screen();
  const int row = RowOf(screen, "ERROR in Harrowfile processing - Harrow.CFG NOT COMPLETE");
  ASSERT_GE(row, 0);
  EXPECT_EQ(door_->screen.Buffer().At(row, 0).attribute, LocalScreen::ColourToAttr(20, 0));
  EXPECT_EQ(door_->state.SignOffLine1, "Error in Harrowfile");
  // The sign-off line may not stand above the error notice.
  EXPECT_GE(RowOf(screen, "Error in Harrowfile"), row);
}

TEST_F(ErrorHandlerTest, ACodeWithoutMessageShowsNoMessageLine) {
  StartDoor();
  Identify();
  EXPECT_THROW(ErrorHandler(*door_, 63, 220), ProgramEnd);
  EXPECT_NE(ReadFileBytes("BBSERROR.LOG").find("ERROR 63 AT LINE 220 \r\n\r\nVERSION"),
            std::string::npos);
  const std::string screen = Screen();
  EXPECT_GE(RowOf(screen, "ERROR in Harrowfile processing "), 0);
  // Without a message the dash before it must go too.
  EXPECT_EQ(RowOf(screen, "processing -"), -1);
}

TEST_F(ErrorHandlerTest, EveryErrorAppendsItsOwnEntry) {
  WriteFileBytes("BBSERROR.LOG", "an earlier entry\r\n");
  StartDoor();
  Identify();
  EXPECT_THROW(ErrorHandler(*door_, 61, 60), ProgramEnd);
  // Moves the time from 10:30:05 to 10:31:05, so that the second entry can be told by its own
  // reading.
  clock_.Advance(60);
  EXPECT_THROW(ErrorHandler(*door_, 57, 115), ProgramEnd);
  const std::string log = ReadFileBytes("BBSERROR.LOG");
  // A search from the end limited to position 0 matches just at the start, which proves the older
  // text was kept and not overwritten.
  EXPECT_EQ(log.rfind("an earlier entry\r\n", 0), 0u);
  const auto first = log.find("ERROR 61 AT LINE 60 \r\nDISK FULL\r\n");
  const auto second = log.find("10:31:05\r\nERROR 57 AT LINE 115 \r\nI/O ERROR IN 115\r\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST(SysopErrorLine, CodeStepMessageAndWhatFailed) {
  EXPECT_EQ(SysopErrorLine(70, 70, "DISK IS WRITE PROTECTED", "files/BBSLIST.TXT"),
            "ERROR 70 AT LINE 70: DISK IS WRITE PROTECTED (files/BBSLIST.TXT)");
  // With neither a message nor a file name the line stops at the colon, with no trailing blank or
  // empty brackets.
  EXPECT_EQ(SysopErrorLine(63, 220, "", ""), "ERROR 63 AT LINE 220:");
}

// The log's own failure is reported with the error, for standard error and
// the system log, since the sysop would otherwise learn of neither.
TEST_F(ErrorHandlerTest, ALogThatCannotBeWrittenStillClosesTheDoorAndReportsTheError) {
  // A directory in the log's place makes opening it as a file fail, which gives code 75 in the
  // second report.
  std::filesystem::create_directory("BBSERROR.LOG");
  StartDoor();
  Identify();
  EXPECT_THROW(ErrorHandler(*door_, 61, 60, "Harrow.DAT"), ProgramEnd);
  EXPECT_GE(RowOf(Screen(), "Error in Harrowfile"), 0);
  const std::vector<std::string> expected = {
      "ERROR 61 AT LINE 60: DISK FULL (Harrow.DAT)",
      "BBSERROR.LOG could not be written: ERROR 75 AT LINE 60: PATH/FILE ACCESS ERROR"};
  EXPECT_EQ(console_->Reports(), expected);
}

TEST_F(ErrorHandlerTest, AnErrorLoggedInBbsErrorLogIsNotReportedOnStandardError) {
  StartDoor();
  Identify();
  EXPECT_THROW(ErrorHandler(*door_, 61, 60), ProgramEnd);
  EXPECT_TRUE(console_->Reports().empty());
}

// A directory named Harrow.DAT is told as such, not with an empty message.
TEST_F(ErrorHandlerTest, AFailureIsChargedToTheStepThatWasRunning) {
  // The step text ends in a blank so that 40 cannot match a longer number such as 400.
  const struct {
    std::string keys;
    std::string step;
  } cases[] = {{"A\r", "AT LINE 40 "}, {"S\r", "AT LINE 100 "}, {"D\r", "AT LINE 100 "}};
  for (const auto& c : cases) {
    // Gives each case a fresh directory, so the log and the Harrow.DAT directory of the case
    // before are gone. The pair runs in this order because the framework has already called SetUp
    // once and will call TearDown at the end.
    TearDown();
    SetUp();
    std::filesystem::create_directory("Harrow.DAT");  // cannot be opened as the catalog
    StartDoor();
    ASSERT_TRUE(RunWithKeys(c.keys));
    EXPECT_NE(ReadFileBytes("BBSERROR.LOG").find(c.step + "\r\nHarrow.DAT IS NOT A FILE\r\n"),
              std::string::npos)
        << c.keys;
    EXPECT_GE(RowOf(Screen(), "processing - Harrow.DAT IS NOT A FILE"), 0) << c.keys;
  }
}

}  // namespace
}  // namespace harrow::testing
