// The two local text windows over the screen buffer, each with its own
// cursor, attribute and ANSI interpreter, scrolling only inside itself.
// Plain text given to a window waits until the screen is looked at, so that
// lines scrolled away unseen are never put on the buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "services/screen/ansi_writer.h"
#include "services/screen/screen_buffer.h"

namespace harrow {

// Result codes of the window services.
constexpr int16_t kWinBadWindow = -1;
constexpr int16_t kWinBadPage = -10;
constexpr int16_t kWinUndefined = -11;

// One local text window. Edges and cursor are absolute 0-based screen
// positions; Top = kUndefinedTop until the window is defined.
struct ScreenWindow {
  static constexpr uint8_t kUndefinedTop = 0xFF;

  bool AnsiMode = false;  // the writer: direct, or through Ansi after WinAnsi
  uint8_t Top = kUndefinedTop, Left = 0, Bottom = 0, Right = 0;
  uint8_t Page = 0;
  uint16_t Columns = 0;
  uint16_t Segment = 0;
  uint16_t PageOffset = 0;
  uint8_t CursorRow = 0, CursorCol = 0;
  uint16_t WriteOffset = 0;
  uint16_t RetracePort = 0;
  uint8_t Attribute = 7;
  uint8_t TabWidth = 8;
  uint8_t WordWrap = 0;
  AnsiWriter Ansi;
  uint8_t SavedRow = 0, SavedCol = 0;

  bool Defined() const { return Top != kUndefinedTop; }
};

// What writing bytes to a window changes of the window itself: where the
// cursor stands, the attribute and the ANSI interpreter's state.
struct WriterState {
  uint8_t CursorRow = 0, CursorCol = 0;
  uint8_t Attribute = 7;
  AnsiWriter Ansi;
};

class LocalScreen {
 public:
  // beep is called for every bell character written to a window.
  explicit LocalScreen(std::function<void()> beep = {});
  ~LocalScreen();
  LocalScreen(const LocalScreen&) = delete;
  LocalScreen& operator=(const LocalScreen&) = delete;

  // Window numbers are 1 or 2; rows and columns 1-based absolute screen
  // positions; the result code comes back through the last argument.
  void WinDefine(int window, int page, int top, int left, int bottom, int right, int16_t& result);
  void WinAnsi(int window, int16_t& result);
  void WinSetSegment(int window, uint16_t segment, int16_t& result);
  void WinWrite(int window, std::string_view text, int16_t& result);
  // WinWrite of the text and then of a line end (CR LF), in one call: a
  // plain line for a window holding text back is taken in one pass.
  // Nothing is held while the held window is 0, which is no window: that
  // number goes on to WinWrite, to be refused.
  void WinWriteLine(int window, std::string_view text, int16_t& result) {
    if (window != 0 && held_.window == window && HoldPlainLine(windows_[window - 1], text)) {
      result = 0;
      return;
    }
    WriteTextAndLineEnd(window, text, result);
  }
  void WinGetCursor(int window, int& row, int& column, int16_t& result);
  void WinSetCursor(int window, int row, int column, int16_t& result);
  void WinClear(int window, int16_t& result);
  // A list sets the attribute the window already has for every line: that
  // is answered before anything else.
  void WinSetAttr(int window, int attribute, int16_t& result) {
    if ((window == 1 || window == 2) &&
        windows_[window - 1].Attribute == static_cast<uint8_t>(attribute & kAttributeMask)) {
      result = 0;
      return;
    }
    ChangeAttr(window, attribute, result);
  }

  // Foreground above 15 means blinking (foreground - 16).
  static constexpr int ColourToAttr(int foreground, int background) {
    if (foreground >= kBlinkForegroundBase) {
      foreground -= kBlinkForegroundBase;
      background += kBlinkBackground;
    }
    return background * kBackgroundMultiplier + foreground;
  }

  // The screen with everything written so far: text a window holds back
  // is put on the buffer first. The buffer may be changed through it; the
  // reference is good until the next window operation.
  ScreenBuffer& Buffer();
  const ScreenBuffer& Buffer() const;
  // Buffer().StampOf(row), putting held-back text on the buffer only when
  // it is for a window over that row. The status line asks this of its two
  // rows at every print, so the usual answer is made here.
  RowStamp StampOf(int row) const {
    if (held_.window == 0 || !HeldOver(row)) return buffer_.StampOf(row);
    return Buffer().StampOf(row);
  }
  void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }

 private:
  static constexpr int kBlinkForegroundBase = 16;
  static constexpr int kBlinkBackground = 8;
  static constexpr int kBackgroundMultiplier = 16;
  static constexpr int kAttributeMask = 0xFF;

  // A byte's place in the held-back text and the window's state just
  // before that byte: writing can start again there.
  struct TextPoint {
    size_t offset = 0;
    WriterState before;
  };

  // Text written to one window and not yet put on the buffer, because
  // nobody has looked at the screen since. It holds only bytes that show
  // characters, end lines or set the attribute, so that what scrolls out of
  // the window before anyone looks need never be put on the buffer: the
  // window's own state is kept up to date as the text comes, and the
  // buffer is written from the point of the window-height-th last scroll
  // on, which leaves nothing of what came before it in the window.
  struct HeldText {
    // Room for the tallest window's lines several times over, so that the
    // text is seldom moved up to make room.
    static constexpr size_t kCapacity = 16384;
    int window = 0;                    // 1 or 2; 0 while nothing is held
    std::array<char, kCapacity> text;  // the first length bytes held
    size_t length = 0;
    TextPoint origin;  // where holding began
    // The latest scrolls, in a ring of as many places as the window has
    // rows: next is where the next one goes, which once the ring was filled
    // (scrolledOut) holds the oldest, the window-height-th last.
    std::array<TextPoint, kScreenRows> scrolls;
    size_t height = 0;
    size_t next = 0;
    bool scrolledOut = false;
  };

  ScreenWindow* Lookup(int window, int16_t& result);
  void ChangeAttr(int window, int attribute, int16_t& result);
  void WriteTextAndLineEnd(int window, std::string_view text, int16_t& result);
  bool HoldPlainLine(ScreenWindow& w, std::string_view text);
  void WriteText(ScreenWindow& w, std::string_view text);
  static bool CanHoldBack(const ScreenWindow& w);
  size_t HoldBack(int window, ScreenWindow& w, std::string_view text);
  void HoldRun(ScreenWindow& w, std::string_view run);
  void HoldLineEnd(ScreenWindow& w);
  void HoldLineControl(ScreenWindow& w, uint8_t byte);
  bool HoldByte(ScreenWindow& w, uint8_t byte);
  void HoldLineFeed(ScreenWindow& w, size_t offset);
  void HoldAttribute(ScreenWindow& w, uint8_t attribute);
  size_t Hold(ScreenWindow& w, const char* bytes, size_t count);
  void StartHolding(int window, const ScreenWindow& w);
  TextPoint& NoteScroll();
  const TextPoint& HeldStart() const;
  // Whether the window holding text back covers the row.
  bool HeldOver(int row) const {
    const ScreenWindow& w = windows_[held_.window - 1];
    return row >= w.Top && row <= w.Bottom;
  }
  bool MakeRoom(size_t count);
  void WriteHeldText();
  void WriteMarkedText(ScreenWindow& w, std::string_view text);
  void WriteByte(ScreenWindow& w, uint8_t byte);
  void ApplyAnsi(ScreenWindow& w, AnsiCommand command, uint8_t byte);
  static size_t PlainRunLength(const ScreenWindow& w, std::string_view text);
  static bool IsPlain(const ScreenWindow& w, uint8_t byte);
  void ShowRun(ScreenWindow& w, std::string_view run);
  void Show(ScreenWindow& w, uint8_t byte);
  void Wrap(ScreenWindow& w, uint8_t byte);
  bool MoveWordToNextLine(ScreenWindow& w);
  void CarriageReturn(ScreenWindow& w);
  void LineFeed(ScreenWindow& w);
  void Tab(ScreenWindow& w);
  void Clear(ScreenWindow& w);
  void ScrollUp(const ScreenWindow& w);
  void Blank(const ScreenWindow& w, int row, int fromColumn, int toColumn);
  void PlaceHardwareCursor(ScreenWindow& w);

  ScreenBuffer buffer_;
  std::function<void()> beep_;
  std::array<ScreenWindow, 2> windows_;
  HeldText held_;
  uint16_t screen_segment_ = 0;
};

}  // namespace harrow
