// The two local status lines (rows 24 and 25), never sent to the caller.
#pragma once

namespace harrow {

struct Door;

void StatusLine(Door& door);

}  // namespace harrow
