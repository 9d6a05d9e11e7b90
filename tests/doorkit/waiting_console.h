// A sysop's console for tests of the door's waits. Typed keys arrive only
// once the door waits for one, as at a real keyboard; a pause between keys
// and a wait with no key left move the manual clock on by the wait's
// time-out, as if that time had passed. A door left waiting therefore
// reaches its keyboard limit and closes instead of hanging the test.
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "services/clock.h"
#include "services/console.h"

namespace harrow::testing {

constexpr double kMillisecondsPerSecond = 1000;

// A manual clock that may also move on a little at every reading, so that a
// loop which stops waiting, or waits on something other than the console,
// still reaches its time limits instead of hanging the test.
class TickingClock : public ManualClock {
 public:
  ClockReading Now() const override {
    if (tick_ > 0) const_cast<TickingClock*>(this)->Advance(tick_);
    return ManualClock::Now();
  }
  void TickEveryReading(double seconds) { tick_ = seconds; }

 private:
  double tick_ = 0;
};

class WaitingConsole : public Console {
 public:
  explicit WaitingConsole(ManualClock& clock) : clock_(clock) {}

  std::string LocalKey() override {
    ++looks_;
    if (ready_.empty()) return {};
    std::string key = ready_.front();
    ready_.pop_front();
    return key;
  }
  int KeyDescriptor() const override { return -1; }
  void Show(const ScreenBuffer&) override { ++shows_; }
  void Beep() override { ++beeps_; }
  void Release() override {}
  void Reclaim() override {}
  bool WaitForKey(int timeoutMilliseconds) override {
    ++waits_;
    const double timeout = timeoutMilliseconds / kMillisecondsPerSecond;
    if (typed_.empty()) {
      clock_.Advance(timeout);
      return false;
    }
    Typed& next = typed_.front();
    if (next.pauseBefore > 0) {
      const double step = std::min(next.pauseBefore, timeout);
      clock_.Advance(step);
      next.pauseBefore -= step;
      return false;
    }
    ready_.push_back(next.key);
    typed_.pop_front();
    return true;
  }

  // Each byte one key, given to the door one per wait.
  void Type(const std::string& keys) {
    for (char key : keys) Add(std::string(1, key));
  }
  // Character 0 followed by the scan code.
  void TypeExtended(int scanCode) { Add(std::string(1, '\0') + static_cast<char>(scanCode)); }
  // The next key typed comes only after this many seconds of waiting.
  void Pause(double seconds) { pendingPause_ += seconds; }
  // Keys waiting already, read one per look at the keyboard, for a door that
  // waits on the caller's line rather than on the console.
  void Press(const std::string& keys) {
    for (char key : keys) ready_.emplace_back(1, key);
  }
  void PressExtended(int scanCode) {
    ready_.push_back(std::string(1, '\0') + static_cast<char>(scanCode));
  }
  // One look at the keyboard that finds no key, so the caller's turn comes.
  void PressNothing() { ready_.emplace_back(); }

  bool KeysLeft() const { return !typed_.empty() || !ready_.empty(); }
  int Beeps() const { return beeps_; }
  int Shows() const { return shows_; }
  int Waits() const { return waits_; }
  // How often the door looked at the keyboard: once per pass of its loop.
  int Looks() const { return looks_; }

 private:
  struct Typed {
    double pauseBefore;
    std::string key;
  };
  void Add(std::string key) {
    typed_.push_back({pendingPause_, std::move(key)});
    pendingPause_ = 0;
  }

  ManualClock& clock_;
  double pendingPause_ = 0;
  std::deque<Typed> typed_;
  std::deque<std::string> ready_;
  int beeps_ = 0, shows_ = 0, waits_ = 0, looks_ = 0;
};

}  // namespace harrow::testing
