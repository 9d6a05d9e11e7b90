// The sysop's keys at the PC, the chat inside DoorInput and the exit to a
// shell with the local screen saved in LK40.BSV.
//
// LK40.BSV layout (4006 bytes, little-endian numbers):
//   offset 0  2 bytes  the video segment the cells were saved from
//   offset 2  2 bytes  the offset within that segment (always 0)
//   offset 4  1 byte   the main window's cursor row (1-based screen row)
//   offset 5  1 byte   the main window's cursor column (1-based)
//   offset 6  4000     the 80 x 25 cells, row by row, character then attribute
#include "doorkit/sysop_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/door_wait.h"
#include "doorkit/local_print.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/file_io.h"
#include "services/file_names.h"
#include "services/file_trust.h"
#include "services/screen/local_screen.h"
#include "services/serial/serial_driver.h"
#include "services/shell_runner.h"
#include "services/signals.h"
#include "support/pc_colours.h"
#include "support/runtime_fault.h"
#include "support/text_file_reader.h"

namespace harrow {

namespace {

// Scan codes of the sysop's keys (the second character of an extended key).
constexpr int kScanAltX = 45;
constexpr int kScanAltN = 49;
constexpr int kScanF3 = 61;
constexpr int kScanF4 = 62;
constexpr int kScanF5 = 63;
constexpr int kScanF7 = 65;
constexpr int kScanF8 = 66;

constexpr const char* kScreenFileName = "LK40.BSV";
constexpr size_t kScreenHeaderBytes = 6;
constexpr size_t kScreenFileBytes = kScreenHeaderBytes + kScreenBytes;
constexpr int kPastEndOfFile = 62;

// How long the caller's line is given to send the "please wait" before the
// port is suspended, so the caller is not left without a word.
constexpr double kDrainLimitSeconds = 2;
constexpr double kMillisecondsPerSecond = 1000;

// Only the two values the boards use are toggled; anything else a drop file
// held is left for the board to interpret.
void Toggle(float& flag) {
  if (flag == kBoardFlagOn) {
    flag = kBoardFlagOff;
  } else if (flag == kBoardFlagOff) {
    flag = kBoardFlagOn;
  }
}

[[noreturn]] void ReturnToBoard(Door& door) {
  NewLines(door, 3);
  DoorPrint(door, "Sysop requested you return to " + door.caller.BoardName + "...", 1, 1,
            pc::kLightRed);
  DoorClose(door);
}

// Lets the service thread send what is queued for the caller before the
// port stops being serviced; bounded, so a stalled line cannot hold the
// sysop back.
void DrainCallerOutput(Door& door) {
  const double until = door.clock->Now().monotonicSeconds + kDrainLimitSeconds;
  WaitFor wait;
  wait.room = kQueueSize;
  wait.draw = ScreenDraw::kNot;
  for (;;) {
    const double left = until - door.clock->Now().monotonicSeconds;
    if (left <= 0 || EndRequested()) return;
    wait.milliseconds = static_cast<int>(std::ceil(left * kMillisecondsPerSecond));
    if (DoorWait(door, wait).room) return;
  }
}

void SuspendCallerLine(Door& door) {
  if (LocalMode(door)) return;
  DrainCallerOutput(door);
  int16_t result = 0;
  door.serial.ComSuspend(CallerPort(door), result);
}

void ResumeCallerLine(Door& door) {
  if (LocalMode(door)) return;
  int16_t result = 0;
  door.serial.ComResume(CallerPort(door), result);
}

// Local only: the caller need not know how the sysop's machine is set up.
void ReportShellFailure(Door& door, const ShellRun& run) {
  LocalColour(door, pc::kLightRed, 0);
  LocalPrint(door, "Could not start the shell " + run.shellPath + ": " + std::strerror(run.error),
             1);
}

// What the door attends to while the sysop is in the shell. A termination
// request, or in a local call a hang-up of the sysop's own terminal, ends
// the shell and then the call. A caller who hangs up gets the drop file
// written back at once, and the sysop's shell goes on; the call ends when
// the shell does, or at once when the shell runs on a watcher's terminal,
// which needs nothing of the door.
struct ShellVigil {
  explicit ShellVigil(Door& door) : door(door), remote(!LocalMode(door)) {}

  bool ShouldEnd() {
    if (TerminateReceived()) return true;
    if (!remote) return HangupReceived();
    if (!callerGone && CarrierPresent(door) == 0) WriteBackNow();
    return false;
  }
  // A fault of the write-back waits until the shell is over and the
  // terminal is the door's again.
  void WriteBackNow() {
    callerGone = true;
    try {
      WriteBackForLostCaller(door);
    } catch (...) {
      fault = std::current_exception();
    }
  }
  // The shell's end or a watcher's socket, the caller's line (the port is
  // suspended: the service thread still notices a hang-up) and the signals.
  short Wait(int descriptor, short events, int timeoutMilliseconds) {
    WaitFor wait;
    wait.line = remote;
    wait.descriptor = descriptor;
    wait.events = events;
    wait.milliseconds = timeoutMilliseconds;
    wait.draw = ScreenDraw::kNot;
    return DoorWait(door, wait).descriptorEvents;
  }
  ShellWatch Watch() {
    ShellWatch watch;
    watch.wait = [this](int descriptor, short events, int timeoutMilliseconds) {
      return Wait(descriptor, events, timeoutMilliseconds);
    };
    watch.shouldEnd = [this] { return ShouldEnd(); };
    watch.callerGone = [this] { return callerGone; };
    return watch;
  }

  Door& door;
  const bool remote;
  bool callerGone = false;
  std::exception_ptr fault;
};

// After the shell: a call whose end was asked for, or whose caller hung
// up, ends now.
void EndCallAfterShell(Door& door, const ShellVigil& vigil) {
  if (vigil.fault) std::rethrow_exception(vigil.fault);
  if (vigil.callerGone) LineLost(door);
  if (TerminateReceived() || (!vigil.remote && HangupReceived())) DoorClose(door);
}

void ExitToShell(Door& door, double& deadline) {
  NewLines(door, 2);
  DoorPrint(door, "Sysop has exited to DOS, please wait...", 0, 1, pc::kLightCyan);
  SaveScreen(door);
  SuspendCallerLine(door);
  ShellVigil vigil(door);
  const ShellRun run = door.console->RunShell(vigil.Watch());
  ResumeCallerLine(door);
  RestoreScreen(door);
  EndCallAfterShell(door, vigil);
  if (!run.started) ReportShellFailure(door, run);
  NewLines(door, 2);
  DoorPrint(door, "Thank you for waiting!", 0, 1, pc::kLightCyan);
  deadline = SteadySecond(door) + door.state.KeyTimeout;
}

void PutLittleEndian16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Read through trusted links only, as it was written: a link another user
// put in its place while the sysop was out fails as an unreadable file.
std::string ReadFileOrFault(const std::string& path) {
  UniqueFd file;
  int error = OpenTrustedFile(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, file);
  std::string bytes;
  if (error == 0) error = ReadWholeFile(file.Get(), bytes);
  if (error != 0) ThrowFileFault(error, path);
  return bytes;
}

}  // namespace

void SysopKey(Door& door, std::string_view key, double& deadline) {
  if (key.size() < 2 || key[0] != '\0') return;
  switch (static_cast<uint8_t>(key[1])) {
    case kScanF3:
      Toggle(door.caller.PrinterFlag);
      break;
    case kScanF4:
      Toggle(door.caller.PageBell);
      break;
    case kScanF7:
      Toggle(door.caller.CallerAlarm);
      break;
    case kScanAltX:
      Toggle(door.caller.ExitAfterCall);
      door.caller.SysopNext = kBoardFlagOff;
      break;
    case kScanAltN:
      Toggle(door.caller.SysopNext);
      door.caller.ExitAfterCall = kBoardFlagOff;
      break;
    case kScanF8:
      ReturnToBoard(door);
    case kScanF5:
      ExitToShell(door, deadline);
      return;
    default:
      return;
  }
  StatusLine(door);
}

void ChatStart(Door& door, ChatState& chat, int& maxLength) {
  NewLines(door, 3);
  DoorPrint(door, "Sysop started chat at " + ClockText(door.clock->Now()), 0, 1, pc::kWhite);
  NewLines(door, 1);
  const std::string greeting =
      "Hello, " + door.caller.UserName + ". This is " + door.caller.SysopFullName + ". ";
  DoorPrint(door, greeting, 0, 0, pc::kLightGreen);
  // The greeting counts as the start of the first chat line for the wrap.
  chat.savedInput = door.state.InputText;
  door.state.InputText = greeting;
  chat.savedMaxLength = maxLength;
  maxLength = 0;
  chat.savedAllowedKeys = door.state.AllowedKeys;
  door.state.AllowedKeys = door.state.AllKeys;
  chat.savedEchoMask = door.state.EchoMask;
  door.state.EchoMask.clear();
  chat.running = true;
  chat.startSecond = SteadySecond(door);
}

void ChatEnd(Door& door, ChatState& chat, int& maxLength) {
  chat.running = false;
  NewLines(door, 3);
  DoorPrint(door, "Sysop ended chat at " + ClockText(door.clock->Now()), 0, 1, pc::kWhite);
  door.state.InputText.clear();
  NewLines(door, 2);
  door.state.AllowedKeys = chat.savedAllowedKeys;
  door.state.EchoMask = chat.savedEchoMask;
  maxLength = chat.savedMaxLength;
  CreditChatTime(door, chat.startSecond);
  door.state.InputText = chat.savedInput;
}

// Moves the word being typed to a new line. Without a blank in the line the
// local window wraps the text itself and the line starts again from empty.
void ChatWrap(Door& door) {
  std::string& text = door.state.InputText;
  const size_t blank = text.rfind(' ');
  if (blank == std::string::npos) {
    text.clear();
    return;
  }
  EraseBack(door, static_cast<int>(blank) + 1);
  NewLines(door, 1);
  text.erase(0, blank + 1);
  DoorPrint(door, text, 0, 0, kKeepColour);
}

// Erases from the current local column back to the given column, on both
// screens (RemoteSend sends nothing in local mode).
void EraseBack(Door& door, int column) {
  const int current = LocalColumn(door);
  std::string erase;
  for (int i = column; i < current; ++i) erase += "\b \b";
  if (erase.empty()) return;
  LocalPrint(door, erase, 0);
  RemoteSend(door, erase);
}

void SaveScreen(Door& door) {
  int row = 0;
  int column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(kMainWindow, row, column, result);
  std::string bytes;
  bytes.reserve(kScreenFileBytes);
  PutLittleEndian16(bytes, door.state.VideoSegment);
  PutLittleEndian16(bytes, 0);
  bytes.push_back(static_cast<char>(row));
  bytes.push_back(static_cast<char>(column));
  bytes += door.screen.Buffer().Bytes();
  const std::string path = ResolvePath(kScreenFileName);
  if (const int error = WriteWholeFile(path, bytes)) ThrowFileFault(error, path);
}

void RestoreScreen(Door& door) {
  const std::string path = ResolvePath(kScreenFileName);
  const std::string bytes = ReadFileOrFault(path);
  if (bytes.size() < kScreenFileBytes) throw RuntimeFault{kPastEndOfFile, path};
  // One screen buffer stands for every video segment, so the recorded
  // address only tells where the cells came from.
  door.screen.Buffer().LoadBytes(bytes.substr(kScreenHeaderBytes, kScreenBytes));
  int16_t result = 0;
  door.screen.WinSetCursor(kMainWindow, static_cast<uint8_t>(bytes[4]),
                           static_cast<uint8_t>(bytes[5]), result);
  if (unlink(path.c_str()) < 0) ThrowFileFault(errno, path);
}

}  // namespace harrow
