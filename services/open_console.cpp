/*
 * Picks the local console at start-up, falling back to the silent one whenever no terminal can be
 * used, so the result is never null.
 */
#include "services/open_console.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "services/screen/console_renderer.h"
#include "services/signals.h"

namespace harrow {

namespace {

// An empty TERM counts the same as an unset one.
bool HasTerminal() {
  const char* type = std::getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && type != nullptr && *type != '\0';
}

}  // namespace

bool SilentConsole::WaitForKey(int timeoutMilliseconds) {
  pollfd signal{SignalDescriptor(), POLLIN, 0};
  // Nothing is read from the descriptor here, so while it stays readable, later waits return at
  // once.
  poll(&signal, 1, timeoutMilliseconds);
  return false;
}

std::unique_ptr<Console> OpenConsole(bool callerOnStandardIo) {
  if (callerOnStandardIo) {
    KeepReportsOff(STDIN_FILENO);
    KeepReportsOff(STDOUT_FILENO);
  } else if (HasTerminal()) {
    // A null result falls through to the silent console.
    if (auto console = OpenTerminalConsole()) {
      DrawnOnStandardOutput(*console);
      return console;
    }
  }
  return std::make_unique<SilentConsole>();
}

}  // namespace harrow
