#include "doorkit/call_clock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "doorkit/door.h"
#include "services/clock.h"

namespace harrow {

namespace {

constexpr double kSecondsPerMinute = 60;
constexpr float kMinutesPerDay = 1440;

// The whole minutes in seconds, rounded down. Every print asks this of its
// clock reading: within the range where a double holds every whole number
// it goes through the integer conversion, which costs a fraction of a
// general floor.
double WholeMinute(double seconds) {
  constexpr double kExactWholes = 4503599627370496.0;  // 2 to the 52nd
  const double minutes = seconds / kSecondsPerMinute;
  if (!(std::fabs(minutes) < kExactWholes)) return std::floor(minutes);
  const auto truncated = static_cast<int64_t>(minutes);
  const auto whole = static_cast<double>(truncated);
  return whole > minutes ? whole - 1 : whole;
}

// The minute-of-day form, for a call whose clock was never started: the end
// minute counted from today's midnight, a day added once it has passed.
float MinutesLeftByMinuteOfDay(const Door& door, const WallReading& now) {
  const float minute = static_cast<float>(WholeMinute(now.secondsSinceMidnight));
  const float end = door.caller.EndMinute;
  return minute <= end ? end - minute : kMinutesPerDay - minute + end;
}

// The minute the call ends in, counted as the epoch's minutes, kept for the
// CallEndsAt it was worked out from: every print asks for the minutes left.
double CallEndMinute(const Door& door) {
  struct EndMinute {
    double callEndsAt = 0;
    double minute = 0;
  };
  thread_local EndMinute known;
  if (known.callEndsAt != door.state.CallEndsAt)
    known = {door.state.CallEndsAt, WholeMinute(door.state.CallEndsAt)};
  return known.minute;
}

void MoveCallEnd(Door& door, float minutes) {
  door.caller.EndMinute += minutes;
  door.state.CallEndsAt += minutes * kSecondsPerMinute;
}

}  // namespace

std::string ClockText(int hour, int minute) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  return text;
}

std::string ClockText(const WallReading& now) { return ClockText(now.hour, now.minute); }

// EndMinute keeps its minute-of-day meaning (it may pass 1440 and is not
// folded back); the time itself is counted from the absolute end.
void StartCallClock(Door& door) {
  const ClockReading now = door.clock->Now();
  door.caller.EndMinute =
      static_cast<float>(WholeMinute(now.secondsSinceMidnight)) + door.caller.MinutesAllowed;
  door.state.CallEndsAt = now.epochSeconds + door.caller.MinutesAllowed * kSecondsPerMinute;
  door.state.MinutesLeftNow = MinutesLeft(door);
  door.caller.LogonTime = ClockText(now);
}

// Whole minutes between the minute the call ends in and the current one, so
// the count drops at each minute change of the clock, as the minutes of the
// day do, and midnight neither adds a day nor ends the call early. Past the
// end the result is negative: the time is up.
float MinutesLeft(Door& door) { return MinutesLeftAt(door, door.clock->Wall()); }

float MinutesLeftAt(const Door& door, const WallReading& now) {
  if (door.state.CallEndsAt == 0) return MinutesLeftByMinuteOfDay(door, now);
  return static_cast<float>(CallEndMinute(door) - WholeMinute(now.epochSeconds));
}

double SteadySecond(const Door& door) { return std::floor(door.clock->MonotonicSeconds()); }

void CreditChatTime(Door& door, double startSecond) {
  const float minutes =
      static_cast<float>(std::fmax(0.0, WholeMinute(SteadySecond(door) - startSecond)));
  MoveCallEnd(door, minutes);
  door.caller.TimeCredit += minutes;
}

void AddMinutes(Door& door, float& minutes) {
  const float left = MinutesLeft(door);
  if (-minutes > left) minutes = -left;
  door.caller.TimeCredit += minutes;
  MoveCallEnd(door, minutes);
}

}  // namespace harrow
