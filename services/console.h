// The sysop's terminal: keys in, the local screen out, the bell.
#pragma once

#include <string>
#include <string_view>

#include "services/shell_runner.h"

namespace harrow {

class ScreenBuffer;

class Console {
 public:
  virtual ~Console();
  // A key without waiting: "" when none waits, the character of a normal
  // key, or the character 0 followed by the PC scan code for a function key,
  // Alt-letter or cursor key (F3 61, F10 68, Alt-X 45). Escape alone is 27.
  virtual std::string LocalKey() = 0;
  // A descriptor that becomes readable when a key may wait; -1 when none.
  virtual int KeyDescriptor() const = 0;
  // Shows the buffer, drawing only the cells that changed since last time.
  virtual void Show(const ScreenBuffer& screen) = 0;
  // A descriptor that becomes writable when a terminal that stopped reading
  // can take the rest of the last screen shown, for a wait to show it
  // again then; -1 while nothing waits to be drawn.
  virtual int DrawDescriptor() const { return -1; }
  virtual void Beep() = 0;
  // Gives the terminal back in its normal mode (for a shell) and takes it
  // again afterwards, redrawing the whole screen.
  virtual void Release() = 0;
  virtual void Reclaim() = 0;
  // Waits up to the time-out (negative: no limit) until a key may wait, or
  // a hang-up or termination signal came; false when no key came. Used by
  // the door's waiting room for a keyboard without a descriptor.
  virtual bool WaitForKey(int timeoutMilliseconds) = 0;
  // A start-up or fatal message that is also shown on the local screen:
  // handed to ReportToSysop, since nobody may be watching that screen.
  virtual void Report(std::string_view message);
  // Runs the sysop's shell for the exit to a shell and waits until it ends
  // or the watch ends the wait: on this terminal, given back to normal mode
  // meanwhile.
  virtual ShellRun RunShell(const ShellWatch& watch = {});
};

// The console is drawn on the terminal of standard output: while it lives,
// reports stay off that terminal, which shows them already.
void DrawnOnStandardOutput(const Console& console);

// True when the path names the door's own terminal: its controlling
// terminal (/dev/tty) or the terminal on its standard input.
bool IsOwnTerminal(const std::string& path);

// A message for the sysop where a board's sysop looks when no local screen
// is shown: the system log (ident "harrowfile") and standard error, unless
// standard error is the caller's line (the caller must never see it) or the
// terminal the local screen is drawn on (which shows it already, and again
// on the normal screen when the door ends).
void ReportToSysop(std::string_view message);
// The descriptor's file is the caller's line: no report goes there.
void KeepReportsOff(int descriptor);

}  // namespace harrow
