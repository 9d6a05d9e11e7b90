// Printing on the sysop's local screen only, in the window LocalWindow
// names; nothing here reaches the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/door.h"
#include "services/screen/local_screen.h"

namespace harrow {

// How often RefreshLocalNowAndThen shows the screen: often enough to follow
// the text, seldom enough that a fast line never waits for the terminal.
constexpr int kLocalRefreshMilliseconds = 100;

// lineEnd 1 adds CR LF after the text, in the same call as the text: the
// window takes a plain line and its line end in one pass. Inline, as is
// LocalColour: every listed line comes here, and most often the window
// takes it at once.
inline void LocalPrint(Door& door, std::string_view text, int lineEnd) {
  int16_t result = 0;
  if (lineEnd == 1) {
    door.screen.WinWriteLine(door.state.LocalWindow, text, result);
  } else {
    door.screen.WinWrite(door.state.LocalWindow, text, result);
  }
}

inline void LocalColour(Door& door, int foreground, int background) {
  int16_t result = 0;
  door.screen.WinSetAttr(door.state.LocalWindow, LocalScreen::ColourToAttr(foreground, background),
                         result);
}
void LocalLocate(Door& door, int row, int column);
// Blanks up to the column; nothing when the cursor is already there or past.
void LocalTab(Door& door, int column);
// The current column (1 = leftmost) of the local cursor in window LocalWindow.
int LocalColumn(Door& door);
// Shows the local screen on the sysop's terminal; the waiting room calls it
// before the door sleeps.
void RefreshLocal(Door& door);
// RefreshLocal unless the screen was shown less than a moment ago, for
// waits that come round often.
void RefreshLocalNowAndThen(Door& door);

}  // namespace harrow
