// The caller's time running out: the warnings at 5, 3 and 1 minutes left,
// and the end of the call when none are left.
#pragma once

namespace harrow {

struct Door;

// The minutes left at the first warning; above them TimeWarnings gives none.
constexpr float kFirstWarningMinutes = 5;

void TimeWarnings(Door& door, float minutes);

}  // namespace harrow
