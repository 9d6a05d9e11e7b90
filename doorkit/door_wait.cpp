#include "doorkit/door_wait.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "doorkit/door.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"

namespace harrow {

namespace {

// How long typing must pause before the wait draws the sysop's screen.
constexpr int kTypingPauseMilliseconds = 2;
constexpr int kMostWatched = 8;

// One wait's poll set, with where each of its sources sits (-1: not
// watched).
struct PollSet {
  std::array<pollfd, kMostWatched> watched{};
  nfds_t count = 0;
  int keyboard = -1, wake = -1, line = -1, room = -1, other = -1, signal = -1, clockSet = -1;
  int drawing = -1;

  int Add(int descriptor, short events = POLLIN) {
    if (descriptor < 0) return -1;
    return Reserve(descriptor, events);
  }
  // A place whose descriptor may change between polls (-1: not watched).
  int Reserve(int descriptor, short events) {
    watched[count] = pollfd{descriptor, events, 0};
    return static_cast<int>(count++);
  }
  // Hang-ups and errors count as news: a read then finds out.
  bool Ready(int index) const { return index >= 0 && watched[index].revents != 0; }
};

bool RemoteCall(const Door& door) { return !LocalMode(door); }

// The wait's poll set, with the line's side of it begun.
PollSet BuildPollSet(Door& door, const WaitFor& wait, LineWatch& lineWatch) {
  PollSet set;
  if (wait.key) set.keyboard = set.Add(door.console->KeyDescriptor());
  if (RemoteCall(door) && (wait.key || wait.line || wait.room > 0)) {
    lineWatch = door.serial.BeginDoorWait(CallerPort(door), LineWaitFor{wait.key, wait.room});
    if (wait.key || wait.line) set.wake = set.Add(lineWatch.wake);
    set.line = set.Add(lineWatch.line);
    set.room = set.Add(lineWatch.room);
  }
  set.other = set.Add(wait.descriptor, wait.events);
  set.signal = set.Add(SignalDescriptor());
  set.clockSet = set.Add(door.clock->SetDescriptor());
  if (wait.draw != ScreenDraw::kNot) set.drawing = set.Reserve(-1, POLLOUT);
  return set;
}

// What one poll of the set found, taken in: the line's wake-ups emptied,
// a seen signal and a set clock acknowledged.
WaitNews TakeNews(Door& door, const PollSet& set) {
  WaitNews news;
  news.key = set.Ready(set.keyboard);
  news.line = set.Ready(set.wake) || set.Ready(set.line);
  news.room = set.Ready(set.room);
  news.descriptor = set.Ready(set.other);
  if (news.descriptor) news.descriptorEvents = set.watched[set.other].revents;
  news.signal = set.Ready(set.signal);
  news.clockSet = set.Ready(set.clockSet);
  if (news.signal) ClearSignalWake();
  if (news.clockSet) door.clock->AcknowledgeSet();
  return news;
}

// Polls the set until something has news or the time is up. A sysop's
// terminal that can take the rest of its screen again is drawn on the way,
// with the poll going on for the time left: that is no news for the wait.
WaitNews Pass(Door& door, PollSet& set, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (set.drawing >= 0) set.watched[set.drawing].fd = door.console->DrawDescriptor();
    if (poll(set.watched.data(), set.count, milliseconds) <= 0) return {};
    const WaitNews news = TakeNews(door, set);
    if (news.Any() || !set.Ready(set.drawing)) return news;
    RefreshLocal(door);
    if (milliseconds < 0) continue;
    milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                              std::chrono::steady_clock::now())
            .count(),
        0));
  }
}

// The line's side of one wait, ended with what the poll found however the
// wait ends.
class LineWaitEnd {
 public:
  LineWaitEnd(Door& door, const PollSet& set, const LineWatch& lineWatch)
      : door_(door), set_(set), lineWatch_(lineWatch) {}
  ~LineWaitEnd() {
    if (set_.wake < 0 && set_.line < 0 && set_.room < 0) return;
    const LineReady ready{set_.Ready(set_.wake), set_.Ready(set_.line), set_.Ready(set_.room)};
    door_.serial.EndDoorWait(CallerPort(door_), lineWatch_, ready);
  }
  LineWaitEnd(const LineWaitEnd&) = delete;
  LineWaitEnd& operator=(const LineWaitEnd&) = delete;

 private:
  Door& door_;
  const PollSet& set_;
  const LineWatch& lineWatch_;
};

void DrawBeforeSleep(Door& door, ScreenDraw draw) {
  if (draw == ScreenDraw::kFirst || draw == ScreenDraw::kOncePaused) RefreshLocal(door);
  if (draw == ScreenDraw::kNowAndThen) RefreshLocalNowAndThen(door);
}

// A keyboard without a descriptor in a local call leaves the wait to the
// console itself (the silent console sleeps, waking for a signal; a test
// console may move its clock instead).
WaitNews ConsoleWait(Door& door, const WaitFor& wait) {
  DrawBeforeSleep(door, wait.draw);
  WaitNews news;
  news.key = door.console->WaitForKey(wait.milliseconds);
  if (!news.key && EndRequested()) {
    ClearSignalWake();
    news.signal = true;
  }
  return news;
}

// While typing goes on, a short look first: a key that follows closely is
// echoed to the caller without waiting for the sysop's terminal, which is
// drawn now and then meanwhile and in full once typing pauses.
WaitNews PollWithDraw(Door& door, PollSet& set, const WaitFor& wait) {
  int milliseconds = wait.milliseconds;
  if (wait.draw == ScreenDraw::kOncePaused) {
    const int pause = milliseconds < 0 ? kTypingPauseMilliseconds
                                       : std::min(kTypingPauseMilliseconds, milliseconds);
    if (pause > 0) {
      const WaitNews news = Pass(door, set, pause);
      if (news.Any()) {
        RefreshLocalNowAndThen(door);
        return news;
      }
      if (milliseconds >= 0) milliseconds -= pause;
    }
  }
  DrawBeforeSleep(door, wait.draw);
  return Pass(door, set, milliseconds);
}

}  // namespace

WaitNews DoorWait(Door& door, const WaitFor& wait) {
  if (wait.key && !RemoteCall(door) && door.console->KeyDescriptor() < 0)
    return ConsoleWait(door, wait);
  LineWatch lineWatch;
  PollSet set = BuildPollSet(door, wait, lineWatch);
  const LineWaitEnd lineWaitEnd(door, set, lineWatch);
  if (lineWatch.roomNow) {
    WaitNews news;
    news.room = true;
    return news;
  }
  return PollWithDraw(door, set, wait);
}

KeyWaitScope::~KeyWaitScope() {
  if (RemoteCall(door_)) door_.serial.EndDoorReads(CallerPort(door_));
}

}  // namespace harrow
