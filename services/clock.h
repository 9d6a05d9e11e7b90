// The wall clock, behind a seam so that tests can set the time.
#pragma once

#include <memory>

namespace harrow {

struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;                  // 0 Sunday to 6 Saturday
  double secondsSinceMidnight = 0;  // local time, with fractions
  double epochSeconds = 0;          // absolute time, for spans across midnight
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() const = 0;
};

// The local wall clock of the machine.
class SystemClock : public Clock {
 public:
  ClockReading Now() const override;
};

// A clock that stands where it is set; tests move it by hand.
class ManualClock : public Clock {
 public:
  ClockReading Now() const override { return reading_; }
  // Sets the local date and time; the epoch follows as if local time were UTC.
  void Set(int year, int month, int day, int hour, int minute, double second);
  void Advance(double seconds);

 private:
  ClockReading reading_;
};

}  // namespace harrow
