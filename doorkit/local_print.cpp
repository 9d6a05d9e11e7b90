#include "doorkit/local_print.h"

#include <cstdint>
#include <string>

#include "doorkit/door.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"

namespace harrow {

namespace {

constexpr double kRefreshSeconds = kLocalRefreshMilliseconds / 1000.0;

void ShowLocal(Door& door, double now) {
  door.console->Show(door.screen.Buffer());
  door.state.LocalShownAt = now;
}

}  // namespace

void LocalLocate(Door& door, int row, int column) {
  int16_t result = 0;
  door.screen.WinSetCursor(door.state.LocalWindow, row, column, result);
}

void LocalTab(Door& door, int column) {
  const int current = LocalColumn(door);
  if (column > current)
    LocalPrint(door, std::string(static_cast<std::size_t>(column - current), ' '), 0);
}

int LocalColumn(Door& door) {
  int row = 0;
  int column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(door.state.LocalWindow, row, column, result);
  return column;
}

void RefreshLocal(Door& door) { ShowLocal(door, door.clock->Now().monotonicSeconds); }

// A list to a fast line waits for room after nearly every line, and drawing
// the whole scrolled screen each time would make the terminal, not the
// line, set the pace.
void RefreshLocalNowAndThen(Door& door) {
  const double now = door.clock->Now().monotonicSeconds;
  if (now - door.state.LocalShownAt < kRefreshSeconds) return;
  ShowLocal(door, now);
}

}  // namespace harrow
