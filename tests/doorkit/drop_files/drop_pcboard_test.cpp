/*
 * Checks two PCBoard record layouts, in which fields sit at fixed byte offsets and not on lines.
 * Decoding reads a 128-byte record into a caller that already has its starting values. Building
 * starts from the original bytes and overwrites the fields the door owns, so the tests apply the
 * same few changes to a copy of the base record and compare everything, including bytes after the
 * record.
 */
#include "doorkit/drop_files/drop_pcboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_test_support.h"

namespace harrow {
namespace {

using droptest::RecordBytes;

// A remote caller on COM1 at 38400 in the older layout.
RecordBytes Pcb14Base() {
  // Offsets count from 0, and each writer returns the record so that the calls chain. Numbers
  // appear in two forms: the speeds at 13 and 18 are text, while values such as the node at 111
  // are binary.
  RecordBytes record(kPcbRecordSize);
  record.Text(0, "-1").Text(2, " 0").Text(4, "-1").Text(6, " 0");
  record.Text(11, "Y").Text(13, "38400").Text(18, "38400");
  record.Int16(23, 42).Text(40, "SECRET42    ").Int16(63, 1024).Byte(65, 3);
  record.Int16(78, 5).Text(84, "JOHN SMITH");
  record.Int16(109, 45).Byte(111, 2).Int32(121, 123456).Text(125, "1");
  return record;
}

// The decoder changes the data bits only for graphics "7", so the caller has to start at 8, or the
// other cases would have no valid value to keep.
CallerInfo StartedCaller() {
  CallerInfo caller;
  caller.DataBits = 8;
  return caller;
}

TEST(Pcb14Decode, TakesEveryFieldFromItsOffset) {
  CallerInfo caller = StartedCaller();
  LayoutRules rules;
  DecodePcb14(Pcb14Base().str(), caller, rules);

  EXPECT_EQ(caller.ScreenFlag, -1);
  EXPECT_EQ(caller.PrinterFlag, 0);
  EXPECT_EQ(caller.PageBell, -1);
  EXPECT_EQ(caller.CallerAlarm, 0);
  EXPECT_EQ(caller.SysopNext, 0);
  EXPECT_EQ(caller.ExitAfterCall, 0);
  EXPECT_EQ(caller.GraphicsMode, 1);
  EXPECT_EQ(caller.DataBits, 8);
  EXPECT_EQ(caller.BaudRate, 38400);
  EXPECT_EQ(caller.RecordNumber, 42);
  EXPECT_EQ(caller.Password.Str(), "SECRET42    ");
  EXPECT_EQ(caller.ByteLimit, 1024);
  EXPECT_EQ(caller.Conference, 3);
  EXPECT_EQ(caller.UserName, "JOHN SMITH");
  // The minutes come from offset 109; the 5 at offset 78 is a separate count, to which BuildPcb14
  // later adds the credited time.
  EXPECT_EQ(caller.MinutesAllowed, 45);
  EXPECT_EQ(caller.NodeNumber, 2);
  EXPECT_EQ(caller.MsgNumber, 123456);
  EXPECT_EQ(caller.PortName, "COM1:");
  EXPECT_EQ(caller.CommPort, 1);
  EXPECT_FALSE(rules.localCall);
}

// One row of the table: an edit made to a fresh base record, then the values expected after
// decoding it.
struct Pcb14Case {
  const char* name;
  std::function<void(RecordBytes&)> change;
  int32_t baudRate;
  float commPort;
  bool local;
  float nodeNumber;
  float graphicsMode;
  float dataBits;
};

TEST(Pcb14Decode, SpeedPortNodeAndGraphicsRules) {
  // The word "Local" sets the speed to 1 but leaves the localCall rule clear; only the port at
  // offset 125 sets that rule, when it is "0" or blank. A port other than "1" gives COM2, even in
  // the local cases. The node is the byte's code, so a blank reads as 32.
  const Pcb14Case cases[] = {
      {"as written", [](RecordBytes&) {}, 38400, 1, false, 2, 1, 8},
      {"speed 0 and Local is local", [](RecordBytes& r) { r.Text(13, "    0").Text(18, "Local"); },
       1, 1, false, 2, 1, 8},
      {"speed 0 takes the second speed",
       [](RecordBytes& r) { r.Text(13, "    0").Text(18, "9600 "); }, 9600, 1, false, 2, 1, 8},
      {"Local wins over a first speed", [](RecordBytes& r) { r.Text(18, "Local"); }, 1, 1, false, 2,
       1, 8},
      {"port 0 is local", [](RecordBytes& r) { r.Text(125, "0"); }, 38400, 2, true, 2, 1, 8},
      {"port blank is local", [](RecordBytes& r) { r.Text(125, " "); }, 38400, 2, true, 2, 1, 8},
      {"port 3 is COM2", [](RecordBytes& r) { r.Text(125, "3"); }, 38400, 2, false, 2, 1, 8},
      {"node byte blank is 32", [](RecordBytes& r) { r.Text(111, " "); }, 38400, 1, false, 32, 1,
       8},
      {"node byte code 3", [](RecordBytes& r) { r.Byte(111, 3); }, 38400, 1, false, 3, 1, 8},
      {"graphics 7 is plain at 7 bits", [](RecordBytes& r) { r.Text(11, "7"); }, 38400, 1, false, 2,
       0, 7},
      {"graphics N is plain", [](RecordBytes& r) { r.Text(11, "N"); }, 38400, 1, false, 2, 0, 8},
  };
  for (const Pcb14Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Record, caller and rules are made anew for each case, so that 7 data bits or a local flag
    // cannot leak into the next one.
    RecordBytes record = Pcb14Base();
    test.change(record);
    CallerInfo caller = StartedCaller();
    LayoutRules rules;
    DecodePcb14(record.str(), caller, rules);
    EXPECT_EQ(caller.BaudRate, test.baudRate);
    EXPECT_EQ(caller.CommPort, test.commPort);
    EXPECT_EQ(rules.localCall, test.local);
    EXPECT_EQ(caller.NodeNumber, test.nodeNumber);
    EXPECT_EQ(caller.GraphicsMode, test.graphicsMode);
    EXPECT_EQ(caller.DataBits, test.dataBits);
  }
}

TEST(Pcb14Decode, SysopFlagAndNamePadding) {
  struct Case {
    char flag;
    float sysopNext, exitAfterCall;
  };
  // "N" and "X" each switch on one of the two fields, held as -1; a blank and a NUL both leave
  // them off.
  for (const Case& test : {Case{'N', -1, 0}, Case{'X', 0, -1}, Case{' ', 0, 0}, Case{'\0', 0, 0}}) {
    RecordBytes record = Pcb14Base();
    record.Byte(8, static_cast<uint8_t>(test.flag));
    CallerInfo caller = StartedCaller();
    LayoutRules rules;
    DecodePcb14(record.str(), caller, rules);
    EXPECT_EQ(caller.SysopNext, test.sysopNext) << test.flag;
    EXPECT_EQ(caller.ExitAfterCall, test.exitAfterCall) << test.flag;
  }

  // Some boards pad the name with NULs instead of blanks.
  RecordBytes record = Pcb14Base();
  // Twelve characters and 13 NULs fill the 25 bytes of the name, and none of the NULs may stay in
  // UserName.
  record.Text(84, std::string("O'BRIEN, PAT") + std::string(13, '\0'));
  CallerInfo caller = StartedCaller();
  LayoutRules rules;
  DecodePcb14(record.str(), caller, rules);
  EXPECT_EQ(caller.UserName, "O'BRIEN, PAT");
}

TEST(PcbDecode, ARecordShorterThan128BytesIsAFault) {
  CallerInfo caller = StartedCaller();
  LayoutRules rules;
  const std::string shortRecord = Pcb14Base().str().substr(0, 100);
  // The exception is caught by hand because EXPECT_THROW checks only its type, and the wording
  // matters here too.
  try {
    DecodePcb14(shortRecord, caller, rules);
    FAIL() << "no fault";
  } catch (const DropFileFault& fault) {
    EXPECT_EQ(fault.what, "is 100 bytes long; 128 bytes expected");
  }
  EXPECT_THROW(DecodePcb12(shortRecord, caller, rules), DropFileFault);
  EXPECT_THROW(BuildPcb14(shortRecord, caller), DropFileFault);
}

// The newer layout: a caller at 9600 with 45.5 minutes left.
RecordBytes Pcb12Base() {
  RecordBytes record(kPcbRecordSize);
  record.Text(0, " 0").Text(2, "-1").Text(4, " 0").Text(6, "-1").Text(8, "N ");
  record.Text(10, "9600").Text(14, "JOHN SMITH").Text(56, "-1");
  record.Int16(70, 42).Single(76, 2730.0F);
  record.Text(125, "3");  // no port in this layout: the type names it
  return record;
}

TEST(Pcb12Decode, FieldsAndThePortFromTheType) {
  for (const char* type : {"PCB121", "PCB122"}) {
    SCOPED_TRACE(type);
    CallerInfo caller = StartedCaller();
    // The type has to be set before decoding, since it is the only source for the port in this
    // layout.
    caller.DropType = type;
    LayoutRules rules;
    DecodePcb12(Pcb12Base().str(), caller, rules);
    EXPECT_EQ(caller.ScreenFlag, 0);
    EXPECT_EQ(caller.PrinterFlag, -1);
    EXPECT_EQ(caller.PageBell, 0);
    EXPECT_EQ(caller.CallerAlarm, -1);
    EXPECT_EQ(caller.SysopNext, -1);
    EXPECT_EQ(caller.BaudRate, 9600);
    EXPECT_EQ(caller.UserName, "JOHN SMITH");
    EXPECT_EQ(caller.GraphicsMode, 1);
    EXPECT_EQ(caller.RecordNumber, 42);
    // The record holds 2730 seconds, which is 45.5 minutes; the fraction is dropped.
    EXPECT_EQ(caller.MinutesAllowed, 45);
    const bool second = std::string(type) == "PCB122";
    EXPECT_EQ(caller.PortName, second ? "COM2:" : "COM1:");
    EXPECT_EQ(caller.CommPort, second ? 2 : 1);
    EXPECT_EQ(caller.NodeNumber, 0);                          // not in this layout
    EXPECT_EQ(caller.Password.Str(), std::string(12, '\0'));  // nor this
    EXPECT_FALSE(rules.localCall);
  }
}

TEST(Pcb12Decode, LocalSpeedAndGraphicsSettings) {
  RecordBytes local = Pcb12Base();
  // The name starts at offset 14, so the speed has just four bytes from offset 10 and "Local" is
  // cut to "Loca".
  local.Text(10, "Loca");
  CallerInfo caller = StartedCaller();
  LayoutRules rules;
  DecodePcb12(local.str(), caller, rules);
  EXPECT_EQ(caller.BaudRate, 1);

  struct Case {
    const char* field;
    bool on;
  };
  // Only -1, Y and 1 switch graphics on, with the 1 on either side of its blank. Another digit
  // such as 2 counts as off.
  for (const Case& test :
       {Case{"-1", true}, Case{"Y ", true}, Case{" 1", true}, Case{"1 ", true}, Case{" 0", false},
        Case{"N ", false}, Case{"  ", false}, Case{"2 ", false}}) {
    EXPECT_EQ(Pcb12GraphicsOn(test.field), test.on) << "'" << test.field << "'";
  }
}

// A caller whose flags, sysop switches, password and message number changed
// during the call, with 10 minutes credited.
CallerInfo ChangedCaller() {
  // Each of the four flags is the opposite of its value in Pcb14Base, so a flag that the build
  // failed to write would show.
  CallerInfo caller;
  caller.PageBell = 0;
  caller.CallerAlarm = -1;
  caller.ScreenFlag = 0;
  caller.PrinterFlag = -1;
  caller.SysopNext = -1;
  caller.ExitAfterCall = -1;
  caller.TimeCredit = 10;
  caller.Password = "NEWPASS";
  caller.MsgNumber = 654321;
  return caller;
}

// The tail is written as two literals because a hex escape runs on through any hex digits after
// it: joined up, \x20 would swallow the "12" of the date.
TEST(Pcb14Build, PutsTheDoorsFieldsAndKeepsEveryOtherByte) {
  // The board's own bytes past the record must come back too.
  const std::string boardTail =
      "\x31\x1b\x20"
      "12/22/26";
  const std::string original = Pcb14Base().str() + boardTail;

  RecordBytes expected = Pcb14Base();
  expected.Text(0, "0 ").Text(2, "-1").Text(4, "0 ").Text(6, "-1").Text(8, "X");
  // The 10 credited minutes are added to the 5 already at offset 78, giving 15. The password is
  // filled with blanks to its 12 bytes.
  expected.Int16(78, 15).Text(40, "NEWPASS     ").Int32(121, 654321);

  EXPECT_EQ(BuildPcb14(original, ChangedCaller()), expected.str() + boardTail);
}

TEST(Pcb14Build, SysopFlagByTheLaterTest) {
  struct Case {
    float sysopNext, exitAfterCall;
    char written;
  };
  // When both switches are on, "X" replaces "N", so leaving after the call wins.
  for (const Case& test :
       {Case{0, 0, ' '}, Case{-1, 0, 'N'}, Case{0, -1, 'X'}, Case{-1, -1, 'X'}}) {
    CallerInfo caller = ChangedCaller();
    caller.SysopNext = test.sysopNext;
    caller.ExitAfterCall = test.exitAfterCall;
    EXPECT_EQ(BuildPcb14(Pcb14Base().str(), caller)[8], test.written);
  }
}

TEST(Pcb12Build, FlagsSysopFieldAndSecondsLeft) {
  // Credit is added to the time left once that has been raised to at least 0, so -3 and 10 give 10
  // and not 7.
  EXPECT_EQ(Pcb12MinutesLeftNow(30, 10), 40);
  EXPECT_EQ(Pcb12MinutesLeftNow(-3, 10), 10);  // time already up counts as 0
  EXPECT_EQ(Pcb12MinutesLeftNow(0, 0), 0);

  const std::string boardTail = "extra";
  const std::string original = Pcb12Base().str() + boardTail;
  RecordBytes expected = Pcb12Base();
  expected.Text(0, "0 ").Text(2, "-1").Text(4, "0 ").Text(6, "-1").Text(8, "X ");
  // 40 minutes are written as 2400 seconds. The caller's credit of 10 is already in the 40 and is
  // not added again by BuildPcb12. The new password and message number leave no trace in this
  // layout.
  expected.Single(76, 2400.0F);

  EXPECT_EQ(BuildPcb12(original, ChangedCaller(), Pcb12MinutesLeftNow(30, 10)),
            expected.str() + boardTail);
}

}  // namespace
}  // namespace harrow
