#include "doorkit/caller_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// The bytes the prints under way have gathered, and how many prints are
// under way on this thread. The second buffer holds bytes being handed
// over, so that a wait for room during the hand-over finds nothing to send
// and both keep their capacity from print to print.
struct Gathered {
  std::string bytes;
  std::string sending;
  int prints = 0;
  int port = 0;  // the caller's port, converted once for the prints under way
};
thread_local Gathered gathered;

// The caller's port as a driver number: converted once by the outermost
// print under way, else now.
int PortNow(const Door& door) { return gathered.prints > 0 ? gathered.port : CallerPort(door); }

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

// The carrier detect line of the caller's port, already converted.
int CarrierOn(Door& door, int port) {
  if (LocalMode(door) || door.state.IgnoreCarrier == kKitFlagOn) return 1;
  // A hang-up signal from the caller's line is a lost carrier.
  if (HangupReceived()) return 0;
  ModemStatus status;
  int16_t result = 0;
  door.serial.ComModemStatus(port, status, result);
  return result == 0 && status.carrierDetect == 1 ? 1 : 0;
}

// Blocks until the transmit queue can take count more bytes; false when the
// close has waited long enough and the bytes are to be dropped. The carrier
// and termination requests are watched meanwhile, so a line that stopped
// draining never holds the door; the sysop's screen is kept up to date while
// waiting, as a slow caller can hold the door here for a while. One wait for
// room lasts at most as long as the screen's refresh interval.
bool WaitForTransmitRoom(Door& door, int port, int count) {
  for (;;) {
    int sent = 0;
    int queued = 0;
    int16_t result = 0;
    door.serial.ComTxStatus(port, sent, queued, result);
    if (result != 0 || queued + count <= kQueueSize) return true;
    if (CarrierOn(door, port) == 0) LineLost(door);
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

// A text longer than the queue goes in queue-sized parts. Each is offered
// to the queue at once and waits for room only when the queue is too full
// to take it whole, so that the usual print costs one call to the driver.
void QueueForCaller(Door& door, int port, std::string_view text) {
  while (!text.empty()) {
    const std::string_view part = text.substr(0, kQueueSize);
    int16_t result = 0;
    door.serial.ComSend(port, part, result);
    if (result == kComQueueFull) {
      if (!WaitForTransmitRoom(door, port, static_cast<int>(part.size()))) return;
      door.serial.ComSend(port, part, result);
    }
    text.remove_prefix(part.size());
  }
}

// The gathered bytes move to the second buffer first: a wait for room on
// the way then finds nothing gathered. A call that became local on the way
// (a lost carrier) has nobody to send to: what was gathered goes.
void SendGatheredOn(Door& door, int port) {
  if (gathered.bytes.empty()) return;
  if (LocalMode(door)) {
    gathered.bytes.clear();
    return;
  }
  gathered.sending.swap(gathered.bytes);
  QueueForCaller(door, port, gathered.sending);
  gathered.sending.clear();
}

}  // namespace

void RemoteSend(Door& door, std::string_view text) {
  if (LocalMode(door)) return;
  if (gathered.prints > 0) {
    gathered.bytes.append(text);
    return;
  }
  const int port = CallerPort(door);
  if (CarrierOn(door, port) == 0) LineLost(door);
  QueueForCaller(door, port, text);
}

void SendToPort(Door& door, std::string_view text) {
  if (gathered.prints > 0) {
    gathered.bytes.append(text);
    return;
  }
  QueueForCaller(door, CallerPort(door), text);
}

int CarrierPresent(Door& door) { return CarrierOn(door, PortNow(door)); }

void LineLost(Door& door) {
  if (door.hooks.lineLost != nullptr) door.hooks.lineLost(door);
  EndProgram();
}

CallerPrint::CallerPrint(Door& door) : door_(door) {
  if (gathered.prints++ == 0) gathered.port = CallerPort(door);
}

CallerPrint::~CallerPrint() {
  if (sent_) return;
  if (--gathered.prints == 0) gathered.bytes.clear();
}

// The print is over before its bytes go: a wait for room on the way that
// ends the call leaves no print open behind it.
void CallerPrint::Send() {
  sent_ = true;
  const int port = gathered.port;
  if (--gathered.prints == 0) SendGatheredOn(door_, port);
}

void SendGathered(Door& door) { SendGatheredOn(door, PortNow(door)); }

}  // namespace harrow
