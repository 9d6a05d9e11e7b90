// Runs the sysop's own shell on the terminal for the exit to a shell, and
// waits until the sysop leaves it.
#pragma once

#include <string>

namespace harrow {

struct ShellRun {
  bool started = false;
  std::string shellPath;
  int error = 0;  // errno of the failed fork or exec when not started
};

// $SHELL when it is set and not empty, else /bin/sh.
std::string UserShellPath();

// Starts the shell itself, with no command and no arguments, on the door's
// standard input and output, and waits for it to end. The door ignores
// SIGINT and SIGQUIT meanwhile (keys meant for the shell reach the door too
// when both share the terminal's process group); the shell gets the default
// dispositions, an empty signal mask and none of the door's descriptors
// beyond 0, 1 and 2. Afterwards the door's process group holds the terminal
// again, whatever the shell did with it.
ShellRun RunUserShell();

}  // namespace harrow
