// The caller's time running out: the warnings at 5, 3 and 1 minutes left,
// and the end of the call when none are left.
#pragma once

namespace harrow {

struct Door;

void TimeWarnings(Door& door, float minutes);

}  // namespace harrow
