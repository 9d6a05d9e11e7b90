#include "services/screen/local_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace harrow {

namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBlank = ' ';

// The bytes every window acts on instead of showing them.
constexpr std::array<bool, 256> kWindowControls = [] {
  std::array<bool, 256> controls{};
  for (uint8_t byte : {kBell, kBackspace, kTab, kLineFeed, kFormFeed, kCarriageReturn})
    controls[byte] = true;
  return controls;
}();

// The text-mode buffer of a colour adapter; a Linux terminal is always colour
// and never shows snow, so no retrace wait is needed.
constexpr uint16_t kColourSegment = 0xB800;
constexpr int kHighestPage = 3;
constexpr uint16_t kPageBytes = 4096;
constexpr int kBlinkForegroundBase = 16;
constexpr int kBlinkBackground = 8;
constexpr int kBackgroundMultiplier = 16;
constexpr int kAttributeMask = 0xFF;

// A 1-based edge given to WinDefine as the window keeps it: 0-based and 8-bit
// (so 0 becomes the "not defined" top), and never beyond the screen.
uint8_t EdgeFromArgument(int position, int screenSize) {
  const auto edge = static_cast<uint8_t>(position - 1);
  if (edge == ScreenWindow::kUndefinedTop) return edge;
  return static_cast<uint8_t>(std::min<int>(edge, screenSize - 1));
}

// Positions are compared with the window's edges as signed 8-bit numbers.
uint8_t LimitToRange(int position, uint8_t low, uint8_t high) {
  const auto value = static_cast<int8_t>(position);
  if (value < static_cast<int8_t>(low)) return low;
  if (value > static_cast<int8_t>(high)) return high;
  return static_cast<uint8_t>(value);
}

}  // namespace

LocalScreen::LocalScreen(std::function<void()> beep)
    : beep_(std::move(beep)), screen_segment_(kColourSegment) {}

LocalScreen::~LocalScreen() = default;

ScreenWindow* LocalScreen::Lookup(int window, int16_t& result) {
  if (window != 1 && window != 2) {
    result = kWinBadWindow;
    return nullptr;
  }
  result = 0;
  return &windows_[window - 1];
}

void LocalScreen::WinDefine(int window, int page, int top, int left, int bottom, int right,
                            int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  w->Page = static_cast<uint8_t>(page);
  w->Top = EdgeFromArgument(top, kScreenRows);
  w->Left = EdgeFromArgument(left, kScreenColumns);
  w->Bottom = EdgeFromArgument(bottom, kScreenRows);
  w->Right = EdgeFromArgument(right, kScreenColumns);
  w->Columns = kScreenColumns;
  w->Segment = screen_segment_;
  w->RetracePort = 0;
  if (w->Page > kHighestPage) {
    result = kWinBadPage;
    return;
  }
  w->PageOffset = static_cast<uint16_t>(w->Page * kPageBytes);
  w->CursorRow = w->Top;
  w->CursorCol = w->Left;
  w->SavedRow = w->Top;
  w->SavedCol = w->Left;
  PlaceHardwareCursor(*w);
}

void LocalScreen::WinAnsi(int window, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  w->AnsiMode = true;
  w->Ansi.Reset();
}

void LocalScreen::WinSetSegment(int window, uint16_t segment, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  w->Segment = segment;
  screen_segment_ = segment;
}

void LocalScreen::WinWrite(int window, std::string_view text, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr || text.empty()) return;
  if (!w->Defined()) {
    result = kWinUndefined;
    return;
  }
  while (!text.empty()) {
    const size_t run = PlainRunLength(*w, text);
    if (run > 0) {
      ShowRun(*w, text.substr(0, run));
      text.remove_prefix(run);
    } else {
      WriteByte(*w, static_cast<uint8_t>(text.front()));
      text.remove_prefix(1);
    }
  }
  PlaceHardwareCursor(*w);
}

void LocalScreen::WinGetCursor(int window, int& row, int& column, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  row = w->CursorRow + 1;
  column = w->CursorCol + 1;
}

// An undefined window has no rectangle to limit the cursor to, so it is
// refused rather than given a cursor off the screen.
void LocalScreen::WinSetCursor(int window, int row, int column, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  if (!w->Defined()) {
    result = kWinUndefined;
    return;
  }
  w->CursorRow = LimitToRange(row - 1, w->Top, w->Bottom);
  w->CursorCol = LimitToRange(column - 1, w->Left, w->Right);
  PlaceHardwareCursor(*w);
}

void LocalScreen::WinClear(int window, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  if (!w->Defined()) {
    result = kWinUndefined;
    return;
  }
  Clear(*w);
  PlaceHardwareCursor(*w);
}

void LocalScreen::WinSetAttr(int window, int attribute, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  w->Attribute = static_cast<uint8_t>(attribute & kAttributeMask);
}

int LocalScreen::ColourToAttr(int foreground, int background) {
  if (foreground >= kBlinkForegroundBase) {
    foreground -= kBlinkForegroundBase;
    background += kBlinkBackground;
  }
  return background * kBackgroundMultiplier + foreground;
}

void LocalScreen::WriteByte(ScreenWindow& w, uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
      CarriageReturn(w);
      break;
    case kLineFeed:
      LineFeed(w);
      break;
    case kBackspace:
      if (w.CursorCol > w.Left) --w.CursorCol;
      break;
    case kBell:
      if (beep_) beep_();
      break;
    case kTab:
      Tab(w);
      break;
    case kFormFeed:
      Clear(w);
      break;
    default:
      if (w.AnsiMode) {
        ApplyAnsi(w, w.Ansi.Take(byte), byte);
      } else {
        Show(w, byte);
      }
      break;
  }
}

void LocalScreen::ApplyAnsi(ScreenWindow& w, AnsiCommand command, uint8_t byte) {
  const int row = w.CursorRow;
  const int column = w.CursorCol;
  switch (command) {
    case AnsiCommand::kNone:
      break;
    case AnsiCommand::kShow:
      Show(w, byte);
      break;
    case AnsiCommand::kCursorUp:
      if (row > w.Top)
        w.CursorRow = static_cast<uint8_t>(std::max<int>(w.Top, row - w.Ansi.Count()));
      break;
    case AnsiCommand::kCursorDown:
      if (row < w.Bottom) {
        w.CursorRow = static_cast<uint8_t>(std::min<int>(w.Bottom, row + w.Ansi.Count()));
      }
      break;
    case AnsiCommand::kCursorRight:
      if (column < w.Right) {
        w.CursorCol = static_cast<uint8_t>(std::min<int>(w.Right, column + w.Ansi.Count()));
      }
      break;
    case AnsiCommand::kCursorLeft:
      if (column > w.Left) {
        w.CursorCol = static_cast<uint8_t>(std::max<int>(w.Left, column - w.Ansi.Count()));
      }
      break;
    case AnsiCommand::kCursorPosition:
      w.CursorRow = LimitToRange(w.Ansi.Row() - 1, w.Top, w.Bottom);
      w.CursorCol = LimitToRange(w.Ansi.Column() - 1, w.Left, w.Right);
      break;
    case AnsiCommand::kSaveCursor:
      w.SavedRow = w.CursorRow;
      w.SavedCol = w.CursorCol;
      break;
    case AnsiCommand::kRestoreCursor:
      w.CursorRow = w.SavedRow;
      w.CursorCol = w.SavedCol;
      break;
    case AnsiCommand::kClearWindow:
      Clear(w);
      break;
    case AnsiCommand::kEraseToRight:
      Blank(w, w.CursorRow, w.CursorCol, w.Right);
      break;
    case AnsiCommand::kWordWrapOn:
      w.WordWrap = 1;
      break;
    case AnsiCommand::kWordWrapOff:
      w.WordWrap = 0;
      break;
    case AnsiCommand::kSetRendition:
      w.Attribute = w.Ansi.Rendition(w.Attribute);
      break;
  }
}

// How many bytes from the start of text the window would show one by one
// as plain characters without reaching its right edge before the last: the
// writer is not inside an escape sequence and none of them is a control
// the window acts on. Such a run can be put on the row in one step.
size_t LocalScreen::PlainRunLength(const ScreenWindow& w, std::string_view text) {
  if (w.AnsiMode && w.Ansi.AnsiState != AnsiWriter::kText) return 0;
  const int room = w.Right - w.CursorCol + 1;
  if (room <= 0) return 0;
  const size_t limit = std::min(text.size(), static_cast<size_t>(room));
  size_t length = 0;
  while (length + sizeof(uint64_t) <= limit && AllAboveEscape(text.data() + length))
    length += sizeof(uint64_t);
  // Fewer than eight left: the last eight, overlapping those tested, in one.
  if (length + sizeof(uint64_t) > limit && limit >= sizeof(uint64_t) &&
      AllAboveEscape(text.data() + limit - sizeof(uint64_t)))
    return limit;
  while (length < limit && IsPlain(w, static_cast<uint8_t>(text[length]))) ++length;
  return length;
}

// Whether all eight bytes from bytes on are above ESC, tested at once: taking
// 28 from every byte sets a top bit that was clear only where a byte is
// below 28 (or where the borrow of such a byte runs on), so the expression
// is zero exactly when no byte is below 28.
bool LocalScreen::AllAboveEscape(const char* bytes) {
  constexpr uint64_t kEachByte = 0x0101010101010101;
  constexpr uint64_t kTopBits = 0x8080808080808080;
  constexpr uint64_t kFirstAbove = (AnsiWriter::kEscape + 1) * kEachByte;
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return ((word - kFirstAbove) & ~word & kTopBits) == 0;
}

// Every byte above ESC is plain: the test most bytes take is one compare.
bool LocalScreen::IsPlain(const ScreenWindow& w, uint8_t byte) {
  if (byte > AnsiWriter::kEscape) return true;
  if (byte == AnsiWriter::kEscape) return !w.AnsiMode;
  return !kWindowControls[byte];
}

// The same as showing the bytes one at a time: only the last can reach the
// right edge and wrap.
void LocalScreen::ShowRun(ScreenWindow& w, std::string_view run) {
  buffer_.PutText(w.CursorRow, w.CursorCol, run, w.Attribute);
  w.CursorCol = static_cast<uint8_t>(w.CursorCol + run.size());
  if (w.CursorCol > w.Right) Wrap(w, static_cast<uint8_t>(run.back()));
}

void LocalScreen::Show(ScreenWindow& w, uint8_t byte) {
  buffer_.Put(w.CursorRow, w.CursorCol, Cell{byte, w.Attribute});
  ++w.CursorCol;
  if (w.CursorCol > w.Right) Wrap(w, byte);
}

void LocalScreen::Wrap(ScreenWindow& w, uint8_t byte) {
  if (w.WordWrap != 0 && byte != kBlank && MoveWordToNextLine(w)) return;
  CarriageReturn(w);
  LineFeed(w);
}

// Carries the word that reached the right edge over to the next line, when a
// blank before it on the row marks where it starts.
bool LocalScreen::MoveWordToNextLine(ScreenWindow& w) {
  const int row = w.CursorRow;
  int blank = w.Right;
  while (blank > w.Left && buffer_.At(row, blank).character != kBlank) --blank;
  if (blank <= w.Left) return false;

  std::array<Cell, kScreenColumns> word;
  const int length = w.Right - blank;
  for (int i = 0; i < length; ++i) word[i] = buffer_.At(row, blank + 1 + i);
  Blank(w, row, blank + 1, w.Right);
  CarriageReturn(w);
  LineFeed(w);
  for (int i = 0; i < length; ++i) buffer_.Put(w.CursorRow, w.Left + i, word[i]);
  w.CursorCol = static_cast<uint8_t>(w.Left + length);
  return true;
}

void LocalScreen::CarriageReturn(ScreenWindow& w) { w.CursorCol = w.Left; }

void LocalScreen::LineFeed(ScreenWindow& w) {
  if (w.CursorRow < w.Bottom) {
    ++w.CursorRow;
  } else {
    ScrollUp(w);
  }
}

// The tab moves one column past the tab width; a tab that would leave the
// window starts a new line instead.
void LocalScreen::Tab(ScreenWindow& w) {
  const int target = w.CursorCol + w.TabWidth + 1;
  if (target > w.Right) {
    CarriageReturn(w);
    LineFeed(w);
  } else {
    w.CursorCol = static_cast<uint8_t>(target);
  }
}

void LocalScreen::Clear(ScreenWindow& w) {
  for (int row = w.Top; row <= w.Bottom; ++row) Blank(w, row, w.Left, w.Right);
  w.CursorRow = w.Top;
  w.CursorCol = w.Left;
}

void LocalScreen::ScrollUp(const ScreenWindow& w) {
  buffer_.ScrollUp(w.Top, w.Bottom, w.Left, w.Right, Cell{kBlank, w.Attribute});
}

void LocalScreen::Blank(const ScreenWindow& w, int row, int fromColumn, int toColumn) {
  buffer_.Fill(row, fromColumn, toColumn, Cell{kBlank, w.Attribute});
}

void LocalScreen::PlaceHardwareCursor(ScreenWindow& w) {
  w.WriteOffset = static_cast<uint16_t>((w.CursorRow * w.Columns + w.CursorCol) * 2 + w.PageOffset);
  buffer_.MoveCursor(w.CursorRow, w.CursorCol);
}

}  // namespace harrow
