// The log-on at the keyboard in local mode.
#pragma once

namespace harrow {

struct Door;

void LocalLogon(Door& door);

}  // namespace harrow
