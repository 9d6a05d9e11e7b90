#include "doorkit/drop_files/drop_door32.h"

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "support/number_text.h"

namespace harrow {

namespace {

// The emulation line: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGfx. The door
// speaks plain text, ANSI and the AVATAR mode it shows on the status line;
// every other emulation understands ANSI.
constexpr double kAsciiEmulation = 0;
constexpr double kAvatarEmulation = 2;
constexpr float kPlainGraphics = 0;
constexpr float kAnsiGraphics = 1;
constexpr float kAvatarGraphics = 2;

// A remote line is driven as the first port; the handle says which line it is.
constexpr float kHandedLinePort = 1;

float GraphicsForEmulation(double emulation) {
  if (emulation == kAsciiEmulation) return kPlainGraphics;
  if (emulation == kAvatarEmulation) return kAvatarGraphics;
  return kAnsiGraphics;
}

int CommTypeOf(double value) {
  if (value != kDoor32Local && value != kDoor32Serial && value != kDoor32Telnet) {
    throw DropFileFault{"line 1: comm type " + PlainNumberText(value) + " is not 0, 1 or 2"};
  }
  return static_cast<int>(value);
}

}  // namespace

void DecodeDoor32(std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  DropLines lines{std::string(content), kDoor32Lines};
  caller.CommType = CommTypeOf(lines.Number());
  caller.CommHandle = RoundToInt32(lines.Number());
  caller.BaudRate = RoundToInt32(lines.Number());
  lines.Line();  // the board software's name and version
  caller.RecordNumber = lines.Single();
  caller.UserName = lines.Item();  // the real name, split as the other layouts split it
  lines.Line();                    // the alias
  caller.Security = RoundToInt16(lines.Number());
  caller.MinutesAllowed = lines.Single();
  caller.GraphicsMode = GraphicsForEmulation(lines.Number());
  caller.NodeNumber = lines.Single();

  caller.CommPort = kHandedLinePort;
  rules.localCall = caller.CommType == kDoor32Local;
}

}  // namespace harrow
