// Set-up shared by tests of a door on its own console and clock: the two
// windows as DoorInit defines them, the key lists that let every key in and
// a local call under way.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/door.h"
#include "doorkit/time_limits.h"

namespace harrow::testing {

constexpr int kMainWindow = 1, kStatusWindow = 2;
constexpr int kDisplayPage = 0;
constexpr int kMainTop = 1, kMainBottom = 23;
constexpr int kStatusTop = 24, kStatusBottom = 25;
constexpr int kFirstColumn = 1, kLastColumn = 80;
constexpr int kLastKeyCode = 255;
constexpr int kLocalBaudRate = 1;
constexpr int kHourAllowed = 60;
constexpr int kTrimmedRowColumns = 79;  // column 80 is never written

// Which of the two windows interpret ANSI sequences.
enum class AnsiWindows { kNone, kMain, kStatus, kBoth };

// The caller's window over rows 1 to 23 and the status window over rows 24
// and 25, full width.
inline void DefineDoorWindows(Door& door, AnsiWindows ansi = AnsiWindows::kBoth) {
  int16_t result = 0;
  door.screen.WinDefine(kMainWindow, kDisplayPage, kMainTop, kFirstColumn, kMainBottom, kLastColumn, result);
  door.screen.WinDefine(kStatusWindow, kDisplayPage, kStatusTop, kFirstColumn, kStatusBottom, kLastColumn, result);
  if (ansi == AnsiWindows::kMain || ansi == AnsiWindows::kBoth) door.screen.WinAnsi(kMainWindow, result);
  if (ansi == AnsiWindows::kStatus || ansi == AnsiWindows::kBoth) door.screen.WinAnsi(kStatusWindow, result);
}

// Every character code but 0, in order.
inline std::string EveryKey() {
  std::string keys;
  for (int code = 1; code <= kLastKeyCode; ++code) keys.push_back(static_cast<char>(code));
  return keys;
}

// Every key both allowed and known, as DoorInit leaves the lists.
inline void AllowEveryKey(Door& door) {
  door.state.AllKeys = EveryKey();
  door.state.AllowedKeys = door.state.AllKeys;
}

// A local caller with graphics and an hour allowed, the call started on the
// door's clock as it stands. Every key is allowed, and a sign-off line spares
// the closing sequence its pauses.
inline void StartLocalCall(Door& door) {
  door.caller.BaudRate = kLocalBaudRate;
  door.caller.GraphicsMode = 1;
  door.caller.UserName = "JOHN DOE";
  door.caller.MinutesAllowed = kHourAllowed;
  StartCallClock(door);
  AllowEveryKey(door);
  door.state.SignOffLine1 = "Bye";
}

// A row of the screen, counted from 0, without its trailing blanks.
inline std::string TrimmedRow(const Door& door, int row) {
  std::string text = door.screen.Buffer().RowText(row, 0, kTrimmedRowColumns);
  return text.erase(text.find_last_not_of(' ') + 1);
}

}  // namespace harrow::testing
