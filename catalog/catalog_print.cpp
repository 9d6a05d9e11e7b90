#include "catalog/catalog_print.h"

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/input.h"
#include "doorkit/local_print.h"
#include "doorkit/output.h"
#include "doorkit/prompts.h"

namespace harrow {

namespace {

constexpr char kRuleCharacter = '\xC4';
constexpr float kLocalEchoOff = 1;

}  // namespace

void PrintTyped(Door& door, std::string_view text) {
  if (text.empty()) return;
  RemoteSend(door, text);
  if (door.state.LocalEchoOff != kLocalEchoOff) LocalPrint(door, text, 0);
}

// The whole line goes to the caller in one send. A line of one typed text,
// each line of a list, takes the kit's way for it.
void PrintPieces(Door& door, int colour, std::initializer_list<LinePiece> pieces, int lineEnds) {
  if (pieces.size() == 1 && pieces.begin()->typed && lineEnds == 1) {
    PrintPlainLine(door, pieces.begin()->text, colour);
    return;
  }
  CallerPrint print(door);
  auto piece = pieces.begin();
  // The first print sets the line's colour (and keeps the kit's time check
  // and status line going, as every print does).
  if (piece != pieces.end() && !piece->typed) {
    DoorPrint(door, piece->text, 0, 0, colour);
    ++piece;
  } else {
    DoorPrint(door, "", 0, 0, colour);
  }
  for (; piece != pieces.end(); ++piece) {
    if (piece->typed)
      PrintTyped(door, piece->text);
    else
      DoorPrint(door, piece->text, 0, 0, kKeepColour);
  }
  if (lineEnds > 0) NewLines(door, lineEnds);
  print.Send();
}

// The count must not be negative: the cast would turn -1 into a huge length and the string would
// throw.
std::string Rule(int count) { return std::string(static_cast<std::size_t>(count), kRuleCharacter); }

void PrintCentred(Door& door, std::string_view text, int colour) {
  CenterNext(door, text);
  DoorPrint(door, text, 0, 1, colour);
}

void AskCentred(Door& door, std::string_view prompt, int maxLength, int colour) {
  CenterNext(door, prompt);
  DoorInput(door, prompt, 0, maxLength, colour);
}

std::string MorePrompt(Door& door) {
  // The command has to be in place before DoorFunction runs, and the answer is picked up from
  // FuncResult afterwards.
  door.state.FuncCommand = "MORE";
  DoorFunction(door);
  return door.state.FuncResult;
}

void PressAnyKey(Door& door) {
  door.state.FuncCommand = "PRESS";
  DoorFunction(door);
}

}  // namespace harrow
