// One call of the door: the caller record, the kit's shared state and the
// platform seams (local screen, caller's line, files, terminal, clock). The
// seams are held behind forward declarations: a file that uses one includes
// its header.
#pragma once

#include <memory>
#include <optional>

#include "doorkit/caller_info.h"
#include "doorkit/door_state.h"
#include "doorkit/kit_hooks.h"

namespace harrow {

class Clock;
class Console;
class LocalScreen;
class SerialDriver;
class TextFileReader;
struct FileTable;

struct Door {
  Door(Console& console, Clock& clock);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  CallerInfo caller;
  DoorState state;
  KitHooks hooks;

 private:
  // Owns the seams below; declared before them so that it is made first.
  struct Seams;
  std::unique_ptr<Seams> seams_;

 public:
  LocalScreen& screen;
  SerialDriver& serial;
  FileTable& files;
  // The door configuration file (file number 1), left open at line 5 by
  // DoorInit for the application's own lines.
  std::optional<TextFileReader>& configFile;
  Console* console;
  Clock* clock;
};

// True in a local call (BaudRate 1): nothing goes to a port. Asked several
// times at every print, so it is inline.
inline bool LocalMode(const Door& door) { return door.caller.BaudRate == kLocalBaudRate; }
// The caller's port number as the serial driver takes it.
int CallerPort(const Door& door);

// Thrown to end the program; main catches it, restores the terminal and the
// caller's line, and exits with status 0.
struct ProgramEnd {};
[[noreturn]] inline void EndProgram() { throw ProgramEnd{}; }

}  // namespace harrow
