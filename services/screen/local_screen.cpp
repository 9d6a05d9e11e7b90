#include "services/screen/local_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace harrow {

namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBlank = ' ';
constexpr std::string_view kLineEnd = "\r\n";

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

// A form feed clears the window, so it never stands in held-back text for
// itself; there it marks an attribute set, the byte after it being the
// attribute.
constexpr char kAttributeMark = static_cast<char>(kFormFeed);
constexpr size_t kAttributeMarkBytes = 2;
// The final byte of the one sequence held-back text may hold: the attribute.
constexpr uint8_t kRenditionFinal = 'm';
#if defined(__SSE2__)
// A byte mask with a bit set for each of sixteen bytes.
constexpr int kAllSixteen = 0xFFFF;
#endif

// Whether the byte continues an ANSI sequence's parameters, not ending it.
bool IsSequenceParameter(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || byte == ';' || byte == '=';
}

WriterState StateOf(const ScreenWindow& w) {
  return WriterState{w.CursorRow, w.CursorCol, w.Attribute, w.Ansi};
}

// StateOf straight into where it is kept, which the compiler does not
// always see through for a returned copy.
void KeepState(const ScreenWindow& w, WriterState& state) {
  state.CursorRow = w.CursorRow;
  state.CursorCol = w.CursorCol;
  state.Attribute = w.Attribute;
  state.Ansi = w.Ansi;
}

void Restore(ScreenWindow& w, const WriterState& state) {
  w.CursorRow = state.CursorRow;
  w.CursorCol = state.CursorCol;
  w.Attribute = state.Attribute;
  w.Ansi = state.Ansi;
}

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

// The top bit of every byte of the word that is below ESC, tested at once:
// taking 28 from every byte sets a top bit that was clear only where a byte
// is below 28 (or where the borrow of such a byte runs on), so the result is
// zero exactly when no byte is below 28.
uint64_t BelowEscapeBits(const char* bytes) {
  constexpr uint64_t kEachByte = 0x0101010101010101;
  constexpr uint64_t kTopBits = 0x8080808080808080;
  constexpr uint64_t kFirstAbove = (AnsiWriter::kEscape + 1) * kEachByte;
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return (word - kFirstAbove) & ~word & kTopBits;
}

bool AllAboveEscape(const char* bytes) { return BelowEscapeBits(bytes) == 0; }

// Two words side by side, which the processor works on at once.
bool SixteenAboveEscape(const char* bytes) {
  return (BelowEscapeBits(bytes) | BelowEscapeBits(bytes + sizeof(uint64_t))) == 0;
}

constexpr size_t kSixteen = 2 * sizeof(uint64_t);

// What CopySixteen saw of sixteen bytes, gathered over several steps by
// Gathered and tested once by AllSeenAboveEscape.
#if defined(__SSE2__)
using PlainTest = __m128i;

// The sixteen bytes stay in one register for the copy and the test; steps
// are gathered by keeping the smallest byte in each place.
PlainTest CopySixteen(const char* from, char* to) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
  return bytes;
}

PlainTest Gathered(PlainTest seen, PlainTest more) { return _mm_min_epu8(seen, more); }

// A byte is above ESC exactly where the larger of it and the first byte
// above ESC is the byte itself.
bool AllSeenAboveEscape(PlainTest seen) {
  const __m128i firstAbove = _mm_set1_epi8(static_cast<char>(AnsiWriter::kEscape + 1));
  const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(seen, firstAbove), seen);
  return _mm_movemask_epi8(above) == kAllSixteen;
}
#else
// Steps are gathered as the top bits of the bytes below ESC.
using PlainTest = uint64_t;

PlainTest CopySixteen(const char* from, char* to) {
  std::memcpy(to, from, kSixteen);
  return BelowEscapeBits(from) | BelowEscapeBits(from + sizeof(uint64_t));
}

PlainTest Gathered(PlainTest seen, PlainTest more) { return seen | more; }

bool AllSeenAboveEscape(PlainTest seen) { return seen == 0; }
#endif

bool CopyEightPlain(const char* from, char* to) {
  std::memcpy(to, from, sizeof(uint64_t));
  return AllAboveEscape(from);
}

// A plain line held in one pass fits on a row: at most this many steps of
// sixteen bytes come before its last sixteen.
constexpr size_t kMostStepsBeforeLast = (kScreenColumns - 1) / kSixteen;

// Copies the text, whole or in part, and says whether every byte of it is
// above ESC; false also for text longer than a row. Sixteen bytes a step:
// the last sixteen first, then from the start up to them, overlapping them
// rather than reading past the text. A row has few steps, so their count
// is bounded by a constant and the steps are laid out one after the other.
// What the steps saw is tested once, at the end, so the copy runs on
// without a test per step; a text that fails was copied past what is
// held, where it does no harm.
bool CopyPlain(std::string_view text, char* to) {
  const char* from = text.data();
  const size_t size = text.size();
  if (size > static_cast<size_t>(kScreenColumns)) return false;
  if (size >= kSixteen) {
    PlainTest seen = CopySixteen(from + size - kSixteen, to + size - kSixteen);
    for (size_t step = 0; step < kMostStepsBeforeLast; ++step) {
      const size_t at = step * kSixteen;
      if (at + kSixteen >= size) break;
      seen = Gathered(seen, CopySixteen(from + at, to + at));
    }
    return AllSeenAboveEscape(seen);
  }
  if (size >= sizeof(uint64_t))
    return CopyEightPlain(from, to) &&
           CopyEightPlain(from + size - sizeof(uint64_t), to + size - sizeof(uint64_t));
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<uint8_t>(from[i]) <= AnsiWriter::kEscape) return false;
    to[i] = from[i];
  }
  return true;
}

}  // namespace

LocalScreen::LocalScreen(std::function<void()> beep)
    : beep_(std::move(beep)), screen_segment_(kColourSegment) {}

LocalScreen::~LocalScreen() = default;

ScreenBuffer& LocalScreen::Buffer() {
  WriteHeldText();
  return buffer_;
}

// Writing out held-back text changes nothing anyone can see but the buffer,
// which is what is being looked at; a screen with text held back was
// written to, so it is not a const object.
const ScreenBuffer& LocalScreen::Buffer() const { return const_cast<LocalScreen&>(*this).Buffer(); }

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
  WriteHeldText();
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
  WriteHeldText();
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  w->AnsiMode = true;
  w->Ansi.Reset();
}

void LocalScreen::WinSetSegment(int window, uint16_t segment, int16_t& result) {
  WriteHeldText();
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
  const size_t held = HoldBack(window, *w, text);
  if (held == text.size()) return;
  WriteHeldText();
  WriteText(*w, text.substr(held));
  PlaceHardwareCursor(*w);
}

void LocalScreen::WriteTextAndLineEnd(int window, std::string_view text, int16_t& result) {
  WinWrite(window, text, result);
  WinWrite(window, kLineEnd, result);
}

void LocalScreen::WriteText(ScreenWindow& w, std::string_view text) {
  while (!text.empty()) {
    const size_t run = PlainRunLength(w, text);
    if (run > 0) {
      ShowRun(w, text.substr(0, run));
      text.remove_prefix(run);
    } else {
      WriteByte(w, static_cast<uint8_t>(text.front()));
      text.remove_prefix(1);
    }
  }
}

// A window's cursor follows its held-back text as the text comes, so asking
// for it writes nothing out.
void LocalScreen::WinGetCursor(int window, int& row, int& column, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  row = w->CursorRow + 1;
  column = w->CursorCol + 1;
}

// An undefined window has no rectangle to limit the cursor to, so it is
// refused rather than given a cursor off the screen.
void LocalScreen::WinSetCursor(int window, int row, int column, int16_t& result) {
  WriteHeldText();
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
  WriteHeldText();
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  if (!w->Defined()) {
    result = kWinUndefined;
    return;
  }
  Clear(*w);
  PlaceHardwareCursor(*w);
}

void LocalScreen::ChangeAttr(int window, int attribute, int16_t& result) {
  ScreenWindow* w = Lookup(window, result);
  if (w == nullptr) return;
  const auto value = static_cast<uint8_t>(attribute & kAttributeMask);
  // The held text is written out from states that follow the window's, so
  // the attribute it already has needs no mark: a list sets the same one
  // for every line.
  if (held_.window == window && value != w->Attribute) HoldAttribute(*w, value);
  w->Attribute = value;
}

// Text is held back only where its effect is plain: a window on the screen,
// with the cursor inside it and no word wrap, which would read the cells.
bool LocalScreen::CanHoldBack(const ScreenWindow& w) {
  return w.Defined() && w.WordWrap == 0 && w.Top <= w.Bottom && w.Bottom < kScreenRows &&
         w.Left <= w.Right && w.Right < kScreenColumns && w.CursorRow >= w.Top &&
         w.CursorRow <= w.Bottom && w.CursorCol >= w.Left && w.CursorCol <= w.Right;
}

// Holds back the text from its start up to the first byte whose effect is
// more than showing a character, ending a line or setting the attribute,
// with the window's state following it; returns how many bytes it held.
size_t LocalScreen::HoldBack(int window, ScreenWindow& w, std::string_view text) {
  if (held_.window != window) {
    WriteHeldText();
    if (!CanHoldBack(w)) return 0;
    StartHolding(window, w);
  }
  size_t taken = 0;
  while (taken < text.size()) {
    const auto byte = static_cast<uint8_t>(text[taken]);
    if (byte == kCarriageReturn && taken + 1 < text.size() && text[taken + 1] == '\n') {
      HoldLineEnd(w);
      taken += kLineEnd.size();
      continue;
    }
    if (byte == kCarriageReturn || byte == kLineFeed) {
      HoldLineControl(w, byte);
      ++taken;
      continue;
    }
    const std::string_view rest(text.data() + taken, text.size() - taken);
    const size_t run = PlainRunLength(w, rest);
    if (run > 0) {
      HoldRun(w, std::string_view(rest.data(), run));
      taken += run;
    } else if (HoldByte(w, byte)) {
      ++taken;
    } else {
      break;
    }
  }
  return taken;
}

// A line of characters above ESC that leaves room on the row, with its line
// end, as HoldBack would take it, copied and tested in one pass; false, with
// nothing held, for any other.
bool LocalScreen::HoldPlainLine(ScreenWindow& w, std::string_view text) {
  if (w.AnsiMode && w.Ansi.AnsiState != AnsiWriter::kText) return false;
  if (w.CursorCol + text.size() > w.Right ||
      held_.length + text.size() + kLineEnd.size() > held_.text.size())
    return false;
  char* to = held_.text.data() + held_.length;
  if (!CopyPlain(text, to)) return false;
  std::memcpy(to + text.size(), kLineEnd.data(), kLineEnd.size());
  const size_t lineFeed = held_.length + text.size() + 1;
  held_.length = lineFeed + 1;
  w.CursorCol = w.Left;
  HoldLineFeed(w, lineFeed);
  return true;
}

// A run as ShowRun takes it: only its last byte can reach the right edge,
// and with no word wrap the window then ends the line.
void LocalScreen::HoldRun(ScreenWindow& w, std::string_view run) {
  const size_t at = Hold(w, run.data(), run.size());
  const size_t room = static_cast<size_t>(w.Right - w.CursorCol + 1);
  if (run.size() < room) {
    w.CursorCol = static_cast<uint8_t>(w.CursorCol + run.size());
    return;
  }
  w.CursorCol = w.Right;
  HoldLineFeed(w, at + run.size() - 1);
  w.CursorCol = w.Left;
}

// The usual line end, carriage return and line feed, in one step.
void LocalScreen::HoldLineEnd(ScreenWindow& w) {
  const size_t at = Hold(w, kLineEnd.data(), kLineEnd.size());
  w.CursorCol = w.Left;
  HoldLineFeed(w, at + 1);
}

// A carriage return or line feed, which act the same inside a sequence.
void LocalScreen::HoldLineControl(ScreenWindow& w, uint8_t byte) {
  const char character = static_cast<char>(byte);
  const size_t at = Hold(w, &character, 1);
  if (byte == kCarriageReturn) {
    w.CursorCol = w.Left;
  } else {
    HoldLineFeed(w, at);
  }
}

// One byte of a sequence, or a byte the writer shows after an ESC, held when
// its effect is plain: false, with nothing held, for any other.
bool LocalScreen::HoldByte(ScreenWindow& w, uint8_t byte) {
  if (kWindowControls[byte] || !w.AnsiMode) return false;
  if (w.Ansi.AnsiState == AnsiWriter::kInSequence && !IsSequenceParameter(byte) &&
      byte != kRenditionFinal)
    return false;
  const char character = static_cast<char>(byte);
  const size_t at = Hold(w, &character, 1);
  const WriterState before = StateOf(w);
  switch (w.Ansi.Take(byte)) {
    case AnsiCommand::kShow:
      if (w.CursorCol < w.Right) {
        ++w.CursorCol;
      } else if (w.CursorRow < w.Bottom) {
        ++w.CursorRow;
        w.CursorCol = w.Left;
      } else {
        NoteScroll() = TextPoint{at, before};
        w.CursorCol = w.Left;
      }
      break;
    case AnsiCommand::kSetRendition:
      w.Attribute = w.Ansi.Rendition(w.Attribute);
      break;
    default:
      break;
  }
  return true;
}

// The line feed of the byte at offset, the window being in its state from
// just before that byte.
void LocalScreen::HoldLineFeed(ScreenWindow& w, size_t offset) {
  if (w.CursorRow < w.Bottom) {
    ++w.CursorRow;
  } else {
    TextPoint& point = NoteScroll();
    point.offset = offset;
    KeepState(w, point.before);
  }
}

// Once the window has scrolled as often as it has rows since a point, what
// was in it before that point has all left it: writing out can start at the
// point of the window-height-th last scroll. Returns the place for the
// point of the scroll just noted.
LocalScreen::TextPoint& LocalScreen::NoteScroll() {
  TextPoint& point = held_.scrolls[held_.next];
  if (++held_.next == held_.height) {
    held_.next = 0;
    held_.scrolledOut = true;
  }
  return point;
}

// Where writing the held-back text out begins: at the window-height-th last
// scroll once there was one, else where holding began.
const LocalScreen::TextPoint& LocalScreen::HeldStart() const {
  return held_.scrolledOut ? held_.scrolls[held_.next] : held_.origin;
}

void LocalScreen::HoldAttribute(ScreenWindow& w, uint8_t attribute) {
  const char mark[kAttributeMarkBytes] = {kAttributeMark, static_cast<char>(attribute)};
  Hold(w, mark, sizeof mark);
}

// Adds bytes to the held-back text and returns where they start in it. When
// the text is full, what writing out no longer needs is dropped, and when
// that is not enough the text is written out and holding starts afresh.
size_t LocalScreen::Hold(ScreenWindow& w, const char* bytes, size_t count) {
  if (held_.length + count > held_.text.size() && !MakeRoom(count)) {
    const int window = held_.window;
    WriteHeldText();
    StartHolding(window, w);
  }
  const size_t at = held_.length;
  // Controls and marks come one or two bytes at a time, not worth a call.
  if (count <= kAttributeMarkBytes) {
    for (size_t i = 0; i < count; ++i) held_.text[at + i] = bytes[i];
  } else {
    std::memcpy(held_.text.data() + at, bytes, count);
  }
  held_.length += count;
  return at;
}

void LocalScreen::StartHolding(int window, const ScreenWindow& w) {
  held_.window = window;
  held_.length = 0;
  held_.origin = TextPoint{0, StateOf(w)};
  held_.height = static_cast<size_t>(w.Bottom - w.Top + 1);
  held_.next = 0;
  held_.scrolledOut = false;
}

// Only text before the start point can go, which there is only once the
// window has scrolled out and the ring of scrolls is full.
bool LocalScreen::MakeRoom(size_t count) {
  const size_t unneeded = HeldStart().offset;
  if (unneeded == 0) return false;
  std::memmove(held_.text.data(), held_.text.data() + unneeded, held_.length - unneeded);
  held_.length -= unneeded;
  for (size_t i = 0; i < held_.height; ++i) held_.scrolls[i].offset -= unneeded;
  return held_.length + count <= held_.text.size();
}

// Puts the held-back text on the buffer from its start point, as writing it
// when it came would have left the screen; the window's own state already
// is what the text makes it.
void LocalScreen::WriteHeldText() {
  if (held_.window == 0) return;
  ScreenWindow& w = windows_[held_.window - 1];
  held_.window = 0;
  const TextPoint& start = HeldStart();
  ScreenWindow writer = w;
  Restore(writer, start.before);
  WriteMarkedText(writer,
                  std::string_view(held_.text.data() + start.offset, held_.length - start.offset));
  PlaceHardwareCursor(w);
}

void LocalScreen::WriteMarkedText(ScreenWindow& w, std::string_view text) {
  for (;;) {
    const size_t mark = text.find(kAttributeMark);
    WriteText(w, text.substr(0, mark));
    if (mark == std::string_view::npos) return;
    w.Attribute = static_cast<uint8_t>(text[mark + 1]);
    text.remove_prefix(mark + kAttributeMarkBytes);
  }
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
  while (length + kSixteen <= limit && SixteenAboveEscape(text.data() + length)) length += kSixteen;
  while (length + sizeof(uint64_t) <= limit && AllAboveEscape(text.data() + length))
    length += sizeof(uint64_t);
  // Fewer than eight left: the last eight, overlapping those tested, in one.
  if (length + sizeof(uint64_t) > limit && limit >= sizeof(uint64_t) &&
      AllAboveEscape(text.data() + limit - sizeof(uint64_t)))
    return limit;
  while (length < limit && IsPlain(w, static_cast<uint8_t>(text[length]))) ++length;
  return length;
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
