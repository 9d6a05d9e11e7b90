#include "doorkit/macros.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/output.h"
#include "doorkit/prompts.h"
#include "services/clock.h"
#include "support/number_text.h"

namespace harrow {

namespace {

// Used with floor, so a started kilobyte is not counted: 2047 bytes left gives 1.
constexpr double kBytesPerKilobyte = 1024;

// FuncArgument keeps whatever an earlier call put there, and FuncResult is not passed on.
std::string RunFunction(Door& door, const char* command) {
  door.state.FuncCommand = command;
  DoorFunction(door);
  return {};
}

// Command and argument must both be set before the call; the answer is read back from FuncResult.
// Earlier values of these fields are overwritten.
std::string FirstNameInitials(Door& door) {
  door.state.FuncCommand = "NAME";
  door.state.FuncArgument = door.caller.FirstName;
  DoorFunction(door);
  return door.state.FuncResult;
}

// mm-dd-yyyy
std::string SystemDate(const Door& door) {
  const ClockReading now = door.clock->Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
  return text;
}

struct Macro {
  std::string_view name;
  std::string (*expand)(Door&);
};

// Names are compared exactly, letter case included.
const std::array<Macro, 28>& MacroTable() {
  static const std::array<Macro, 28> table = {{
      {"@BYTESLEFT@", [](Door& d) { return SignedText(d.caller.BytesLeft); }},
      {"@BYTELIMIT@", [](Door& d) { return SignedText(d.caller.ByteLimit); }},
      {"@CITY@", [](Door& d) { return d.caller.City.Str(); }},
      {"@DATAPHONE@", [](Door& d) { return d.caller.DataPhone.Str(); }},
      {"@DLBYTES@", [](Door& d) { return SignedText(d.caller.DlBytes); }},
      {"@DLFILES@", [](Door& d) { return SignedText(d.caller.DlFiles); }},
      {"@EXPDATE@", [](Door& d) { return d.caller.ExpDate.Str(); }},
      {"@FIRST@", FirstNameInitials},
      {"@FIRSTU@", [](Door& d) { return d.caller.FirstName; }},
      {"@HOMEPHONE@", [](Door& d) { return d.caller.HomePhone.Str(); }},
      {"@KBLEFT@",
       [](Door& d) { return SignedText(std::floor(d.caller.BytesLeft / kBytesPerKilobyte)); }},
      {"@LASTDATEON@", [](Door& d) { return d.caller.LastDateOn.Str(); }},
      {"@LASTTIMEON@", [](Door& d) { return d.caller.LastTimeOn.Str(); }},
      {"@MINLEFT@", [](Door& d) { return SignedText(MinutesLeft(d)); }},
      {"@NUMTIMESON@", [](Door& d) { return SignedText(d.caller.NumTimesOn); }},
      {"@SECURITY@", [](Door& d) { return SignedText(d.caller.Security); }},
      {"@TIMELEFT@", [](Door& d) { return SignedText(MinutesLeft(d)); }},
      {"@UPBYTES@", [](Door& d) { return SignedText(d.caller.UpBytes); }},
      {"@UPFILES@", [](Door& d) { return SignedText(d.caller.UpFiles); }},
      {"@USER@", [](Door& d) { return d.caller.UserName; }},
      {"@BOARDNAME@", [](Door& d) { return d.caller.BoardName; }},
      {"@NODE@", [](Door& d) { return SignedText(d.caller.NodeNumber); }},
      {"@SYSDATE@", [](Door& d) { return SystemDate(d); }},
      {"@SYSTIME@", [](Door& d) { return ClockText(d.clock->Now()); }},
      {"@BEEP@",
       [](Door& d) {
         RingBell(d);
         return std::string();
       }},
      {"@CLS@",
       [](Door& d) {
         ClearScreen(d);
         return std::string();
       }},
      {"@MORE@", [](Door& d) { return RunFunction(d, "MORE"); }},
      {"@WAIT@", [](Door& d) { return RunFunction(d, "PRES"); }},
  }};
  return table;
}

}  // namespace

std::string ExpandMacro(Door& door, std::string_view macro) {
  for (const Macro& entry : MacroTable()) {
    if (entry.name == macro) return entry.expand(door);
  }
  // An unknown name gives the same empty text as an action macro, so the result cannot tell them
  // apart.
  return {};
}

}  // namespace harrow
