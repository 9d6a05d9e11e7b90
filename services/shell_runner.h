// Runs the sysop's own shell on the terminal for the exit to a shell, and
// waits until the sysop leaves it.
#pragma once

#include <functional>
#include <string>

namespace harrow {

struct ShellRun {
  bool started = false;
  std::string shellPath;
  int error = 0;  // errno of the failed fork or exec when not started
};

// $SHELL when it is set and not empty, else /bin/sh.
std::string UserShellPath();

// What the door attends to while the sysop's shell runs.
struct ShellWatch {
  // The door's wait while the shell runs: until the descriptor (the shell's
  // end, -1 where the system has none; a watcher's socket) has one of the
  // poll() events, the door has news, a signal came or the time-out passed;
  // returns what poll() said of the descriptor. Empty: the shell's runner
  // waits for the shell and the signals itself.
  std::function<short(int descriptor, short events, int timeoutMilliseconds)> wait;
  // Asked after every wait for the shell; true ends the wait: the shell is
  // hung up (see RunUserShell). Empty: the wait lasts until the shell ends.
  std::function<bool()> shouldEnd;
  // True once the caller has gone and the drop file is written back. A
  // shell on the door's own terminal goes on until the sysop leaves it; a
  // wait for a shell that runs elsewhere (a watcher's) ends then, since that
  // shell needs nothing of the door and the board waits for the door.
  std::function<bool()> callerGone;
};

// Starts the shell itself, with no command and no arguments, on the door's
// standard input and output, and waits for it to end or for the watch to
// end the wait. Ending it sends the shell, and a job it runs in the
// terminal's foreground, SIGHUP, as a closing terminal would, and gives it
// kHangUpGraceMilliseconds to go; the door goes on after that whether it
// went or not. The door ignores SIGINT and SIGQUIT meanwhile (keys meant
// for the shell reach the door too when both share the terminal's process
// group); the shell gets the default dispositions, an empty signal mask and
// none of the door's descriptors beyond 0, 1 and 2. Afterwards the door's
// process group holds the terminal again, whatever the shell did with it.
ShellRun RunUserShell(const ShellWatch& watch = {});

constexpr int kHangUpGraceMilliseconds = 1000;

}  // namespace harrow
