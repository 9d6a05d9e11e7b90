#include "doorkit/output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/local_print.h"
#include "doorkit/status_line.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr char kEscape = 27;
constexpr std::string_view kBlinkCode = "\x1b[5m";
constexpr std::string_view kReverseCode = "\x1b[7m";
constexpr std::string_view kNormalCode = "\x1b[0m";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBellText = "\a";
constexpr std::string_view kFormFeedText = "\f";
// Terminals of the xterm kind take a form feed as a line feed: a caller with
// graphics also gets "erase the screen" and "cursor home".
constexpr std::string_view kAnsiClearAndHome = "\x1b[2J\x1b[H";

constexpr int kScreenWidth = 80;
constexpr int kLinesBeforePause = 23;  // a count above this pauses
constexpr int kBackgroundOffset = 10;

// ESC "[", three numbers of at most 11 characters each with their
// separators, and the "m".
constexpr int kLongestColourCode = 2 + 3 * 12;

constexpr int kForegrounds = 16;
constexpr int kBackgrounds = 8;
constexpr int kColourCodes = kForegrounds * kBackgrounds;

// PC colours 0 to 7 as ANSI colour numbers.
constexpr int kAnsiNumbers[] = {30, 34, 32, 36, 31, 35, 33, 37};

int Whole(float value) { return RoundToInt16(value); }

std::string ExpandMacro(Door& door, std::string_view macro) {
  if (door.hooks.expandMacro == nullptr) return {};
  return door.hooks.expandMacro(door, macro);
}

// Writes the decimal digits of value (with a "-" when negative) from out on
// and returns the position after them.
constexpr char* AppendDecimal(char* out, int value) {
  constexpr int kLongestInt = 11;
  char digits[kLongestInt]{};
  int count = 0;
  const bool negative = value < 0;
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// A hexadecimal digit's value; any other character counts as 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

enum class PieceKind { Plain, Blink, Reverse, Normal, Colour, Macro };

struct CodedPiece {
  PieceKind kind;
  std::string_view text;  // the run of plain characters, or the macro with both "@"
  int background = 0;
  int foreground = 0;
};

// Splits a text with colour codes and macros into its pieces, in order.
// Printing and measuring walk a text through this one function, so that what
// is measured is what is printed.
template <typename Visit>
void WalkCoded(std::string_view text, Visit&& visit) {
  std::size_t p = 0;
  while (p < text.size()) {
    if (text[p] != '@') {
      const std::size_t end = std::min(text.find('@', p), text.size());
      visit(CodedPiece{PieceKind::Plain, text.substr(p, end - p)});
      p = end;
      continue;
    }
    const std::string_view rest = text.substr(p);
    if (rest.starts_with("@Xb")) {
      visit(CodedPiece{PieceKind::Blink, {}});
      p += 3;
    } else if (rest.starts_with("@Xi")) {
      visit(CodedPiece{PieceKind::Reverse, {}});
      p += 3;
    } else if (rest.starts_with("@Xn")) {
      visit(CodedPiece{PieceKind::Normal, {}});
      p += 3;
    } else if (rest.starts_with("@X")) {
      // A code cut short by the end of the text takes 0 for its missing digits.
      const int background = rest.size() > 2 ? HexValue(rest[2]) : 0;
      const int foreground = rest.size() > 3 ? HexValue(rest[3]) : 0;
      visit(CodedPiece{PieceKind::Colour, {}, background, foreground});
      p += 4;
    } else if (rest.starts_with("@@")) {
      p += 2;
    } else {
      const std::size_t close = text.find('@', p + 1);
      if (close == std::string_view::npos) {
        // A lone "@" takes the character after it along.
        p += 2;
      } else {
        visit(CodedPiece{PieceKind::Macro, text.substr(p, close - p + 1)});
        p = close + 1;
      }
    }
  }
}

// The code of "@Xb", "@Xi" or "@Xn": sent only to a caller with graphics.
void SendAttributeCode(Door& door, std::string_view code) {
  if (door.caller.GraphicsMode != 0) RemoteSend(door, code);
}

void PrintPiece(Door& door, const CodedPiece& piece) {
  DoorState& state = door.state;
  switch (piece.kind) {
    case PieceKind::Plain:
      if (!LocalMode(door)) SendToPort(door, piece.text);
      if (state.LocalEchoOff != kKitFlagOn) LocalPrint(door, piece.text, 0);
      break;
    case PieceKind::Blink:
      SendAttributeCode(door, kBlinkCode);
      LocalColour(door, Whole(state.ForeColour) + pc::kBlinkAdd, Whole(state.BackColour));
      break;
    case PieceKind::Reverse:
      SendAttributeCode(door, kReverseCode);
      LocalColour(door, Whole(state.BackColour), Whole(state.ForeColour));
      break;
    case PieceKind::Normal:
      SendAttributeCode(door, kNormalCode);
      LocalColour(door, Whole(state.ForeColour), Whole(state.BackColour));
      break;
    case PieceKind::Colour: {
      std::string code;
      ColourCode(door, code, piece.foreground, piece.background);
      RemoteSend(door, code);
      break;
    }
    case PieceKind::Macro: {
      // Macro expansions are shown locally even with the local echo off.
      const std::string expansion = ExpandMacro(door, piece.text);
      RemoteSend(door, expansion);
      LocalPrint(door, expansion, 0);
      break;
    }
  }
}

// The one carrier test of a print, after its text.
void TestCarrier(Door& door) {
  if (!LocalMode(door) && CarrierPresent(door) == 0) LineLost(door);
}

// PrintCoded of a text that nothing printing does can change, with the
// clock as the print read it.
void PrintOwnText(Door& door, std::string_view text, const WallReading& now) {
  StatusLine(door, now);
  WalkCoded(text, [&door](const CodedPiece& piece) { PrintPiece(door, piece); });
  TestCarrier(door);
}

// The count of a print's time check, made at every print: the minutes
// left. False when the print before asked for no time check this once.
// Inline in both time checks, as it runs at every print.
inline bool CountMinutesLeft(Door& door, const WallReading& now) {
  DoorState& state = door.state;
  if (std::string_view(state.TimeCheckGuard) == "N") {
    state.TimeCheckGuard = "Y";
    return false;
  }
  state.MinutesLeftNow = MinutesLeftAt(door, now);
  return true;
}

// Whether the time warnings of the minutes just counted may print. Above
// the hook's first warning it has nothing to do, so the usual print does
// not call it at all.
bool WarningMayPrint(const Door& door) {
  return door.hooks.timeWarnings != nullptr &&
         door.state.MinutesLeftNow <= door.hooks.timeWarningsFrom;
}

// The time warnings of the minutes just counted, once WarningMayPrint said
// they may print. Returns the reading now, read again only when a warning
// was printed, which may have waited.
WallReading GiveTimeWarnings(Door& door, const WallReading& now) {
  DoorState& state = door.state;
  const float warnedAt = state.WarnedAt;
  door.hooks.timeWarnings(door, state.MinutesLeftNow);
  return state.WarnedAt != warnedAt ? door.clock->Wall() : now;
}

// The time check of a print: the minutes left and the time warnings. One
// reading serves the time check and the status line.
WallReading CheckTime(Door& door) {
  const WallReading now = door.clock->Wall();
  return CountMinutesLeft(door, now) && WarningMayPrint(door) ? GiveTimeWarnings(door, now) : now;
}

// PC colours 0 to 7 as ANSI colour numbers; other values pass through.
constexpr int AnsiNumberOf(int colour) {
  if (colour >= 0 && colour < static_cast<int>(std::size(kAnsiNumbers)))
    return kAnsiNumbers[colour];
  return colour;
}

// A colour code's bytes, kept without the heap, so that the codes of the
// usual colours are made when the door is compiled.
struct ColourCodeText {
  std::array<char, kLongestColourCode> bytes{};
  std::size_t size = 0;

  std::string_view View() const { return std::string_view(bytes.data(), size); }
};

constexpr ColourCodeText BuildAnsiColour(int foreground, int background) {
  int bold = 0;
  if (foreground >= pc::kFirstBright && foreground < 2 * pc::kFirstBright) {
    bold = 1;
    foreground -= pc::kFirstBright;
  }
  ColourCodeText code;
  char* const start = code.bytes.data();
  char* end = start;
  *end++ = kEscape;
  *end++ = '[';
  end = AppendDecimal(end, bold);
  *end++ = ';';
  end = AppendDecimal(end, AnsiNumberOf(foreground));
  *end++ = ';';
  end = AppendDecimal(end, AnsiNumberOf(background) + kBackgroundOffset);
  *end++ = 'm';
  code.size = static_cast<std::size_t>(end - start);
  return code;
}

// A colour code goes out at every print: those of the sixteen colours on
// the eight backgrounds are made once, at compile time.
constexpr std::array<ColourCodeText, kColourCodes> kMadeCodes = [] {
  std::array<ColourCodeText, kColourCodes> made{};
  for (int code = 0; code < kColourCodes; ++code)
    made[static_cast<std::size_t>(code)] =
        BuildAnsiColour(code / kBackgrounds, code % kBackgrounds);
  return made;
}();

// The code made once for the colour; nullptr for any other colour.
const ColourCodeText* MadeAnsiColour(int foreground, int background) {
  if (foreground >= 0 && foreground < kForegrounds && background >= 0 && background < kBackgrounds)
    return &kMadeCodes[static_cast<std::size_t>(foreground * kBackgrounds + background)];
  return nullptr;
}

// Assigned in place, so the code is copied into out's own room.
void AssignAnsiColour(std::string& out, int foreground, int background) {
  if (const ColourCodeText* made = MadeAnsiColour(foreground, background))
    out.assign(made->View());
  else
    out.assign(BuildAnsiColour(foreground, background).View());
}

// How a listed line started: made directly, or to be made the general way
// (with nothing done yet); and the caller's colour code still to go, with
// the text.
struct PlainStart {
  bool made = false;
  std::string_view heldCode;
};

// The start of DoorPrint of an empty text, made directly when the colour
// has a code made once and no indent, blink or reverse is due: the colour
// on both screens, the time check, the status line and the carrier test.
// The caller's colour code is held back to go with the text, unless a
// warning the time check may print has to come between the two.
PlainStart StartPlainLine(Door& door, int colour) {
  DoorState& state = door.state;
  if (state.IndentNext != 0 || state.BlinkNext == kKitFlagOn || state.ReverseVideo == kKitFlagOn)
    return {};
  const int background = Whole(state.BackColour);
  const ColourCodeText* made = MadeAnsiColour(colour, background);
  if (made == nullptr) return {};
  LocalColour(door, colour, background);
  state.ForeColour = static_cast<float>(colour);
  state.BackColour = static_cast<float>(background);
  std::string_view code = door.caller.GraphicsMode != 0 ? made->View() : std::string_view();
  WallReading now = door.clock->Wall();
  if (CountMinutesLeft(door, now) && WarningMayPrint(door)) {
    RemoteSend(door, code);
    code = {};
    now = GiveTimeWarnings(door, now);
  }
  StatusLine(door, now);
  TestCarrier(door);
  return {true, code};
}

// Whether a full page waits for the caller before its next line end;
// otherwise the count of lines only starts again.
bool PausesAtPageEnd(const Door& door) {
  const float mode = door.state.PageMode;
  return (mode == kPageWithMore || mode == kPageWithPressAnyKey) && door.hooks.pagePause != nullptr;
}

// Copies a colour code (ten bytes when made once) to out and returns the
// place after it. From eight to sixteen bytes it is copied as two words
// that overlap where it is shorter, in place of a call to the general copy
// for a few bytes at every print.
char* CopyCode(char* out, std::string_view code) {
  const std::size_t size = code.size();
  if (size < sizeof(uint64_t) || size > 2 * sizeof(uint64_t))
    return std::copy(code.begin(), code.end(), out);
  const std::size_t last = size - sizeof(uint64_t);
  uint64_t head = 0;
  uint64_t tail = 0;
  std::memcpy(&head, code.data(), sizeof head);
  std::memcpy(&tail, code.data() + last, sizeof tail);
  std::memcpy(out, &head, sizeof head);
  std::memcpy(out + last, &tail, sizeof tail);
  return out + size;
}

// A line's pieces (its colour code, its text, its line end, each may be
// empty) join what the print under way gathered, written there directly.
// Inline in the listed line's print, where the line end is known and is
// written in place too.
inline void SendJoined(Door& door, std::string_view code, std::string_view text,
                       std::string_view end) {
  if (LocalMode(door)) return;
  char* out = GatherPlace(code.size() + text.size() + end.size());
  out = CopyCode(out, code);
  out = std::copy(text.begin(), text.end(), out);
  std::copy(end.begin(), end.end(), out);
}

}  // namespace

// One print is one send of all its bytes to the caller, its line ends
// included, and one carrier test, the one after its text.
void DoorPrint(Door& door, std::string_view text, int beep, int lineEnds, int colour) {
  CallerPrint print(door);
  DoorState& state = door.state;
  // The text may be a field of the shared state that printing changes.
  std::string line(text);

  std::string code;
  ColourCode(door, code, colour, Whole(state.BackColour));
  RemoteSend(door, code);

  if (state.IndentNext != 0) {
    line.insert(0, static_cast<std::size_t>(IndentPad(door)), ' ');
    state.IndentNext = 0;
  }

  if (state.BlinkNext == kKitFlagOn) {
    line += kNormalCode;
    if (colour != kKeepColour) LocalColour(door, colour, 0);
    state.BlinkNext = 0;
  }

  PrintOwnText(door, line, CheckTime(door));
  if (beep == 1) RingBell(door);
  if (lineEnds > 0) NewLines(door, lineEnds);
  print.Send();
}

void PrintPlainLine(Door& door, std::string_view text, int colour) {
  CallerPrint print(door);
  const PlainStart start = StartPlainLine(door, colour);
  if (!start.made) DoorPrint(door, "", 0, 0, colour);
  DoorState& state = door.state;
  const bool shown = state.LocalEchoOff != kKitFlagOn;
  const bool pageFull = state.LineCount > kLinesBeforePause;
  if (pageFull && PausesAtPageEnd(door)) {
    // The pause falls between the text and its line end.
    SendJoined(door, start.heldCode, text, {});
    if (shown) LocalPrint(door, text, 0);
    NewLines(door, 1);
  } else {
    if (pageFull) state.LineCount = 0;
    if (shown)
      LocalPrint(door, text, 1);
    else
      LocalPrint(door, kLineEnd, 0);
    SendJoined(door, start.heldCode, text, kLineEnd);
    state.LineCount += 1;
  }
  print.Send();
}

void PrintCoded(Door& door, std::string_view text) {
  CallerPrint print(door);
  // A macro may run a prompt that changes the field this text came from.
  const std::string coded(text);
  PrintOwnText(door, coded, door.clock->Wall());
  print.Send();
}

std::string VisibleText(Door& door, std::string_view text) {
  const std::string coded(text);
  std::string visible;
  WalkCoded(coded, [&](const CodedPiece& piece) {
    if (piece.kind == PieceKind::Plain) visible += piece.text;
    if (piece.kind == PieceKind::Macro) visible += ExpandMacro(door, piece.text);
  });
  return visible;
}

void CenterNext(Door& door, std::string_view text) {
  const double width = static_cast<double>(VisibleText(door, text).size());
  door.state.IndentNext = static_cast<float>(std::floor((kScreenWidth - width) / 2));
}

int IndentPad(Door& door) {
  const int blanks = Whole(door.state.IndentNext) - LocalColumn(door);
  return std::max(blanks, 0);
}

void ColourCode(Door& door, std::string& out, int foreground, int background) {
  DoorState& state = door.state;
  if (foreground == kKeepColour) return;
  AssignAnsiColour(out, foreground, background);
  int add = 0;
  if (state.BlinkNext == kKitFlagOn) {
    out += kBlinkCode;
    add = pc::kBlinkAdd;
  }
  if (state.ReverseVideo == kKitFlagOn) {
    out += kReverseCode;
    LocalColour(door, 0, foreground + add);
  } else {
    LocalColour(door, foreground + add, background);
  }
  if (door.caller.GraphicsMode == 0) out.clear();
  state.ForeColour = static_cast<float>(foreground);
  state.BackColour = static_cast<float>(background);
}

std::string AnsiColour(int foreground, int background) {
  std::string code;
  AssignAnsiColour(code, foreground, background);
  return code;
}

int AnsiColourNumber(int colour) { return AnsiNumberOf(colour); }

void NewLines(Door& door, int count) {
  DoorState& state = door.state;
  // The page test comes first, so the pause falls before the next lines.
  if (state.LineCount > kLinesBeforePause) {
    if (PausesAtPageEnd(door)) {
      door.hooks.pagePause(door, state.PageMode);
    } else {
      state.LineCount = 0;
    }
  }
  if (count == 1) {
    LocalPrint(door, kLineEnd, 0);
    RemoteSend(door, kLineEnd);
  } else if (count > 0) {
    std::string ends;
    for (int i = 0; i < count; ++i) ends += kLineEnd;
    LocalPrint(door, ends, 0);
    RemoteSend(door, ends);
  }
  state.LineCount += static_cast<float>(count);
}

void ClearScreen(Door& door) {
  DoorState& state = door.state;
  state.LocalWindow = kMainWindow;
  state.LineCount = 0;
  // Only for the local colour; the caller's screen is cleared below.
  std::string code;
  ColourCode(door, code, Whole(state.ForeColour), Whole(state.BackColour));
  int16_t result = 0;
  door.screen.WinClear(kMainWindow, result);
  if (!LocalMode(door)) {
    RemoteSend(door, kFormFeedText);
    if (door.caller.GraphicsMode != 0) RemoteSend(door, kAnsiClearAndHome);
  }
  StatusLine(door);
}

void MoveCursor(Door& door, int& row, int& column) {
  if (door.caller.GraphicsMode != 1) return;
  std::string sequence(1, kEscape);
  sequence += '[' + std::to_string(row) + ';' + std::to_string(column) + 'f';
  row = std::min(row, kMainBottomRow);
  column = std::min(column, kScreenWidth);
  LocalLocate(door, row, column);
  if (!LocalMode(door)) RemoteSend(door, sequence);
}

void RingBell(Door& door) {
  if (door.caller.PageBell == kBoardFlagOn) door.console->Beep();
  RemoteSend(door, kBellText);
}

void SetBothColours(Door& door, int foreground) {
  std::string code;
  ColourCode(door, code, foreground, Whole(door.state.BackColour));
  LocalColour(door, foreground, Whole(door.state.BackColour));
  RemoteSend(door, code);
}

}  // namespace harrow
