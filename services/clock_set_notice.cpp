#include "services/clock_set_notice.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace harrow {

namespace {

// The timer is set so far ahead that it never expires: it only serves to be
// cancelled when the clock is set.
constexpr time_t kNeverSeconds = static_cast<time_t>(1) << 40;

}  // namespace

int ClockSetNotice::Descriptor() {
  if (!tried_) {
    tried_ = true;
    timer_ = UniqueFd(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    Arm();
  }
  return timer_.Get();
}

void ClockSetNotice::Arm() {
  if (!timer_.IsOpen()) return;
  itimerspec never{};
  never.it_value.tv_sec = kNeverSeconds;
  if (timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) !=
      0)
    timer_.Close();
}

// A read of a cancelled timer answers ECANCELED and clears the notice; the
// timer must then be set again to watch for the next set.
void ClockSetNotice::Rearm() {
  if (!timer_.IsOpen()) return;
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t got = read(timer_.Get(), &expirations, sizeof expirations);
  Arm();
}

}  // namespace harrow
