// Walks arbitrary text with "@X" colour codes and macros through the
// door's printing in local mode: PrintCoded, DoorPrint, VisibleText and
// CenterNext, on a door whose windows are defined as at start-up. The first
// byte picks the function and the output settings; with its top bit set the
// text up to the first line feed becomes the caller's first name, which the
// "@FIRST@" macro capitalises.
//
// The "@MORE@" and "@WAIT@" macros (and the page pause) wait for a key, so
// the sysop's console holds an Enter for every "@" in the text: each macro
// takes two of them.
//
// Invariants: the local cursor stays in the main window, and a text without
// any "@" is its own visible text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "support/scripted_console.h"

namespace {

using harrow::Door;

constexpr int kMainTop = 1, kMainBottom = 23, kStatusTop = 24, kStatusBottom = 25;
constexpr int kFirstColumn = 1, kLastColumn = 80;
constexpr int kMinutesAllowed = 60;
constexpr int kSpareKeys = 4;
constexpr int kColourOfText = 14;
constexpr float kFullPage = 24;

enum Flag : uint8_t {
  kGraphics = 1 << 0,
  kLocalEchoOff = 1 << 1,
  kReverseVideo = 1 << 2,
  kBlinkNext = 1 << 3,
  kPageMore = 1 << 4,
  kFunctionShift = 5,  // two bits: which function the text goes to
  kNameFromText = 1 << 7,
};
enum Function { kPrintCoded, kDoorPrint, kVisibleText, kCenterNext };

void StartLocalCall(Door& door, harrow::ManualClock& clock, uint8_t flags) {
  int16_t result = 0;
  door.screen.WinDefine(1, 0, kMainTop, kFirstColumn, kMainBottom, kLastColumn, result);
  door.screen.WinAnsi(1, result);
  door.screen.WinDefine(2, 0, kStatusTop, kFirstColumn, kStatusBottom, kLastColumn, result);
  door.screen.WinAnsi(2, result);
  door.state.LocalWindow = 1;
  clock.Set(1995, 3, 15, 14, 7, 0);
  door.caller.BaudRate = 1;
  door.caller.UserName = "JOHN DOE";
  door.caller.FirstName = "JOHN";
  door.caller.BoardName = "Lamplight Harbor";
  door.caller.MinutesAllowed = kMinutesAllowed;
  harrow::StartCallClock(door);
  door.state.SignOffLine1 = "Bye";
  door.caller.GraphicsMode = (flags & kGraphics) ? 1 : 0;
  door.state.LocalEchoOff = (flags & kLocalEchoOff) ? 1 : 0;
  door.state.ReverseVideo = (flags & kReverseVideo) ? 1 : 0;
  door.state.BlinkNext = (flags & kBlinkNext) ? 1 : 0;
  if (flags & kPageMore) {
    // A full page: the next line end pauses at the More prompt.
    door.state.PageMode = 1;
    door.state.LineCount = kFullPage;
  }
}

void CheckLocalCursor(Door& door) {
  int row = 0;
  int column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(1, row, column, result);
  if (row < kMainTop || row > kMainBottom || column < kFirstColumn || column > kLastColumn)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  harrow::ManualClock clock;
  harrow::ScriptedConsole console;
  Door door(console, clock);
  harrow::ConnectKit(door);
  StartLocalCall(door, clock, flags);
  if (flags & kNameFromText) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    door.caller.FirstName = std::string(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  const auto prompts = static_cast<std::size_t>(std::count(text.begin(), text.end(), '@'));
  console.QueueKeys(std::string(prompts + kSpareKeys, '\r'));

  try {
    switch ((flags >> kFunctionShift) & 3) {
      case kPrintCoded:
        harrow::PrintCoded(door, text);
        break;
      case kDoorPrint:
        harrow::DoorPrint(door, text, 0, 1, kColourOfText);
        break;
      case kVisibleText: {
        const std::string visible = harrow::VisibleText(door, text);
        if (text.find('@') == std::string_view::npos && visible != text) std::abort();
        break;
      }
      case kCenterNext:
        harrow::CenterNext(door, text);
        harrow::DoorPrint(door, text, 0, 1, kColourOfText);
        break;
    }
  } catch (const harrow::ProgramEnd&) {
    // A prompt may end the call; the screen must still be whole.
  }
  CheckLocalCursor(door);
  return 0;
}
