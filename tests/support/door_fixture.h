// Set-up shared by tests of a door on its own console and clock: the two
// windows as DoorInit defines them, the key lists that let every key in and
// a local call under way.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/line_choice.h"
#include "services/screen/local_screen.h"

namespace harrow::testing {

// One of the door's windows: its number and the rows it spans, full width.
struct DoorWindow {
  int number, top, bottom;
};
constexpr DoorWindow kMainWindow{harrow::kMainWindow, kMainTopRow, kMainBottomRow},
    kStatusWindow{harrow::kStatusWindow, kStatusTopRow, kStatusBottomRow};
constexpr int kDisplayPage = 0, kFirstColumn = 1, kLastColumn = 80;
constexpr int kLastKeyCode = 255;
constexpr int kLocalBaudRate = 1;
constexpr int kHourAllowed = 60;
constexpr int kTrimmedRowColumns = 79;  // column 80 is never written

// A caller's line as the choice gives it.
inline CallersLine DeviceLine(const std::string& path) {
  CallersLine line;
  line.source = LineSource::kDevicePath;
  line.devicePath = path;
  return line;
}
inline CallersLine SocketLine(int descriptor, bool telnet = true) {
  CallersLine line;
  line.source = telnet ? LineSource::kTelnetSocket : LineSource::kPlainSocket;
  line.descriptor = descriptor;
  return line;
}

// Which of the two windows interpret ANSI sequences.
enum class AnsiWindows { kNone, kMain, kStatus, kBoth };

inline void DefineWindow(Door& door, const DoorWindow& window, bool ansi) {
  int16_t result = 0;
  door.screen.WinDefine(window.number, kDisplayPage, window.top, kFirstColumn, window.bottom,
                        kLastColumn, result);
  if (ansi) door.screen.WinAnsi(window.number, result);
}

// The caller's window and the status window below it.
inline void DefineDoorWindows(Door& door, AnsiWindows ansi = AnsiWindows::kBoth) {
  DefineWindow(door, kMainWindow, ansi == AnsiWindows::kMain || ansi == AnsiWindows::kBoth);
  DefineWindow(door, kStatusWindow, ansi == AnsiWindows::kStatus || ansi == AnsiWindows::kBoth);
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
