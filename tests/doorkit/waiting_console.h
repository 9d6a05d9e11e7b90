// A sysop's console for tests of the door's waits. Typed keys arrive only
// once the door waits for one, as at a real keyboard, and a wait with no key
// left moves the manual clock on by its time-out, as if that time had
// passed: a door left waiting reaches its keyboard limit and closes instead
// of hanging the test.
#pragma once

#include <deque>
#include <string>

#include "services/clock.h"
#include "services/console.h"

namespace harrow::testing {

constexpr double kMillisecondsPerSecond = 1000;

class WaitingConsole : public Console {
 public:
  explicit WaitingConsole(ManualClock& clock) : clock_(clock) {}

  std::string LocalKey() override {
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
    if (!typed_.empty()) {
      ready_.push_back(typed_.front());
      typed_.pop_front();
      return true;
    }
    clock_.Advance(timeoutMilliseconds / kMillisecondsPerSecond);
    return false;
  }

  // Each byte one key, given to the door one per wait.
  void Type(const std::string& keys) {
    for (char key : keys) typed_.emplace_back(1, key);
  }
  // Character 0 followed by the scan code.
  void TypeExtended(int scanCode) { typed_.push_back(std::string(1, '\0') + static_cast<char>(scanCode)); }
  // Keys waiting already, for a door that reads the keyboard without waiting.
  void Press(const std::string& keys) {
    for (char key : keys) ready_.emplace_back(1, key);
  }

  bool KeysLeft() const { return !typed_.empty() || !ready_.empty(); }
  int Beeps() const { return beeps_; }
  int Shows() const { return shows_; }
  int Waits() const { return waits_; }

 private:
  ManualClock& clock_;
  std::deque<std::string> typed_;
  std::deque<std::string> ready_;
  int beeps_ = 0, shows_ = 0, waits_ = 0;
};

}  // namespace harrow::testing
