#include "services/open_console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "services/screen/console_renderer.h"
#include "services/signals.h"

namespace harrow {

namespace {

// The console of a door started without a terminal: the screen is kept but
// not shown, no key ever comes and nothing fails. A wait for a key sleeps
// its time-out, or until a hang-up or termination signal.
class NullConsole : public Console {
 public:
  std::string LocalKey() override { return {}; }
  int KeyDescriptor() const override { return -1; }
  void Show(const ScreenBuffer&) override {}
  void Beep() override {}
  void Release() override {}
  void Reclaim() override {}
  bool WaitForKey(int timeoutMilliseconds) override {
    pollfd signal{SignalDescriptor(), POLLIN, 0};
    poll(&signal, 1, timeoutMilliseconds);
    return false;
  }
};

bool HasTerminal() {
  const char* type = std::getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && type != nullptr && *type != '\0';
}

}  // namespace

std::unique_ptr<Console> OpenConsole(bool callerOnStandardIo) {
  if (callerOnStandardIo) {
    KeepReportsOff(STDIN_FILENO);
    KeepReportsOff(STDOUT_FILENO);
  } else if (HasTerminal()) {
    if (auto console = OpenTerminalConsole()) {
      DrawnOnStandardOutput(*console);
      return console;
    }
  }
  return std::make_unique<NullConsole>();
}

}  // namespace harrow
