#include "doorkit/caller_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "doorkit/door.h"
#include "doorkit/door_wait.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"

namespace harrow {

namespace {

// How long the close waits in all for a line that takes nothing: what the
// sign-off still has to say after that is dropped, so that the drop file is
// written back while the board still waits for the door.
constexpr double kClosingSendSeconds = 1;
constexpr double kMillisecondsPerSecond = 1000;

[[noreturn]] void EndRequested(Door& door) {
  if (door.hooks.endRequested != nullptr) door.hooks.endRequested(door);
  EndProgram();
}

// Seconds the close may still wait for room, counted from its first wait.
double ClosingWaitLeft(Door& door) {
  const double now = door.clock->Now().monotonicSeconds;
  if (door.state.ClosingSendUntil == 0) door.state.ClosingSendUntil = now + kClosingSendSeconds;
  return door.state.ClosingSendUntil - now;
}

// Blocks until the transmit queue can take count more bytes; false when the
// close has waited long enough and the bytes are to be dropped. The carrier
// and termination requests are watched meanwhile, so a line that stopped
// draining never holds the door; the sysop's screen is kept up to date while
// waiting, as a slow caller can hold the door here for a while. One wait for
// room lasts at most as long as the screen's refresh interval.
bool WaitForTransmitRoom(Door& door, int count) {
  const int port = CallerPort(door);
  for (;;) {
    int sent = 0;
    int queued = 0;
    int16_t result = 0;
    door.serial.ComTxStatus(port, sent, queued, result);
    if (result != 0 || queued + count <= kQueueSize) return true;
    if (CarrierPresent(door) == 0) LineLost(door);
    double waitMilliseconds = kLocalRefreshMilliseconds;
    if (door.state.Closing) {
      const double left = ClosingWaitLeft(door);
      if (left <= 0) return false;
      waitMilliseconds = std::min(waitMilliseconds, std::ceil(left * kMillisecondsPerSecond));
    } else if (TerminateReceived()) {
      EndRequested(door);
    }
    WaitFor wait;
    wait.room = count;
    wait.milliseconds = static_cast<int>(waitMilliseconds);
    wait.draw = ScreenDraw::kNowAndThen;
    DoorWait(door, wait);
  }
}

}  // namespace

// A text longer than the queue goes in queue-sized parts. Each is offered
// to the queue at once and waits for room only when the queue is too full
// to take it whole, so that the usual print costs one call to the driver.
void SendToPort(Door& door, std::string_view text) {
  const int port = CallerPort(door);
  while (!text.empty()) {
    const std::string_view part = text.substr(0, kQueueSize);
    int16_t result = 0;
    door.serial.ComSend(port, part, result);
    if (result == kComQueueFull) {
      if (!WaitForTransmitRoom(door, static_cast<int>(part.size()))) return;
      door.serial.ComSend(port, part, result);
    }
    text.remove_prefix(part.size());
  }
}

void RemoteSend(Door& door, std::string_view text) {
  if (LocalMode(door)) return;
  if (CarrierPresent(door) == 0) LineLost(door);
  SendToPort(door, text);
}

int CarrierPresent(Door& door) {
  if (LocalMode(door) || door.state.IgnoreCarrier == kKitFlagOn) return 1;
  // A hang-up signal from the caller's line is a lost carrier.
  if (HangupReceived()) return 0;
  ModemStatus status;
  int16_t result = 0;
  door.serial.ComModemStatus(CallerPort(door), status, result);
  return result == 0 && status.carrierDetect == 1 ? 1 : 0;
}

void LineLost(Door& door) {
  if (door.hooks.lineLost != nullptr) door.hooks.lineLost(door);
  EndProgram();
}

}  // namespace harrow
