// A console that shows nothing and whose keys are queued by hand: for tests,
// benchmarks and fuzzing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"

namespace harrow {

class ScriptedConsole : public Console {
 public:
  // One queued key: a character, or the character 0 and a scan code.
  std::string LocalKey() override {
    if (keys_.empty()) return {};
    const size_t length = keys_[0] == '\0' && keys_.size() > 1 ? 2 : 1;
    std::string key = keys_.substr(0, length);
    keys_.erase(0, length);
    return key;
  }
  int KeyDescriptor() const override { return -1; }
  void Show(const ScreenBuffer&) override { ++shows_; }
  void Beep() override { ++beeps_; }
  void Release() override { ++releases_; }
  void Reclaim() override { ++reclaims_; }
  bool WaitForKey(int) override { return !keys_.empty(); }
  void Report(std::string_view message) override { reports_.emplace_back(message); }

  // Each byte one key.
  void QueueKeys(const std::string& keys) { keys_ += keys; }
  // Character 0 followed by the scan code.
  void QueueExtendedKey(int scanCode) {
    keys_.push_back('\0');
    keys_.push_back(static_cast<char>(scanCode));
  }
  int Beeps() const { return beeps_; }
  int Shows() const { return shows_; }
  bool HasKeys() const { return !keys_.empty(); }
  const std::vector<std::string>& Reports() const { return reports_; }

 private:
  std::string keys_;  // extended keys are stored as 0 + scan code
  std::vector<std::string> reports_;
  int beeps_ = 0, shows_ = 0, releases_ = 0, reclaims_ = 0;
};

}  // namespace harrow
