#include "doorkit/status_line.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/screen/local_screen.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

// Column 80 is never written: a character there would wrap the status
// window's cursor and, on the last row, scroll it.
constexpr std::size_t kDrawnColumns = 79;

constexpr int kBlinkingGrey = pc::kLightGrey + pc::kBlinkAdd;

constexpr int kFlagsColumn = 40;
constexpr int kGraphicsColumn = 46;
constexpr int kTimeLeftColumn = 62;
constexpr int kTitleColumn = 18;
constexpr int kTitleWidth = 48;
constexpr int kLogonTimeColumn = 68;

const char* const kKitTitle = " Lanternkeep 4.0B";

// The numbers the two rows show.
struct StatusNumbers {
  float networkMode = 0;
  float nodeNumber = 0;
  int32_t baudRate = 0;
  float printerFlag = 0;
  float pageBell = 0;
  float callerAlarm = 0;
  float graphicsMode = 0;
  float minutesLeft = 0;
  float exitAfterCall = 0;
  float sysopNext = 0;
  int32_t hour = 0;
  int32_t minute = 0;
};

// Everything the two rows show, and nothing else: the rows are made from
// these fields alone, so equal fields give equal rows. Text is a view of
// the door's fields for a reading, a copy for the fields last shown.
template <typename Text>
struct StatusFields {
  StatusNumbers numbers;
  Text userName{};
  Text programName{};
  Text programVersion{};
  Text logonTime{};
};

using StatusReading = StatusFields<std::string_view>;
using StatusCopy = StatusFields<std::string>;

// Hands each number of the rows to pair with the door's field (or the
// clock's) it is read from: the one list of where the numbers come from.
template <typename Numbers, typename Pair>
void PairNumbers(Numbers& n, const Door& door, const WallReading& now, Pair&& pair) {
  const CallerInfo& caller = door.caller;
  const DoorState& state = door.state;
  pair(n.networkMode, state.NetworkMode);
  pair(n.nodeNumber, caller.NodeNumber);
  pair(n.baudRate, caller.BaudRate);
  pair(n.printerFlag, caller.PrinterFlag);
  pair(n.pageBell, caller.PageBell);
  pair(n.callerAlarm, caller.CallerAlarm);
  pair(n.graphicsMode, caller.GraphicsMode);
  pair(n.minutesLeft, state.MinutesLeftNow);
  pair(n.exitAfterCall, caller.ExitAfterCall);
  pair(n.sysopNext, caller.SysopNext);
  pair(n.hour, static_cast<int32_t>(now.hour));
  pair(n.minute, static_cast<int32_t>(now.minute));
}

StatusNumbers NumbersOf(const Door& door, const WallReading& now) {
  StatusNumbers n;
  PairNumbers(n, door, now, [](auto& number, auto field) { number = field; });
  return n;
}

template <typename Number>
uint32_t BitsOf(Number number) {
  return std::bit_cast<uint32_t>(number);
}

// Whether the door's numbers are those shown: compared as bits (equal bits
// show the same), straight from the door's fields, and folded into one test
// rather than a branch each. A set built first and compared as one block
// would be read back as wider words than it was written in, which the
// processor cannot forward from its pending stores: it would wait for them.
bool SameNumbers(const StatusNumbers& shown, const Door& door, const WallReading& now) {
  uint32_t differing = 0;
  PairNumbers(shown, door, now, [&differing](const auto& number, auto field) {
    differing |= BitsOf(number) ^ BitsOf(field);
  });
  return differing == 0;
}

// The door's fields the texts are read from, in the order of StatusFields.
constexpr std::size_t kStatusTexts = 4;
std::array<const std::string*, kStatusTexts> TextsOf(const Door& door) {
  return {&door.caller.UserName, &door.state.ProgramName, &door.state.ProgramVersion,
          &door.caller.LogonTime};
}

StatusReading ReadStatusFields(const Door& door, const WallReading& now) {
  StatusReading f;
  f.numbers = NumbersOf(door, now);
  const auto texts = TextsOf(door);
  f.userName = *texts[0];
  f.programName = *texts[1];
  f.programVersion = *texts[2];
  f.logonTime = *texts[3];
  return f;
}

// A status row as the local cursor would fill it, column by column, kept
// to the columns the status line may use.
class StatusRow {
 public:
  void Add(int foreground, int background, std::string_view text) {
    const auto attribute = static_cast<uint8_t>(LocalScreen::ColourToAttr(foreground, background));
    for (char c : text) {
      if (length_ < kDrawnColumns) cells_[length_] = Cell{static_cast<uint8_t>(c), attribute};
      ++length_;
    }
  }
  // Blanks up to (not including) a column; nothing when the text is there.
  void TabTo(int column) {
    const std::size_t target = static_cast<std::size_t>(column - 1);
    if (length_ < target) Add(pc::kBlack, pc::kLightGrey, std::string(target - length_, ' '));
  }
  void Finish() { TabTo(static_cast<int>(kDrawnColumns) + 1); }
  const std::array<Cell, kDrawnColumns>& Cells() const { return cells_; }

 private:
  std::array<Cell, kDrawnColumns> cells_{};
  std::size_t length_ = 0;
};

// Bytes the local window would act on instead of showing (bell, cursor
// moves, line ends, clear, escape sequences) show as blanks, so a name can
// neither move the status line nor sound the bell at every print.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    switch (c) {
      case '\a':
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '\x1b':
        c = ' ';
        break;
      default:
        break;
    }
  }
  return shown;
}

const char* GraphicsName(float graphicsMode) {
  if (graphicsMode == 2) return "AVT";
  if (graphicsMode == 1) return "GR";
  return "NGR";
}

StatusRow TopRow(const StatusReading& f) {
  const StatusNumbers& n = f.numbers;
  StatusRow row;
  if (n.networkMode == 1) {
    std::string node = PlainNumberText(n.nodeNumber);
    if (node.size() == 1) node += ' ';
    row.Add(pc::kYellow, pc::kRed, node);
  } else {
    row.Add(pc::kBlack, pc::kLightGrey, "  ");
  }
  const std::string speed = n.baudRate == kLocalBaudRate
                                ? std::string("Local")
                                : PlainNumberText(static_cast<int64_t>(n.baudRate));
  row.Add(pc::kBlack, pc::kLightGrey, " (" + speed + ") " + Shown(f.userName));
  row.TabTo(kFlagsColumn);
  std::string flags = "(";
  if (n.printerFlag == kBoardFlagOn) flags += 'P';
  if (n.pageBell == kBoardFlagOn) flags += 'B';
  if (n.callerAlarm == kBoardFlagOn) flags += 'A';
  row.Add(pc::kBlack, pc::kLightGrey, flags + ")");
  row.TabTo(kGraphicsColumn);
  row.Add(pc::kBlack, pc::kLightGrey, std::string("(") + GraphicsName(n.graphicsMode) + ")");
  row.TabTo(kTimeLeftColumn);
  row.Add(pc::kBlack, pc::kLightGrey, "Timeleft : " + SignedText(n.minutesLeft));
  row.Finish();
  return row;
}

StatusRow BottomRow(const StatusReading& f) {
  const StatusNumbers& n = f.numbers;
  StatusRow row;
  row.Add(pc::kBlue, pc::kLightGrey, kKitTitle);
  const std::string title = Shown(std::string(f.programName) + " " + std::string(f.programVersion));
  const int lead = static_cast<int>(title.size()) > kTitleWidth
                       ? 0
                       : (kTitleWidth - static_cast<int>(title.size())) / 2;
  row.TabTo(kTitleColumn);
  row.Add(pc::kBlack, pc::kLightGrey, std::string(static_cast<std::size_t>(lead), ' ') + title);
  row.TabTo(kLogonTimeColumn);
  row.Add(pc::kBlack, pc::kLightGrey, Shown(f.logonTime));
  if (n.exitAfterCall == kBoardFlagOn) row.Add(kBlinkingGrey, pc::kBlack, "X");
  if (n.sysopNext == kBoardFlagOn) row.Add(kBlinkingGrey, pc::kBlack, "N");
  if (n.exitAfterCall == 0 && n.sysopNext == 0) row.Add(pc::kBlack, pc::kLightGrey, " ");
  row.Add(pc::kBlack, pc::kLightGrey, ClockText(n.hour, n.minute));
  row.Finish();
  return row;
}

// True when the screen row already shows exactly these cells.
bool RowShows(const Door& door, int screenRow, const StatusRow& row) {
  const ScreenBuffer& buffer = door.screen.Buffer();
  for (std::size_t column = 0; column < kDrawnColumns; ++column) {
    if (!(buffer.At(screenRow - 1, static_cast<int>(column)) == row.Cells()[column])) return false;
  }
  return true;
}

bool RowsShown(const Door& door, const StatusRow& top, const StatusRow& bottom) {
  return RowShows(door, kStatusTopRow, top) && RowShows(door, kStatusBottomRow, bottom);
}

// Writes the row through the status window, one write per stretch of one
// colour.
void DrawRow(Door& door, int screenRow, const StatusRow& row) {
  LocalLocate(door, screenRow, 1);
  const auto& cells = row.Cells();
  std::string text;
  int16_t result = 0;
  for (std::size_t start = 0; start < cells.size();) {
    std::size_t end = start;
    text.clear();
    while (end < cells.size() && cells[end].attribute == cells[start].attribute) {
      text.push_back(static_cast<char>(cells[end].character));
      ++end;
    }
    door.screen.WinSetAttr(kStatusWindow, cells[start].attribute, result);
    LocalPrint(door, text, 0);
    start = end;
  }
}

// What the status rows were last seen to show: the fields they were made
// from and the stamps of the two screen rows at that moment. While the
// fields and both stamps are unchanged the rows still show exactly that, so
// the redraw can stop before building anything. The stamps name one buffer
// object, so a remembered stamp never matches another door's screen.
struct ShownStatus {
  bool known = false;
  StatusCopy fields;
  RowStamp top;
  RowStamp bottom;
};
thread_local ShownStatus shownStatus;

// Asked of the screen, not its buffer, so that the main window's text held
// back for the sysop's next look stays held.
RowStamp TopStamp(const Door& door) { return door.screen.StampOf(kStatusTopRow - 1); }
RowStamp BottomStamp(const Door& door) { return door.screen.StampOf(kStatusBottomRow - 1); }

template <typename Word>
Word WordAt(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether two runs of size bytes are equal, read as two words that overlap
// where size is below twice a word; only for sizes from sizeof(Word) to
// twice that.
template <typename Word>
bool SameWords(const char* a, const char* b, std::size_t size) {
  const std::size_t last = size - sizeof(Word);
  return ((WordAt<Word>(a) ^ WordAt<Word>(b)) |
          (WordAt<Word>(a + last) ^ WordAt<Word>(b + last))) == 0;
}

// Texts are compared by size, then bytes. The status texts are short, and
// this runs at every print: up to sixteen bytes are compared in place, as
// words, without the call and the three-way compare of a general one.
bool SameText(const std::string& shown, std::string_view now) {
  const std::size_t size = now.size();
  if (shown.size() != size) return false;
  const char* a = shown.data();
  const char* b = now.data();
  if (size >= sizeof(uint64_t) && size <= 2 * sizeof(uint64_t))
    return SameWords<uint64_t>(a, b, size);
  if (size >= sizeof(uint32_t) && size < sizeof(uint64_t)) return SameWords<uint32_t>(a, b, size);
  if (size > 0 && size < sizeof(uint32_t))
    return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
  return size == 0 || std::memcmp(a, b, size) == 0;
}

// The four texts in one loop, so that the compare is made in place once
// rather than called four times.
bool SameTexts(const StatusCopy& shown, const Door& door) {
  const std::array<const std::string*, kStatusTexts> shownTexts = {
      &shown.userName, &shown.programName, &shown.programVersion, &shown.logonTime};
  const auto texts = TextsOf(door);
  for (std::size_t i = 0; i < kStatusTexts; ++i)
    if (!SameText(*shownTexts[i], *texts[i])) return false;
  return true;
}

// Read straight from the door's fields, as nothing needs to be built while
// the rows still show them. The numbers first: the minute and the minutes
// left are what changes between two prints.
bool StillShown(const ShownStatus& shown, const Door& door, const WallReading& now) {
  return shown.known && SameNumbers(shown.fields.numbers, door, now) &&
         shown.top == TopStamp(door) && shown.bottom == BottomStamp(door) &&
         SameTexts(shown.fields, door);
}

void RememberShown(ShownStatus& shown, const Door& door, const StatusReading& fields) {
  shown.known = true;
  shown.fields.numbers = fields.numbers;
  shown.fields.userName = fields.userName;
  shown.fields.programName = fields.programName;
  shown.fields.programVersion = fields.programVersion;
  shown.fields.logonTime = fields.logonTime;
  shown.top = TopStamp(door);
  shown.bottom = BottomStamp(door);
}

// Builds both rows, compares them with the screen and draws them only where
// the screen does not already show them. Kept out of line: the usual print
// finds the rows still shown, and its check then needs none of the room and
// saved registers that building and drawing take.
[[gnu::noinline]] void RedrawStatus(Door& door, const WallReading& now, ShownStatus& shown) {
  const StatusReading fields = ReadStatusFields(door, now);
  const StatusRow top = TopRow(fields);
  const StatusRow bottom = BottomRow(fields);
  if (RowsShown(door, top, bottom)) {
    RememberShown(shown, door, fields);
    door.state.LocalWindow = kMainWindow;
    return;
  }

  int row = 0, column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(kMainWindow, row, column, result);
  door.screen.Buffer().SetCursorVisible(false);
  door.state.LocalWindow = kStatusWindow;
  DrawRow(door, kStatusTopRow, top);
  DrawRow(door, kStatusBottomRow, bottom);
  door.screen.Buffer().SetCursorVisible(true);
  LocalColour(door, static_cast<int>(door.state.InputColour),
              static_cast<int>(door.state.BackColour));
  door.state.LocalWindow = kMainWindow;
  LocalLocate(door, row, column);
  // A status window that is not defined, or is inside an escape sequence,
  // may not show what was written: then nothing is remembered.
  if (RowsShown(door, top, bottom)) RememberShown(shown, door, fields);
}

}  // namespace

// Runs at every printed text. When neither what the rows show nor the rows
// on the screen changed since they were last seen right, nothing is built,
// drawn or moved.
void StatusLine(Door& door) { StatusLine(door, door.clock->Wall()); }

void StatusLine(Door& door, const WallReading& now) {
  ShownStatus& shown = shownStatus;
  if (StillShown(shown, door, now)) {
    door.state.LocalWindow = kMainWindow;
    return;
  }
  RedrawStatus(door, now, shown);
}

}  // namespace harrow
