// The two local status lines (rows 24 and 25), never sent to the caller.
#pragma once

namespace harrow {

struct WallReading;
struct Door;

void StatusLine(Door& door);
// The same with the clock as read a moment ago by the print it belongs to.
void StatusLine(Door& door, const WallReading& now);

}  // namespace harrow
