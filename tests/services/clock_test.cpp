#include "services/clock.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cmath>
#include <ctime>

namespace harrow {
namespace {

TEST(ManualClock, SetGivesTheFieldsAndWeekday) {
  ManualClock clock;
  clock.Set(2026, 12, 22, 8, 30, 15.25);
  const ClockReading now = clock.Now();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.month, 12);
  EXPECT_EQ(now.day, 22);
  EXPECT_EQ(now.hour, 8);
  EXPECT_EQ(now.minute, 30);
  EXPECT_EQ(now.second, 15);
  EXPECT_EQ(now.weekday, 2);  // a Tuesday
  EXPECT_DOUBLE_EQ(now.secondsSinceMidnight, 8 * 3600 + 30 * 60 + 15.25);
}

TEST(ManualClock, WeekdaysOfKnownDates) {
  struct Case {
    int year, month, day, weekday;
  };
  const Case cases[] = {
      {1970, 1, 1, 4}, {2000, 2, 29, 2}, {2024, 3, 3, 0}, {2026, 12, 26, 6}, {1969, 12, 31, 3}};
  ManualClock clock;
  for (const Case& c : cases) {
    clock.Set(c.year, c.month, c.day, 0, 0, 0);
    EXPECT_EQ(clock.Now().weekday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(ManualClock, AdvanceRollsOverMidnightMonthAndYear) {
  ManualClock clock;
  clock.Set(2026, 12, 31, 23, 59, 59.5);
  const double before = clock.Now().epochSeconds;
  clock.Advance(1);
  const ClockReading now = clock.Now();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 0);
  EXPECT_EQ(now.weekday, 5);  // a Friday
  EXPECT_DOUBLE_EQ(now.secondsSinceMidnight, 0.5);
  EXPECT_DOUBLE_EQ(now.epochSeconds - before, 1);

  clock.Set(2024, 2, 28, 12, 0, 0);
  clock.Advance(86400);
  EXPECT_EQ(clock.Now().day, 29);
  clock.Advance(-2 * 86400);
  EXPECT_EQ(clock.Now().month, 2);
  EXPECT_EQ(clock.Now().day, 27);
}

// At an autumn clock change local time goes back an hour; the absolute and
// monotonic readings go on as if nothing happened.
TEST(ManualClock, AClockChangeMovesOnlyTheLocalTime) {
  constexpr double kSummerOffset = 3600;
  ManualClock clock;
  clock.ChangeUtcOffsetAt(0, kSummerOffset);
  clock.Set(2026, 10, 25, 1, 59, 0);
  const ClockReading before = clock.Now();
  clock.ChangeUtcOffsetAt(before.epochSeconds + 60, 0);
  clock.Advance(150);
  const ClockReading after = clock.Now();
  EXPECT_EQ(after.hour, 1);
  EXPECT_EQ(after.minute, 1);
  EXPECT_EQ(after.second, 30);
  EXPECT_DOUBLE_EQ(after.epochSeconds - before.epochSeconds, 150);
  EXPECT_DOUBLE_EQ(after.monotonicSeconds - before.monotonicSeconds, 150);
}

// Both readings lie between the same clocks read just before and after
// (time() may follow a coarser clock, so the precise ones are used).
TEST(SystemClock, AgreesWithTheLocalWallClock) {
  timespec wallBefore{}, wallAfter{}, steadyBefore{}, steadyAfter{};
  clock_gettime(CLOCK_REALTIME, &wallBefore);
  clock_gettime(CLOCK_MONOTONIC, &steadyBefore);
  const ClockReading now = SystemClock().Now();
  clock_gettime(CLOCK_MONOTONIC, &steadyAfter);
  clock_gettime(CLOCK_REALTIME, &wallAfter);
  EXPECT_GE(now.monotonicSeconds, static_cast<double>(steadyBefore.tv_sec));
  EXPECT_LT(now.monotonicSeconds, static_cast<double>(steadyAfter.tv_sec) + 1);
  EXPECT_GE(now.epochSeconds, static_cast<double>(wallBefore.tv_sec));
  EXPECT_LT(now.epochSeconds, static_cast<double>(wallAfter.tv_sec) + 1);
  tm local{};
  const time_t taken = static_cast<time_t>(now.epochSeconds);
  localtime_r(&taken, &local);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.hour, local.tm_hour);
  EXPECT_EQ(now.weekday, local.tm_wday);
  EXPECT_EQ(std::floor(now.secondsSinceMidnight), now.hour * 3600 + now.minute * 60 + now.second);
}

// The wall reading every print takes keeps the local minute from an earlier
// reading: it must still be the minute and second of its own moment.
TEST(SystemClock, WallReadingIsTheLocalTimeOfItsMoment) {
  const SystemClock clock;
  for (int reading = 0; reading < 3; ++reading) {
    const WallReading now = clock.Wall();
    tm local{};
    const time_t taken = static_cast<time_t>(now.epochSeconds);
    localtime_r(&taken, &local);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(std::floor(now.secondsSinceMidnight),
              local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    EXPECT_NEAR(clock.MonotonicSeconds(), clock.Now().monotonicSeconds, 1.0);
    EXPECT_NEAR(clock.RoughMonotonicSeconds(), clock.MonotonicSeconds(), 1.0);
  }
}

// A door waiting at its prompt watches this descriptor: it must stay quiet
// while nobody sets the clock, also once it was armed again, or every wait
// would end at once.
bool Readable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

TEST(SystemClock, SetNoticeStaysQuietWhileTheClockIsNotSet) {
  SystemClock clock;
  const int descriptor = clock.SetDescriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(clock.SetDescriptor(), descriptor);
  EXPECT_FALSE(Readable(descriptor));
  clock.AcknowledgeSet();
  EXPECT_EQ(clock.SetDescriptor(), descriptor);
  EXPECT_FALSE(Readable(descriptor));
}

TEST(ManualClock, HasNoSetNotice) {
  ManualClock clock;
  EXPECT_EQ(clock.SetDescriptor(), -1);
}

}  // namespace
}  // namespace harrow
