// The wall clock, behind a seam so that tests can set the time.
#pragma once

#include <memory>

#include "services/clock_set_notice.h"

namespace harrow {

// The wall clock as the time check of a print and the status line use it:
// the minute it shows and how far the day and the epoch have come (from
// Clock::Wall, the fractions may lag a few milliseconds; the minute never).
struct WallReading {
  int hour = 0, minute = 0;
  double secondsSinceMidnight = 0;  // local time, with fractions
  double epochSeconds = 0;          // absolute time, for spans across midnight
};

struct ClockReading : WallReading {
  int year = 0, month = 0, day = 0;
  int second = 0;
  int weekday = 0;  // 0 Sunday to 6 Saturday
  // Seconds on a clock that never steps (midnight, a daylight-saving
  // change or a set clock move it not): the one that durations count on.
  double monotonicSeconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() const = 0;
  // The wall clock alone, as every print reads it: a clock of its own may
  // make this much cheaper than Now.
  virtual WallReading Wall() const { return Now(); }
  // The monotonic clock alone, for an age or a duration.
  virtual double MonotonicSeconds() const { return Now().monotonicSeconds; }
  // The same to within a few milliseconds, for an age of many: cheaper to
  // read where the clock has a coarse form.
  virtual double RoughMonotonicSeconds() const { return MonotonicSeconds(); }
  // Readable, for poll(), once the wall clock has been set; -1 for a clock
  // that only moves when told to.
  virtual int SetDescriptor() { return -1; }
  // After a set was noticed: watch for the next one.
  virtual void AcknowledgeSet() {}
};

// The local wall clock of the machine.
class SystemClock : public Clock {
 public:
  ClockReading Now() const override;
  // One reading of the real-time clock each; the local date and minute are
  // worked out once a minute.
  WallReading Wall() const override;
  double MonotonicSeconds() const override;
  // The kernel's clock tick, read without asking the time counter.
  double RoughMonotonicSeconds() const override;
  int SetDescriptor() override { return setNotice_.Descriptor(); }
  void AcknowledgeSet() override { setNotice_.Rearm(); }

 private:
  ClockSetNotice setNotice_;
};

// A clock that stands where it is set; tests move it by hand. Local time is
// UTC shifted by an offset that may change once, as at a daylight-saving
// change; the absolute and monotonic readings are the same and never jump
// with the offset.
class ManualClock : public Clock {
 public:
  ClockReading Now() const override;
  // Sets the local date and time under the offset in force now.
  void Set(int year, int month, int day, int hour, int minute, double second);
  void Advance(double seconds);
  // From the given absolute time on, local time is UTC plus offsetSeconds.
  void ChangeUtcOffsetAt(double epochSeconds, double offsetSeconds);

 private:
  double OffsetNow() const;

  double epoch_ = 0;
  double offsetBefore_ = 0;
  double changeAt_ = 0;
  double offsetAfter_ = 0;
  bool changeSet_ = false;
};

}  // namespace harrow
