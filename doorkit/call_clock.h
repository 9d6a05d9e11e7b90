// The caller's clock: the minutes left, moved by credited and added time.
// Only the door's state and clock; the warnings and the end of the call
// are time_limits.
#pragma once

#include <string>

namespace harrow {

struct ClockReading;
struct WallReading;
struct Door;

// "hh:mm" on the 24-hour clock, as the status line, the macros, the chat
// and the log-on time show the time of day.
std::string ClockText(int hour, int minute);
std::string ClockText(const WallReading& now);

// Sets EndMinute, the absolute end of the call, MinutesLeftNow and LogonTime
// from MinutesAllowed at the moment of log-on.
void StartCallClock(Door& door);
float MinutesLeft(Door& door);
// The same for a reading already taken, for a print that reads the clock
// once for all it needs.
float MinutesLeftAt(const Door& door, const WallReading& now);
// The whole second of the monotonic clock. Keyboard deadlines and chat
// lengths count on it, so that neither midnight nor a daylight-saving change
// moves them.
double SteadySecond(const Door& door);
// Gives back the whole minutes since startSecond, a SteadySecond.
void CreditChatTime(Door& door, double startSecond);
void AddMinutes(Door& door, float& minutes);

}  // namespace harrow
