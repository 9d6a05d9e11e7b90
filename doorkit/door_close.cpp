#include "doorkit/door_close.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/door_wait.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_table.h"
#include "doorkit/local_print.h"
#include "doorkit/open_file.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/dos_services.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr int kClosingColour = pc::kLightGreen;
constexpr int kDotColour = pc::kLightMagenta;
constexpr int kClickColour = pc::kLightRed;
constexpr int kCarrierLostColour = pc::kLightRed;
constexpr std::string_view kCarrierDropped = "Carrier Dropped...";
constexpr int kReturningColour = pc::kYellow;
constexpr int kSignOffColour1 = pc::kLightGreen;
constexpr int kSignOffColour2 = pc::kLightMagenta;
constexpr int kNoBell = 0;
constexpr int kNoLineEnd = 0;
constexpr int kOneLineEnd = 1;
constexpr int kClosingDots = 3;
constexpr int kSecondsBetweenDots = 1;

// The longest single sleep of a wait: the line's wake-up covers bytes and
// line changes, this covers a carrier drop the driver reports only when
// asked.
constexpr int kPollSliceMilliseconds = 100;
constexpr double kMillisecondsPerSecond = 1000;

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

int PortNumber(const Door& door) { return RoundToInt16(door.caller.CommPort); }

// The caller's port stays open after a carrier loss (only BaudRate says
// local from then on); a port still open in a call that is now local means
// the caller has gone.
bool CallerHasGone(Door& door) {
  if (HangupReceived()) return true;
  if (!LocalMode(door)) return false;
  ModemStatus status;
  int16_t result = 0;
  door.serial.ComModemStatus(PortNumber(door), status, result);
  return result == 0;
}

void ShowClosingSequence(Door& door) {
  DoorPrint(door, "Closing Door ", kNoBell, kNoLineEnd, kClosingColour);
  for (int dot = 0; dot < kClosingDots; ++dot) {
    CarrierWait(door, kSecondsBetweenDots);
    DoorPrint(door, ". ", kNoBell, kNoLineEnd, kDotColour);
  }
  DoorPrint(door, "@X0CClick!", kNoBell, kOneLineEnd, kClickColour);
  DoorPrint(door, "@X0EReturning you to @BOARDNAME@ @X0D. . . @X0FPlease wait @X0D. . .", kNoBell,
            kOneLineEnd, kReturningColour);
}

void SignOff(Door& door) {
  if (IsBlank(door.state.SignOffLine1)) {
    ShowClosingSequence(door);
  } else {
    DoorPrint(door, door.state.SignOffLine1, kNoBell, kOneLineEnd, kSignOffColour1);
    DoorPrint(door, door.state.SignOffLine2, kNoBell, kOneLineEnd, kSignOffColour2);
  }
}

// Marked before writing: a write-back that fails and comes back here
// through the error handler must not be tried again.
void WriteBackOnce(Door& door) {
  if (door.state.DropFileWritten) return;
  door.state.DropFileWritten = true;
  const DropFileType* row = FindDropType(door.caller.DropType);
  if (row != nullptr && row->build != nullptr) WriteDropFile(door, row->build);
}

void ReleasePort(Door& door) {
  if (LocalMode(door) || door.caller.PortName == "COM0:") return;
  int16_t result = 0;
  door.serial.ComClose(PortNumber(door), result);
}

}  // namespace

// A carrier lost during the sign-off calls DoorClose again from inside this
// one (through CarrierWait or the print's own carrier test). That inner run
// finishes the close and ends the program by throwing ProgramEnd, which
// passes out through this run, so it never goes on and the drop file is
// written once.
void DoorClose(Door& door) {
  door.state.Closing = true;
  SignOff(door);
  // A close from inside a print (the time running out) has its sign-off
  // gathered with the print's bytes; they go before the line is let go.
  SendGathered(door);
  WriteBackOnce(door);
  if (door.state.NetworkMode == kKitFlagOn)
    SetShareRetry(door, kDefaultShareRetries, kDefaultShareRetryDelay);
  ReleasePort(door);
  CloseAllFiles(door);
  RefreshLocal(door);
  EndProgram();
}

void LostCarrier(Door& door) {
  LocalColour(door, kCarrierLostColour, 0);
  LocalPrint(door, "", 1);
  LocalPrint(door, kCarrierDropped, 1);
  door.caller.BaudRate = kLocalBaudRate;
  DoorClose(door);
}

void WriteBackForLostCaller(Door& door) {
  door.caller.BaudRate = kLocalBaudRate;
  WriteBackOnce(door);
}

// Counted on the absolute clock, so a wait across midnight ends on time. A
// caller who has gone is not waited for: the board ends the door soon after
// a hang-up, and there is nobody left to see the pause.
void CarrierWait(Door& door, int seconds) {
  SendGathered(door);
  const double target = std::floor(door.clock->Now().epochSeconds) + seconds;
  WaitFor wait;
  wait.line = true;
  wait.draw = ScreenDraw::kFirst;
  for (;;) {
    if (CarrierPresent(door) == 0) LostCarrier(door);
    if (CallerHasGone(door) || TerminateReceived()) return;
    const double now = door.clock->Now().epochSeconds;
    if (std::floor(now) >= target) return;
    const double remaining = (target - now) * kMillisecondsPerSecond;
    wait.milliseconds =
        static_cast<int>(std::clamp(remaining, 1.0, double(kPollSliceMilliseconds)));
    DoorWait(door, wait);
    wait.draw = ScreenDraw::kNot;
  }
}

}  // namespace harrow
