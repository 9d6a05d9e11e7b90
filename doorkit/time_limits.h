// The caller's time: minutes left, warnings, time up and credited time.
#pragma once

namespace harrow {

struct Door;

// Sets EndMinute, the absolute end of the call, MinutesLeftNow and LogonTime
// from MinutesAllowed at the moment of log-on.
void StartCallClock(Door& door);
float MinutesLeft(Door& door);
void TimeWarnings(Door& door, float minutes);
void CreditChatTime(Door& door, double startSecond);
void AddMinutes(Door& door, float& minutes);

}  // namespace harrow
