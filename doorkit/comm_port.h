// Between the caller record and the serial driver: opening the caller's
// port and reading the caller's keys.
#pragma once

#include <cstdint>
#include <string>

namespace harrow {

struct CallersLine;
struct Door;

// The driver's speed code for a call: the locked speed when the sysop gave
// one, else the caller's speed as a 16-bit value, with 38400, 57600 and
// 115200 written as the driver's codes -384, -576 and -1152.
int SpeedCodeFor(int16_t lockedSpeed, int32_t baudRate);

// Opens the caller's line as chosen (see line_choice.h) on the caller's
// port. A handed socket that is closed or not connected, a board that
// cannot be connected to, or a line that will not open, ends the program
// with a message on the local screen and in the sysop's report.
void OpenCommPort(Door& door, const CallersLine& line, const std::string& irqText,
                  const std::string& addrText);
void RemoteWaiting(Door& door, float& count);
void RemoteReadChar(Door& door, std::string& key);

}  // namespace harrow
