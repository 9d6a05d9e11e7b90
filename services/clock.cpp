#include "services/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace harrow {

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerDay = 86400;
constexpr int kDaysPerWeek = 7;
constexpr double kNanosecondsPerSecond = 1e9;
constexpr int64_t kNanosecondsPerSecondWhole = 1000000000;
constexpr int kTmYearBase = 1900;

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year
// eras so that the manual clock needs no time-zone database.
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// 1970-01-01 was a Thursday.
int WeekdayFromDays(int64_t days) {
  constexpr int kThursday = 4;
  const int64_t weekday = (days + kThursday) % kDaysPerWeek;
  return static_cast<int>(weekday < 0 ? weekday + kDaysPerWeek : weekday);
}

// The reading of a local time given as seconds since 1970-01-01 00:00 local.
ClockReading ReadingFromLocalSeconds(double localSeconds) {
  ClockReading reading;
  const double wholeDays = std::floor(localSeconds / kSecondsPerDay);
  const auto days = static_cast<int64_t>(wholeDays);
  const double sinceMidnight = localSeconds - wholeDays * kSecondsPerDay;
  CivilFromDays(days, reading.year, reading.month, reading.day);
  reading.weekday = WeekdayFromDays(days);
  reading.secondsSinceMidnight = sinceMidnight;
  const auto wholeSeconds = static_cast<int>(std::floor(sinceMidnight));
  reading.hour = wholeSeconds / kSecondsPerHour;
  reading.minute = wholeSeconds % kSecondsPerHour / kSecondsPerMinute;
  reading.second = wholeSeconds % kSecondsPerMinute;
  return reading;
}

// How near the end of its minute a coarse reading may be and still be sure
// to lie in the minute the fine clock shows: twice the coarse clock's
// resolution, which is how far it may lag. Worked out once, at start-up,
// so that no print asks whether it has been.
int64_t CoarseSlackNanoseconds() {
  timespec resolution{};
  if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0)
    return int64_t{kSecondsPerMinute} * kNanosecondsPerSecondWhole;
  return 2 * (int64_t{resolution.tv_sec} * kNanosecondsPerSecondWhole + resolution.tv_nsec);
}
const int64_t kCoarseSlackNanoseconds = CoarseSlackNanoseconds();

// The whole seconds from a minute's start in which a coarse reading is
// further than the slack from the minute's end: none when the slack is a
// minute or more.
uint64_t CoarseSecondsOf(int64_t slackNanoseconds) {
  const int64_t minute = int64_t{kSecondsPerMinute} * kNanosecondsPerSecondWhole;
  return slackNanoseconds >= minute
             ? 0
             : static_cast<uint64_t>((minute - slackNanoseconds) / kNanosecondsPerSecondWhole);
}
const uint64_t kCoarseSeconds = CoarseSecondsOf(kCoarseSlackNanoseconds);

// The local time of one wall-clock minute, kept until the next minute
// boundary: the door reads the clock at every printed text, and converting
// to local time costs far more than reading the clock. Offsets between
// local time and UTC change only at a minute boundary, so within one minute
// the seconds are all that move.
struct LocalMinute {
  time_t first = 0;            // the minute's first second
  tm local{};                  // its local time, seconds 0
  int firstSinceMidnight = 0;  // local seconds from midnight to its first second
  bool known = false;
  // The whole seconds from first on in which a coarse reading is surely in
  // this minute and in the one the fine clock shows; none until known.
  uint64_t coarseSeconds = 0;
};
thread_local LocalMinute localMinute;

const LocalMinute& LocalMinuteOf(time_t second) {
  LocalMinute& minute = localMinute;
  if (!minute.known || second < minute.first || second >= minute.first + kSecondsPerMinute) {
    localtime_r(&second, &minute.local);
    // A leap second shows as second 60 of the minute it ends.
    const int intoMinute = std::min(minute.local.tm_sec, kSecondsPerMinute - 1);
    minute.first = second - intoMinute;
    minute.local.tm_sec = 0;
    minute.firstSinceMidnight =
        minute.local.tm_hour * kSecondsPerHour + minute.local.tm_min * kSecondsPerMinute;
    minute.known = true;
    minute.coarseSeconds = kCoarseSeconds;
  }
  return minute;
}

// True when a coarse reading lies in the minute kept and further than the
// slack from its end: the minute is then the one the fine clock shows, and
// nothing needs working out again. Asked of the whole seconds alone: the
// span ends on a whole second at least the slack before the minute's end.
bool SurelyInKeptMinute(const timespec& coarse) {
  const LocalMinute& minute = localMinute;
  return static_cast<uint64_t>(coarse.tv_sec) - static_cast<uint64_t>(minute.first) <
         minute.coarseSeconds;
}

double SecondsOf(const timespec& time) {
  return static_cast<double>(time.tv_sec) + time.tv_nsec / kNanosecondsPerSecond;
}

// The wall reading of a real-time reading in the minute it falls in.
WallReading WallIn(const LocalMinute& minute, const timespec& now) {
  WallReading reading;
  reading.hour = minute.local.tm_hour;
  reading.minute = minute.local.tm_min;
  const int sinceMidnight = minute.firstSinceMidnight + static_cast<int>(now.tv_sec - minute.first);
  const double fraction = now.tv_nsec / kNanosecondsPerSecond;
  reading.secondsSinceMidnight = sinceMidnight + fraction;
  reading.epochSeconds = static_cast<double>(now.tv_sec) + fraction;
  return reading;
}

bool NearMinuteEnd(const LocalMinute& minute, const timespec& now) {
  const int64_t leftSeconds = minute.first + kSecondsPerMinute - now.tv_sec;
  return leftSeconds * kNanosecondsPerSecondWhole - now.tv_nsec <= kCoarseSlackNanoseconds;
}

}  // namespace

// The real-time clock for what the door shows and the minutes of the day,
// which tests move with faketime; the monotonic clock for durations.
ClockReading SystemClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const LocalMinute& minute = LocalMinuteOf(now.tv_sec);
  const tm& local = minute.local;
  ClockReading reading;
  static_cast<WallReading&>(reading) = WallIn(minute, now);
  reading.year = local.tm_year + kTmYearBase;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.second = static_cast<int>(now.tv_sec - minute.first);
  reading.weekday = local.tm_wday;
  reading.monotonicSeconds = MonotonicSeconds();
  return reading;
}

// The coarse real-time clock costs a few nanoseconds and lags the fine one
// by at most its resolution, so a coarse reading further than twice that
// from the end of its minute is in the minute the fine clock shows, which
// is all a print's time check and status line take from it; nearer the
// minute's end the fine clock is read.
WallReading SystemClock::Wall() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (SurelyInKeptMinute(now)) [[likely]]
    return WallIn(localMinute, now);
  const LocalMinute* minute = &LocalMinuteOf(now.tv_sec);
  if (NearMinuteEnd(*minute, now)) {
    clock_gettime(CLOCK_REALTIME, &now);
    minute = &LocalMinuteOf(now.tv_sec);
  }
  return WallIn(*minute, now);
}

double SystemClock::RoughMonotonicSeconds() const {
  timespec steady{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &steady);
  return SecondsOf(steady);
}

double SystemClock::MonotonicSeconds() const {
  timespec steady{};
  clock_gettime(CLOCK_MONOTONIC, &steady);
  return SecondsOf(steady);
}

ClockReading ManualClock::Now() const {
  ClockReading reading = ReadingFromLocalSeconds(epoch_ + OffsetNow());
  reading.epochSeconds = epoch_;
  reading.monotonicSeconds = epoch_;
  return reading;
}

void ManualClock::Set(int year, int month, int day, int hour, int minute, double second) {
  const double local = static_cast<double>(DaysFromCivil(year, month, day)) * kSecondsPerDay +
                       hour * kSecondsPerHour + minute * kSecondsPerMinute + second;
  epoch_ = local - OffsetNow();
}

void ManualClock::Advance(double seconds) { epoch_ += seconds; }

void ManualClock::ChangeUtcOffsetAt(double epochSeconds, double offsetSeconds) {
  offsetBefore_ = OffsetNow();
  changeAt_ = epochSeconds;
  offsetAfter_ = offsetSeconds;
  changeSet_ = true;
}

double ManualClock::OffsetNow() const {
  if (!changeSet_) return offsetBefore_;
  return epoch_ >= changeAt_ ? offsetAfter_ : offsetBefore_;
}

}  // namespace harrow
