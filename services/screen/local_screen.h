// The two local text windows over the screen buffer, each with its own
// cursor, attribute and ANSI interpreter, scrolling only inside itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "services/screen/screen_buffer.h"

namespace harrow {

// Result codes of the window services.
constexpr int16_t kWinBadWindow = -1;
constexpr int16_t kWinBadPage = -10;
constexpr int16_t kWinUndefined = -11;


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
  struct Impl;
  ScreenBuffer buffer_;
  std::function<void()> beep_;
  Impl* impl_;
};

}  // namespace harrow
