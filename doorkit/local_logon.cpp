#include "doorkit/local_logon.h"

#include <cstdint>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_wait.h"
#include "doorkit/local_print.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/signals.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr int kNameColour = pc::kYellow;
constexpr int kGraphicsColour = pc::kLightGreen;

constexpr float kLocalDataBits = 8;
constexpr double kLocalByteLimit = 999;
constexpr float kLocalMinutes = 500;
constexpr float kLocalForeColour = pc::kLightGrey;

// The longest line the line input takes, as the classic line input did.
constexpr std::size_t kMaxLineLength = 255;
// How long one wait for a key lasts before the hang-up flags are looked at.
constexpr int kKeyWaitMilliseconds = 1000;
// A terminal whose input has ended reports a key waiting that never comes;
// this many such wakes in a row mean the keyboard is gone.
constexpr int kMaxEmptyWakes = 1000;

constexpr char kEnter = '\r';
constexpr char kLineFeed = '\n';
constexpr char kBackspace = '\b';
constexpr char kDelete = 127;
constexpr char kExtendedKeyLead = '\0';
constexpr unsigned char kFirstPrintable = ' ';

// Waits for the next key; false when no key can come any more.
bool AwaitKey(Door& door, int& emptyWakes) {
  if (HangupReceived() || TerminateReceived()) return false;
  if (door.console->KeyDescriptor() < 0) return door.console->WaitForKey(0);
  WaitFor wait;
  wait.key = true;
  wait.milliseconds = kKeyWaitMilliseconds;
  wait.draw = ScreenDraw::kNot;
  if (!DoorWait(door, wait).key) {
    emptyWakes = 0;
    return true;
  }
  return ++emptyWakes <= kMaxEmptyWakes;
}

void ClearLocalScreen(Door& door) {
  int16_t result = 0;
  door.screen.WinClear(kStatusWindow, result);
  door.screen.WinClear(kMainWindow, result);
  door.state.LocalWindow = kMainWindow;
}

std::string AskLocally(Door& door, std::string_view question, int colour) {
  LocalColour(door, colour, pc::kBlack);
  LocalPrint(door, std::string(question) + "? ", 0);
  return ReadLocalLine(door);
}

void SplitName(CallerInfo& caller) {
  const auto blank = caller.UserName.find(' ');
  caller.FirstName = caller.UserName.substr(0, blank);
  caller.LastName = blank == std::string::npos ? std::string() : caller.UserName.substr(blank + 1);
}

}  // namespace

std::string ReadLocalLine(Door& door) {
  const KeyWaitScope keyWaits(door);
  std::string line;
  int emptyWakes = 0;
  for (;;) {
    const std::string key = door.console->LocalKey();
    if (key.empty()) {
      RefreshLocal(door);
      if (!AwaitKey(door, emptyWakes)) break;
      continue;
    }
    emptyWakes = 0;
    const char c = key[0];
    if (c == kEnter || c == kLineFeed) break;
    if (c == kExtendedKeyLead) continue;
    if (c == kBackspace || c == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        LocalPrint(door, "\b \b", 0);
      }
    } else if (static_cast<unsigned char>(c) >= kFirstPrintable && line.size() < kMaxLineLength) {
      line.push_back(c);
      LocalPrint(door, key.substr(0, 1), 0);
    }
  }
  LocalPrint(door, "", 1);
  return line;
}

// The whole typed line is the name, commas included.
void LocalLogon(Door& door) {
  CallerInfo& caller = door.caller;
  caller.DataBits = kLocalDataBits;
  caller.SysopFullName = caller.SysopFirst + " " + caller.SysopLast;
  caller.BaudRate = kLocalBaudRate;
  caller.Password = kLocalCallPassword;
  caller.MsgNumber = 0;
  caller.ByteLimit = kLocalByteLimit;
  caller.RecordNumber = 0;

  ClearLocalScreen(door);
  caller.UserName =
      UpperCase(AskLocally(door, "Please enter your full complete name", kNameColour));
  SplitName(caller);
  const std::string graphics = AskLocally(door, "Do you want ANSI graphics (Y/N)", kGraphicsColour);
  caller.GraphicsMode = UpperCase(graphics.substr(0, 1)) == "Y" ? 1 : 0;

  caller.MinutesAllowed = kLocalMinutes;
  caller.CommPort = 0;
  StartCallClock(door);
  caller.PageBell = kBoardFlagOn;
  caller.CallerAlarm = kBoardFlagOn;
  caller.ScreenFlag = 0;
  caller.PrinterFlag = 0;
  caller.NodeNumber = 1;
  if (caller.FirstName == "Sysop" || caller.UserName == caller.SysopFullName)
    caller.IsSysop = kKitFlagOn;
  caller.Conference = 0;
  door.state.LocalEchoOff = 0;
  door.state.ForeColour = kLocalForeColour;
}

}  // namespace harrow
