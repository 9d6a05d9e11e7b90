// The kit's further screen helpers: indented and class-coloured printing, a
// list the caller can stop, rainbow text, a prompt with an answer box, a key
// poll that does not wait, and the ANSI detection.
#include "doorkit/special_io.h"

#include <algorithm>
#include <string>

#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/input.h"
#include "doorkit/local_print.h"
#include "doorkit/output.h"
#include "services/console.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr char kCtrlK = 11;
constexpr char kCtrlX = 24;

// Next colour of the rainbow: the letter at position c, counted from "A".
constexpr std::string_view kRainbowTable = "ABCDEFGHILOKNJMP";

constexpr const char* kCursorPositionRequest = "\x1b[6n";
constexpr const char* kAnsiReplyStart = "\x1b[";
constexpr int kAnsiWaitSeconds = 1;
// A cursor position report is at most ESC "[999;999R"; the rest leaves room
// for keys the caller typed just before it.
constexpr int kAnsiReplyLimit = 32;

bool IsStopKey(const std::string& key) {
  return key.size() == 1 && (key[0] == ' ' || key[0] == kCtrlK || key[0] == kCtrlX);
}

// The text with IndentNext applied (and consumed), as DoorPrint does it.
std::string Indented(Door& door, std::string_view text) {
  std::string out(text);
  if (door.state.IndentNext != 0) {
    out.insert(0, static_cast<size_t>(IndentPad(door)), ' ');
    door.state.IndentNext = 0;
  }
  return out;
}

// Brackets and punctuation first, then letters and digits; a character
// matching none keeps the colour, or is light magenta inside brackets.
int BracketColour(char character, int highlight, int colour, bool& inBracket) {
  switch (character) {
    case '{':
    case '(':
    case '<':
    case '[':
      inBracket = true;
      return pc::kWhite;
    case '}':
    case ')':
    case '>':
    case ']':
      inBracket = false;
      return pc::kWhite;
    case ':':
    case '!':
    case '$':
    case '*':
    case '&':
    case '+':
    case '=':
      return pc::kYellow;
    default:
      break;
  }
  if (character >= 'A' && character <= 'Z')
    return highlight == pc::kLightCyan ? pc::kLightCyan : pc::kYellow;
  if (character >= 'a' && character <= 'z') {
    return highlight == pc::kLightGreen ? pc::kLightGreen : pc::kLightMagenta;
  }
  if (character >= '0' && character <= '9')
    return highlight == pc::kLightRed ? pc::kLightRed : pc::kLightBlue;
  return inBracket ? pc::kLightMagenta : colour;
}

// Colours outside the table have no successor and stay as they are.
int NextRainbowColour(int colour) {
  if (colour < 0 || colour >= static_cast<int>(kRainbowTable.size())) return colour;
  return kRainbowTable[static_cast<size_t>(colour)] - 'A';
}

std::string ReadWaitingReply(Door& door) {
  float waiting = 0;
  RemoteWaiting(door, waiting);
  const int count = std::min(static_cast<int>(waiting), kAnsiReplyLimit);
  std::string reply;
  for (int i = 0; i < count; ++i) {
    std::string character;
    RemoteReadChar(door, character);
    reply += character;
  }
  return reply;
}

}  // namespace

void PrintIndented(Door& door, std::string_view text, int lineEnds) {
  PrintCoded(door, Indented(door, text));
  if (lineEnds > 0) NewLines(door, lineEnds);
}

void BracketPrint(Door& door, std::string_view text, int highlight, int lineEnds) {
  int colour = pc::kBlack;
  bool inBracket = false;
  std::string code;
  for (const char character : text) {
    if (character != ' ') {
      const int next = BracketColour(character, highlight, colour, inBracket);
      if (next != colour) ColourCode(door, code, next, static_cast<int>(door.state.BackColour));
      colour = next;
    }
    const std::string one(1, character);
    LocalPrint(door, one, 0);
    if (LocalMode(door)) continue;
    if (door.caller.GraphicsMode == 0) {
      RemoteSend(door, one);
    } else if (door.caller.GraphicsMode == 1) {
      RemoteSend(door, code + one);
    }
  }
  if (lineEnds > 0) NewLines(door, lineEnds);
}

void PrintList(Door& door, const std::vector<std::string>& list, int centre, int count) {
  const int entries = std::min(count, static_cast<int>(list.size()));
  for (int i = 0; i < entries; ++i) {
    std::string entry = list[static_cast<size_t>(i)];
    if (centre == 1) {
      CenterNext(door, entry);
      entry = Indented(door, entry);
    }
    PrintCoded(door, entry);
    std::string key = door.console->LocalKey();
    if (key.empty()) key = RemoteKey(door);
    if (IsStopKey(key)) return;
    NewLines(door, 1);
  }
}

void RainbowPrint(Door& door, std::string_view text, int beep, int lineEnds, int startColour) {
  int colour = startColour;
  for (const char character : text) {
    colour = NextRainbowColour(colour);
    DoorPrint(door, std::string(1, character), 0, 0, colour);
  }
  if (lineEnds > 0) NewLines(door, lineEnds);
  if (beep == 1) RingBell(door);
}

void PromptBox(Door& door, std::string_view text1, std::string_view text2, int colour2, int length,
               int colour1) {
  DoorPrint(door, text1, 0, 0, colour1);
  DoorPrint(door, text2, 0, 0, colour2);
  if (door.caller.GraphicsMode == 1) {
    const int blanks = std::max(length, 0);
    DoorPrint(door, " (" + std::string(static_cast<size_t>(blanks), ' ') + ")", 0, 0, pc::kWhite);
    // Back over the box and its closing bracket onto its first blank.
    for (int i = 0; i <= blanks; ++i) DoorPrint(door, "\x1b[1D", 0, 0, pc::kLightCyan);
  } else {
    DoorPrint(door, " ? ", 0, 0, pc::kWhite);
  }
  DoorInput(door, "", 0, length, pc::kWhite);
  if (door.state.UpperInput == kKitFlagOn) door.state.InputText = UpperCase(door.state.InputText);
}

// A key from the local keyboard wins over one from the caller.
std::string PollKey(Door& door) {
  door.state.InputText.clear();
  float waiting = 0;
  RemoteWaiting(door, waiting);
  if (waiting > 0) RemoteReadChar(door, door.state.InputText);
  std::string local = door.console->LocalKey();
  if (!local.empty()) door.state.InputText = std::move(local);
  return door.state.InputText;
}

int DetectAnsi(Door& door) {
  if (LocalMode(door)) return 0;
  RemoteSend(door, kCursorPositionRequest);
  CarrierWait(door, kAnsiWaitSeconds);
  return ReadWaitingReply(door).find(kAnsiReplyStart) != std::string::npos ? 1 : 0;
}

}  // namespace harrow
