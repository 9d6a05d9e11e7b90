#include "services/console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "services/screen/console_renderer.h"

namespace harrow {

namespace {

// The console of a door started without a terminal: the screen is kept but
// not shown, no key ever comes and nothing fails.
class NullConsole : public Console {
 public:
  std::string LocalKey() override { return {}; }
  int KeyDescriptor() const override { return -1; }
  void Show(const ScreenBuffer&) override {}
  void Beep() override {}
  void Release() override {}
  void Reclaim() override {}
  bool WaitForKey(int timeoutMilliseconds) override {
    poll(nullptr, 0, timeoutMilliseconds);
    return false;
  }
};

bool HasTerminal() {
  const char* type = std::getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && type != nullptr && *type != '\0';
}

}  // namespace

std::unique_ptr<Console> OpenConsole() {
  if (HasTerminal()) {
    if (auto console = OpenTerminalConsole()) return console;
  }
  return std::make_unique<NullConsole>();
}

std::string ScriptedConsole::LocalKey() {
  if (keys_.empty()) return {};
  const size_t length = keys_[0] == '\0' && keys_.size() > 1 ? 2 : 1;
  std::string key = keys_.substr(0, length);
  keys_.erase(0, length);
  return key;
}

void ScriptedConsole::QueueKeys(const std::string& keys) { keys_ += keys; }

void ScriptedConsole::QueueExtendedKey(int scanCode) {
  keys_.push_back('\0');
  keys_.push_back(static_cast<char>(scanCode));
}

}  // namespace harrow
