/*
 * Feeds ParseCommandLine a table of argument strings and compares the resulting CommandLineOptions
 * with an expected value, field by field. Each row starts from a default-built options value
 * holding just the configuration name, and a small lambda then sets what the row's switches should
 * change. A field that a row does not mention is therefore still checked, against its default. The
 * rows cover letter case, the order of switches, which of two type words wins, and words that no
 * switch claims.
 */
#include "doorkit/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrow {
namespace {

TEST(ParseCommandLine, SwitchesInTheirOrder) {
  // One row of the table: the raw text handed to the parser and the complete result it must give.
  struct Case {
    const char* arguments;
    CommandLineOptions expected;
  };
  // Builds the expectation for a line that sets nothing but the configuration name. The name is
  // given in upper case because the parser raises it: "door.cfg" is expected as "DOOR.CFG".
  auto options = [](std::string config) {
    CommandLineOptions o;
    o.configName = std::move(config);
    return o;
  };
  // Takes the options by value, so a change made for one row cannot leak into another. The change
  // is a generic callable, which lets a row set several fields in one expression.
  auto with = [](CommandLineOptions o, auto change) {
    change(o);
    return o;
  };
  // Two rules are easiest to see from the numbers and pairs. A locked speed up to 32767 is kept as
  // it is, with 2400.5 cut to 2400, while higher speeds are held as negative hundreds: 38400 gives
  // -384 and 115200 gives -1152. Of two type words one wins, and not by position alone: WILDCAT
  // beats a later DOORSYS, yet DOOR32 beats an earlier WILDCAT. LOCAL yields to RBBS.
  const std::vector<Case> cases = {
      {"", options("")},
      {"   door.cfg", options("DOOR.CFG")},
      {"door.cfg local", with(options("DOOR.CFG"), [](auto& o) { o.dropType = "LOCAL"; })},
      {"local irq=4", with(options("LOCAL"), [](auto& o) { o.irqText = "IRQ=4"; })},
      {"DOOR.CFG IRQ=5", with(options("DOOR.CFG"), [](auto& o) { o.irqText = "IRQ=5"; })},
      {"DOOR.CFG ADDR=&H2F8 IRQ=3 PS2 NETWORK left over", with(options("DOOR.CFG"),
                                                               [](auto& o) {
                                                                 o.addrText = "ADDR=&H2F8";
                                                                 o.irqText = "IRQ=3";
                                                                 o.ps2Table = true;
                                                                 o.network = true;
                                                                 o.rest = "LEFT OVER";
                                                                 // Unclaimed words are kept twice, in upper case and
                                                                 // as typed, so a reader of the rest can still get at
                                                                 // the original letter case.
                                                                 o.restTyped = "left over";
                                                               })},
      {"DOOR.CFG LOCKED:19200", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = 19200; })},
      {"DOOR.CFG LOCKED:19200 IRQ=4", with(options("DOOR.CFG"),
                                           [](auto& o) {
                                             o.lockedSpeed = 19200;
                                             o.irqText = "IRQ=4";
                                           })},
      {"DOOR.CFG LOCKED:9600 LOCAL", with(options("DOOR.CFG"),
                                          [](auto& o) {
                                            o.lockedSpeed = 9600;
                                            o.dropType = "LOCAL";
                                          })},
      {"DOOR.CFG locked:38400", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = -384; })},
      {"DOOR.CFG LOCKED:57600", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = -576; })},
      {"DOOR.CFG LOCKED:115200", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = -1152; })},
      {"DOOR.CFG LOCKED:32767", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = 32767; })},
      {"DOOR.CFG LOCKED:2400.5", with(options("DOOR.CFG"), [](auto& o) { o.lockedSpeed = 2400; })},
      {"DOOR.CFG WILDCAT DOORSYS",
       with(options("DOOR.CFG"), [](auto& o) { o.dropType = "WILDCAT"; })},
      {"DOOR.CFG PCB122 PCB121", with(options("DOOR.CFG"), [](auto& o) { o.dropType = "PCB122"; })},
      {"DOOR.CFG RBBS LOCAL", with(options("DOOR.CFG"), [](auto& o) { o.dropType = "RBBS"; })},
      {"door.cfg Device=/dev/pts/Local7 irq=4", with(options("DOOR.CFG"),
                                                     [](auto& o) {
                                                       // The value after DEVICE= keeps its letter case,
                                                       // since paths may be case-sensitive, and the "Local"
                                                       // inside it must not be taken for the LOCAL switch:
                                                       // dropType stays at its default.
                                                       o.devicePath = "/dev/pts/Local7";
                                                       o.irqText = "IRQ=4";
                                                     })},
      {"door.cfg DropFile=/bbs/Node1/door32.sys Socket=7 stdio utf8",
       with(options("DOOR.CFG"),
            [](auto& o) {
              o.dropFilePath = "/bbs/Node1/door32.sys";
              o.socketHandle = 7;
              o.standardIo = true;
              o.utf8 = true;
            })},
      {"DOOR.CFG DROPFILE=/bbs/LOCAL/DOOR32.SYS DOORSYS", with(options("DOOR.CFG"),
                                                               [](auto& o) {
                                                                 o.dropFilePath =
                                                                     "/bbs/LOCAL/DOOR32.SYS";
                                                                 // The type comes from the separate DOORSYS word.
                                                                 // Neither LOCAL nor DOOR32 inside the path may count
                                                                 // as a switch.
                                                                 o.dropType = "DOORSYS";
                                                               })},
      {"DOOR.CFG WILDCAT DOOR32",
       with(options("DOOR.CFG"), [](auto& o) { o.dropType = "DOOR32"; })},
      {"DOOR.CFG SOCKET=x9", with(options("DOOR.CFG"), [](auto& o) { o.socketHandle = -1; })},
      {"door.cfg Connect=[::1]:2323 plain Socket=5", with(options("DOOR.CFG"),
                                                          [](auto& o) {
                                                            o.connectTo = "[::1]:2323";
                                                            o.plainSocket = true;
                                                            o.socketHandle = 5;
                                                          })},
      {"door.cfg devcie=/dev/ttyUSB0 Nodes", with(options("DOOR.CFG"),
                                                  [](auto& o) {
                                                    // A misspelt switch is not an error. It joins the
                                                    // leftover words, and devicePath stays at its
                                                    // default.
                                                    o.rest = "DEVCIE=/DEV/TTYUSB0 NODES";
                                                    o.restTyped = "devcie=/dev/ttyUSB0 Nodes";
                                                  })},
      {"DOOR.CFG LOCAL DEVICE=/dev/ttyUSB0", with(options("DOOR.CFG"),
                                                  [](auto& o) {
                                                    o.devicePath = "/dev/ttyUSB0";
                                                    o.dropType = "LOCAL";
                                                  })},
  };
  for (const Case& c : cases) {
    // Names the row's arguments in a failure message, since the checks below are shared by the
    // whole table.
    SCOPED_TRACE(c.arguments);
    const CommandLineOptions got = ParseCommandLine(c.arguments);
    // These are EXPECT checks, so one wrong field does not hide the others. A field added to
    // CommandLineOptions needs a line here, or no row will test it.
    EXPECT_EQ(got.configName, c.expected.configName);
    EXPECT_EQ(got.devicePath, c.expected.devicePath);
    EXPECT_EQ(got.irqText, c.expected.irqText);
    EXPECT_EQ(got.addrText, c.expected.addrText);
    EXPECT_EQ(got.ps2Table, c.expected.ps2Table);
    EXPECT_EQ(got.lockedSpeed, c.expected.lockedSpeed);
    EXPECT_EQ(got.dropType, c.expected.dropType);
    EXPECT_EQ(got.network, c.expected.network);
    EXPECT_EQ(got.dropFilePath, c.expected.dropFilePath);
    EXPECT_EQ(got.socketHandle, c.expected.socketHandle);
    EXPECT_EQ(got.standardIo, c.expected.standardIo);
    EXPECT_EQ(got.utf8, c.expected.utf8);
    EXPECT_EQ(got.connectTo, c.expected.connectTo);
    EXPECT_EQ(got.plainSocket, c.expected.plainSocket);
    EXPECT_EQ(got.rest, c.expected.rest);
    EXPECT_EQ(got.restTyped, c.expected.restTyped);
  }
}

}  // namespace
}  // namespace harrow
