// Feeds arbitrary bytes to the two local windows as the door defines them
// (the main window on rows 1 to 23, the status window on rows 24 and 25, both
// interpreting ANSI), with cursor moves and attribute changes in between.
//
// Invariants: each window's cursor stays inside its window; a write to one
// window leaves the other window's rows alone; writing a text in one call
// gives the same screen and cursor as writing it a byte at a time and
// looking at the screen after each, so that nothing is held back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/screen/local_screen.h"
#include "services/screen/screen_buffer.h"

namespace {

using harrow::LocalScreen;

struct WindowEdges {
  int top, left, bottom, right;  // 1-based, inclusive
};
constexpr WindowEdges kEdges[] = {{1, 1, 23, 80}, {24, 1, 25, 80}};
constexpr int kWindows = 2;

// An operation is its header byte's three low bits (the numbers above the
// last operation do nothing); the next bit picks the window. A write's
// length is the byte after the header; a line's write adds a line end.
enum Operation : uint8_t {
  kWrite = 0,
  kSetCursor = 1,
  kSetAttribute = 2,
  kClear = 3,
  kWriteLine = 4
};
constexpr int kOperationBits = 3;
constexpr std::string_view kLineEnd = "\r\n";

// The twin is looked at after every byte, so that it holds nothing back.
void WriteByteByByte(LocalScreen& twin, int window, std::string_view text) {
  int16_t result = 0;
  for (char byte : text) {
    twin.WinWrite(window, std::string_view(&byte, 1), result);
    twin.Buffer();
  }
}

void DefineDoorWindows(LocalScreen& screen) {
  int16_t result = 0;
  for (int window = 1; window <= kWindows; ++window) {
    const WindowEdges& e = kEdges[window - 1];
    screen.WinDefine(window, 0, e.top, e.left, e.bottom, e.right, result);
    if (result != 0) std::abort();
    screen.WinAnsi(window, result);
  }
}

void CheckCursorInside(LocalScreen& screen, int window) {
  int row = 0;
  int column = 0;
  int16_t result = 0;
  screen.WinGetCursor(window, row, column, result);
  const WindowEdges& e = kEdges[window - 1];
  if (result != 0 || row < e.top || row > e.bottom || column < e.left || column > e.right)
    std::abort();
}

// The rows' stamps before an operation: the rows outside the window written
// to must not change at all.
struct RowStamps {
  harrow::RowStamp stamps[harrow::kScreenRows];
  void Take(const LocalScreen& screen) {
    for (int row = 0; row < harrow::kScreenRows; ++row) stamps[row] = screen.Buffer().StampOf(row);
  }
  bool SameOutside(const LocalScreen& screen, int window) const {
    const WindowEdges& e = kEdges[window - 1];
    for (int row = 0; row < harrow::kScreenRows; ++row) {
      if (row + 1 >= e.top && row + 1 <= e.bottom) continue;
      if (!(screen.Buffer().StampOf(row) == stamps[row])) return false;
    }
    return true;
  }
};

// Row by row as blocks of memory (a row's cells lie together): a compare per
// cell would be traced by the fuzzer's coverage and take most of its time.
bool SameCells(const LocalScreen& a, const LocalScreen& b) {
  constexpr std::size_t kRowBytes = sizeof(harrow::Cell) * harrow::kScreenColumns;
  for (int row = 0; row < harrow::kScreenRows; ++row)
    if (std::memcmp(&a.Buffer().At(row, 0), &b.Buffer().At(row, 0), kRowBytes) != 0) return false;
  return true;
}

int SignedByte(uint8_t byte) { return static_cast<int8_t>(byte); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One screen written in whole texts, its twin a byte at a time with a look
  // at its screen after each.
  LocalScreen screen;
  LocalScreen twin;
  DefineDoorWindows(screen);
  DefineDoorWindows(twin);
  RowStamps before;

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const auto header = static_cast<uint8_t>(input.front());
    input.remove_prefix(1);
    const int window = (header >> kOperationBits & 1) + 1;
    const int operation = header & ((1 << kOperationBits) - 1);
    int16_t result = 0;
    before.Take(screen);
    switch (operation) {
      case kWrite:
      case kWriteLine: {
        if (input.empty()) return 0;
        const auto length = static_cast<uint8_t>(input.front());
        input.remove_prefix(1);
        const std::string_view text = input.substr(0, length);
        if (operation == kWrite) {
          screen.WinWrite(window, text, result);
        } else {
          screen.WinWriteLine(window, text, result);
        }
        WriteByteByByte(twin, window, text);
        if (operation == kWriteLine) WriteByteByByte(twin, window, kLineEnd);
        input.remove_prefix(text.size());
        break;
      }
      case kSetCursor: {
        if (input.size() < 2) return 0;
        const int row = SignedByte(input[0]);
        const int column = SignedByte(input[1]);
        input.remove_prefix(2);
        screen.WinSetCursor(window, row, column, result);
        twin.WinSetCursor(window, row, column, result);
        break;
      }
      case kSetAttribute: {
        if (input.empty()) return 0;
        const int attribute = static_cast<uint8_t>(input[0]);
        input.remove_prefix(1);
        screen.WinSetAttr(window, attribute, result);
        twin.WinSetAttr(window, attribute, result);
        break;
      }
      case kClear:
        screen.WinClear(window, result);
        twin.WinClear(window, result);
        break;
    }
    if (!before.SameOutside(screen, window)) std::abort();
    for (int w = 1; w <= kWindows; ++w) {
      CheckCursorInside(screen, w);
      CheckCursorInside(twin, w);
    }
    if (!SameCells(screen, twin)) std::abort();
    int row = 0, column = 0, twinRow = 0, twinColumn = 0;
    screen.WinGetCursor(window, row, column, result);
    twin.WinGetCursor(window, twinRow, twinColumn, result);
    if (row != twinRow || column != twinColumn) std::abort();
  }
  return 0;
}
