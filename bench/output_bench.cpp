// The costs every printed line pays on the local side: the window writer
// (a full line that scrolls the main window), the status line redraw that
// runs at every print, and DoorPrint of one line of the short list in local
// mode, which does both and the time check.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/serial_driver.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr int kMainWindow = 1;
constexpr int kStatusWindow = 2;
constexpr int kEntryColour = 11;
constexpr float kMinutesAllowed = 600;

constexpr int kDistinctLines = 64;

// Lines of the short list (name, sysop, hours, type and phone number), each
// different from the one before, as the rows of a real list are.
std::vector<std::string> ShortListLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= kDistinctLines; ++n) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "Board %05d               Sysop %-5d      24 Hour      PCB     555-%04d       ",
                  n, n, n);
    lines.emplace_back(line);
  }
  return lines;
}

void DefineDoorWindows(LocalScreen& screen) {
  int16_t result = 0;
  screen.WinDefine(kMainWindow, 0, 1, 1, 23, 80, result);
  screen.WinAnsi(kMainWindow, result);
  screen.WinDefine(kStatusWindow, 0, 24, 1, 25, 80, result);
  screen.WinAnsi(kStatusWindow, result);
}

// A local call as the door sets one up, on the real clock.
class LocalCall {
 public:
  LocalCall() : door(console, clock) {
    ConnectKit(door);
    DefineDoorWindows(door.screen);
    door.caller.BaudRate = 1;
    door.caller.UserName = "JOHN SMITH";
    door.caller.NodeNumber = 1;
    door.caller.GraphicsMode = 1;
    door.caller.MinutesAllowed = kMinutesAllowed;
    door.state.NetworkMode = 1;
    door.state.ProgramName = "Harrowfile";
    door.state.ProgramVersion = "1.0";
    StartCallClock(door);
  }

  ScriptedConsole console;
  SystemClock clock;
  Door door;
};

// Lines written to the main window on its bottom row, with a look at the
// screen after every linesPerLook of them: the sysop's screen is drawn once
// at the end of a fast list, or after every line when each line waits.
void WriteLinesWithLooks(benchmark::State& state, std::size_t linesPerLook) {
  LocalScreen screen;
  DefineDoorWindows(screen);
  int16_t result = 0;
  screen.WinSetCursor(kMainWindow, 23, 1, result);
  std::vector<std::string> lines = ShortListLines();
  for (std::string& line : lines) line += "\r\n";
  std::size_t next = 0;
  std::size_t sinceLook = 0;
  for (auto _ : state) {
    screen.WinWrite(kMainWindow, lines[next], result);
    next = (next + 1) % lines.size();
    if (++sinceLook == linesPerLook) {
      benchmark::DoNotOptimize(screen.Buffer().At(21, 0));
      sinceLook = 0;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines[0].size()));
}

constexpr std::size_t kListLines = 10000;

void BM_WinWriteFullLineWithScroll(benchmark::State& state) {
  WriteLinesWithLooks(state, kListLines);
}
BENCHMARK(BM_WinWriteFullLineWithScroll);

void BM_WinWriteFullLineLookedAt(benchmark::State& state) { WriteLinesWithLooks(state, 1); }
BENCHMARK(BM_WinWriteFullLineLookedAt);

// A listed line as the door writes it: the text with its line end in one
// call, the attribute set again as it stands.
void BM_WinWriteLineWithScroll(benchmark::State& state) {
  LocalScreen screen;
  DefineDoorWindows(screen);
  int16_t result = 0;
  screen.WinSetCursor(kMainWindow, 23, 1, result);
  const std::vector<std::string> lines = ShortListLines();
  const int attribute = LocalScreen::ColourToAttr(kEntryColour, 0);
  std::size_t next = 0;
  std::size_t sinceLook = 0;
  for (auto _ : state) {
    screen.WinSetAttr(kMainWindow, attribute, result);
    screen.WinWriteLine(kMainWindow, lines[next], result);
    next = (next + 1) % lines.size();
    if (++sinceLook == kListLines) {
      benchmark::DoNotOptimize(screen.Buffer().At(21, 0));
      sinceLook = 0;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WinWriteLineWithScroll);

// The usual case: nothing the status line shows has changed since the last
// print.
void BM_StatusLineUnchanged(benchmark::State& state) {
  LocalCall call;
  StatusLine(call.door);
  for (auto _ : state) StatusLine(call.door);
}
BENCHMARK(BM_StatusLineUnchanged);

// The minutes left change at every redraw: both rows are built and drawn.
void BM_StatusLineRedrawn(benchmark::State& state) {
  LocalCall call;
  float minutes = 0;
  for (auto _ : state) {
    call.door.state.MinutesLeftNow = minutes;
    minutes = minutes > 1000 ? 0 : minutes + 1;
    StatusLine(call.door);
  }
}
BENCHMARK(BM_StatusLineRedrawn);

void BM_DoorPrintShortListLineLocal(benchmark::State& state) {
  LocalCall call;
  const std::vector<std::string> lines = ShortListLines();
  std::size_t next = 0;
  for (auto _ : state) {
    DoorPrint(call.door, lines[next], 0, 1, kEntryColour);
    next = (next + 1) % lines.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DoorPrintShortListLineLocal);

// The caller's side of a pseudo-terminal, read as fast as it comes.
class DrainedCaller {
 public:
  DrainedCaller() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
    reader_ = std::thread([this] {
      char buffer[65536];
      while (read(master_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedCaller() {
    close(master_);
    reader_.join();
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
  std::thread reader_;
};

// The same line to a caller on a pseudo-terminal: what the door's own
// thread does for each line of a list, with the service thread and a
// reader draining the line beside it.
void BM_DoorPrintShortListLineRemote(benchmark::State& state) {
  DrainedCaller caller;
  LocalCall call;
  constexpr int kPort = 1;
  constexpr int kSpeed = 19200;
  call.door.caller.BaudRate = kSpeed;
  call.door.caller.CommPort = kPort;
  call.door.serial.SetLine(kPort, LineSetting::Device(caller.Path()));
  int16_t result = 0;
  call.door.serial.ComOpen(kPort, kSpeed, 0, 1, 8, result);
  if (result != 0) {
    state.SkipWithError("the pseudo-terminal did not open");
    return;
  }
  const std::vector<std::string> lines = ShortListLines();
  std::size_t next = 0;
  for (auto _ : state) {
    DoorPrint(call.door, lines[next], 0, 1, kEntryColour);
    next = (next + 1) % lines.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  call.door.serial.ComClose(kPort, result);
}
BENCHMARK(BM_DoorPrintShortListLineRemote)->UseRealTime();

}  // namespace
}  // namespace harrow
