// Between the caller record and the serial driver: opening the caller's
// port and reading the caller's keys.
#pragma once

#include <string>

namespace harrow {

struct Door;

void OpenCommPort(Door& door, const std::string& irqText, const std::string& addrText);
void RemoteWaiting(Door& door, float& count);
void RemoteReadChar(Door& door, std::string& key);

}  // namespace harrow
