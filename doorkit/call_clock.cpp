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

// The minutes left for one end of the call, with the span of readings
// (epoch seconds, from included, until not) that all give them. Every print
// asks for the minutes left, and they change only once a minute: a reading
// inside the span takes them without the division and rounding.
struct MinutesLeftSpan {
  double callEndsAt = 0;
  double from = 0;
  double until = 0;
  float minutesLeft = 0;
};

// The span of the whole minute the reading at falls in. WholeMinute never
// gives less for a later reading, so when the span's first reading and the
// last one before its end both give the reading's minute, every reading
// between them does too; where they would not (out where a double no
// longer holds the seconds of each minute), the span is left empty.
MinutesLeftSpan SpanAt(double callEndsAt, double at) {
  const double minute = WholeMinute(at);
  MinutesLeftSpan span;
  span.callEndsAt = callEndsAt;
  span.minutesLeft = static_cast<float>(WholeMinute(callEndsAt) - minute);
  const double from = minute * kSecondsPerMinute;
  const double until = (minute + 1) * kSecondsPerMinute;
  if (WholeMinute(from) == minute && WholeMinute(std::nextafter(until, from)) == minute) {
    span.from = from;
    span.until = until;
  }
  return span;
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

// The span is asked first: it is only ever made for a call end that is not
// 0, and it starts empty.
float MinutesLeftAt(const Door& door, const WallReading& now) {
  thread_local MinutesLeftSpan known;
  const double callEndsAt = door.state.CallEndsAt;
  const double at = now.epochSeconds;
  if (known.callEndsAt == callEndsAt && known.from <= at && at < known.until) [[likely]]
    return known.minutesLeft;
  if (callEndsAt == 0) return MinutesLeftByMinuteOfDay(door, now);
  known = SpanAt(callEndsAt, at);
  return known.minutesLeft;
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
