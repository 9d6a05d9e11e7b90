// The two local text windows over the screen buffer, each with its own
// cursor, attribute and ANSI interpreter, scrolling only inside itself.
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
  void WinGetCursor(int window, int& row, int& column, int16_t& result);
  void WinSetCursor(int window, int row, int column, int16_t& result);
  void WinClear(int window, int16_t& result);
  void WinSetAttr(int window, int attribute, int16_t& result);

  // Foreground above 15 means blinking (foreground - 16).
  static int ColourToAttr(int foreground, int background);

  ScreenBuffer& Buffer() { return buffer_; }
  const ScreenBuffer& Buffer() const { return buffer_; }
  void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }

 private:
  ScreenWindow* Lookup(int window, int16_t& result);
  void WriteByte(ScreenWindow& w, uint8_t byte);
  void ApplyAnsi(ScreenWindow& w, AnsiCommand command, uint8_t byte);
  static size_t PlainRunLength(const ScreenWindow& w, std::string_view text);
  static bool IsPlain(const ScreenWindow& w, uint8_t byte);
  static bool AllAboveEscape(const char* bytes);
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
  uint16_t screen_segment_ = 0;
};

}  // namespace harrow
