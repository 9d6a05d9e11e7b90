// The calls the kit's lower layers make into its upper ones. The caller's
// line and printing sit below the prompts, the time warnings and the close
// that they sometimes have to run, so they reach them through these instead
// of including them. ConnectKit (door_init.h) fills them in; a hook left
// empty does the least it can (see each one).
#pragma once

#include <limits>
#include <string>
#include <string_view>

namespace harrow {

struct Door;

struct KitHooks {
  // The caller's carrier is gone: the local message and the close. Never
  // returns; when empty the program ends at once.
  void (*lineLost)(Door& door) = nullptr;
  // A termination request came while the door waited for the line: the
  // close. Never returns; when empty the program ends at once.
  void (*endRequested)(Door& door) = nullptr;
  // A print's time check with the minutes left, at timeWarningsFrom or
  // fewer: the warnings and, when the time is up, the close. When empty no
  // warning is given.
  void (*timeWarnings)(Door& door, float minutesLeft) = nullptr;
  // The most minutes left at which timeWarnings may print: above them a
  // print's time check does not call it, so a listed line's colour code can
  // go out with its text. Unless told, the hook is called at every print.
  float timeWarningsFrom = std::numeric_limits<float>::infinity();
  // A full page of lines: the More prompt or the press-any-key prompt, as
  // PageMode says. When empty the count starts again without a pause.
  void (*pagePause)(Door& door, float pageMode) = nullptr;
  // A macro's text ("@USER@", both "@" included), acting first for the
  // action macros. When empty every macro is an empty text.
  std::string (*expandMacro)(Door& door, std::string_view macro) = nullptr;
};

}  // namespace harrow
