// The door's one waiting room. Every wait of the door's thread (a key, the
// caller's line, room to send, a shell's end, a deadline) comes here: one
// poll set of what the wait is for, always with the signals and the
// clock's set notice, the exchange with the line's service thread around
// it, and the sysop's screen drawn before the door sleeps. What woke the
// wait comes back as a select result does; a signal that was seen is
// emptied from its descriptor (the flags keep it), so no wait can spin on
// it, and every wait that is given a time-out ends by then.
#pragma once

#include <poll.h>

namespace harrow {

struct Door;

// When the wait draws the sysop's screen.
enum class ScreenDraw {
  kFirst,       // before it sleeps
  kNowAndThen,  // before it sleeps, unless drawn a moment ago
  kOncePaused,  // typing goes on: once nothing has come for a moment
  kNot,
};

struct WaitFor {
  // A key from the sysop's keyboard (or a watcher) or, in a remote call,
  // from the caller; only inside a KeyWaitScope.
  bool key = false;
  // News from the caller's line: bytes, a hang-up, a changed modem line.
  bool line = false;
  // Room in the caller's transmit queue for so many bytes; 0 for none.
  int room = 0;
  // Another descriptor to watch (a shell's end, a watcher's socket) for
  // events; -1 for none.
  int descriptor = -1;
  short events = POLLIN;
  // The longest the wait lasts; negative for no limit.
  int milliseconds = -1;
  ScreenDraw draw = ScreenDraw::kFirst;
};

// What has news once the wait ends; nothing when the time ran out.
struct WaitNews {
  bool key = false;
  bool line = false;
  bool room = false;
  bool descriptor = false;
  short descriptorEvents = 0;  // what poll() said of it
  bool signal = false;         // a hang-up or termination signal: see the flags
  bool clockSet = false;       // the wall clock was set: what is due may have moved
  bool Any() const { return key || line || room || descriptor || signal || clockSet; }
};

WaitNews DoorWait(Door& door, const WaitFor& wait);

// The waits for a key of one input. While the scope lives, the caller's
// line is read on the door's own thread whenever a wait finds it readable;
// when it ends, however it ends, the service thread takes the caller's
// input again, so that typing ahead is kept while the door works.
class KeyWaitScope {
 public:
  explicit KeyWaitScope(Door& door) : door_(door) {}
  ~KeyWaitScope();
  KeyWaitScope(const KeyWaitScope&) = delete;
  KeyWaitScope& operator=(const KeyWaitScope&) = delete;

 private:
  Door& door_;
};

}  // namespace harrow
