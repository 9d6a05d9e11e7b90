#include "doorkit/caller_line.h"

#include <cstdint>

#include "doorkit/door.h"
#include "doorkit/local_print.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"

namespace harrow {

namespace {

// Blocks until the transmit queue can take count more bytes. The carrier is
// watched meanwhile, so a line that stopped draining ends the call instead of
// hanging the door; the sysop's screen is kept up to date while waiting, as
// a slow caller can hold the door here for a while. One wait for room lasts
// as long as the screen's refresh interval.
void WaitForTransmitRoom(Door& door, int count) {
  const int port = CallerPort(door);
  for (;;) {
    int sent = 0;
    int queued = 0;
    int16_t result = 0;
    door.serial.ComTxStatus(port, sent, queued, result);
    if (result != 0 || queued + count <= kQueueSize) return;
    if (CarrierPresent(door) == 0) LineLost(door);
    RefreshLocalNowAndThen(door);
    door.serial.WaitForRoom(port, count, kLocalRefreshMilliseconds, result);
  }
}

}  // namespace

// A text longer than the queue goes in queue-sized parts.
void SendToPort(Door& door, std::string_view text) {
  const int port = CallerPort(door);
  while (!text.empty()) {
    const std::string_view part = text.substr(0, kQueueSize);
    WaitForTransmitRoom(door, static_cast<int>(part.size()));
    int16_t result = 0;
    door.serial.ComSend(port, part, result);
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
