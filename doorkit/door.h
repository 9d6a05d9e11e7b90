// One call of the door: the caller record, the kit's shared state and the
// platform seams (local screen, caller's line, files, terminal, clock).
#pragma once

#include <optional>

#include "doorkit/caller_info.h"
#include "doorkit/door_state.h"
#include "doorkit/open_file.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/serial_driver.h"
#include "support/text_file_reader.h"

namespace harrow {

struct Door {
  Door(Console& console, Clock& clock) : console(&console), clock(&clock) {
    screen.SetBeep([this] { this->console->Beep(); });
  }

  CallerInfo caller;
  DoorState state;
  LocalScreen screen;
  SerialDriver serial;
  FileTable files;
  // The door configuration file (file number 1), left open at line 5 by
  // DoorInit for the application's own lines.
  std::optional<TextFileReader> configFile;
  Console* console;
  Clock* clock;
};

// Thrown to end the program; main catches it, restores the terminal and the
// caller's line, and exits with status 0.
struct ProgramEnd {};
[[noreturn]] inline void EndProgram() { throw ProgramEnd{}; }

}  // namespace harrow
