#include "doorkit/caller_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

// What the buffer starts with: a listed line and more.
constexpr size_t kFirstGatherRoom = 1024;

// Bytes being handed over, so that a wait for room during the hand-over
// finds nothing to send and both buffers keep their capacity from print to
// print.
constinit thread_local GatherBuffer sending;

// Frees both buffers' storage when the thread ends. Made at the thread's
// first growth of a buffer, so that the usual print never asks for it.
struct GatherStorage {
  GatherStorage() = default;
  GatherStorage(const GatherStorage&) = delete;
  GatherStorage& operator=(const GatherStorage&) = delete;
  ~GatherStorage() {
    Free(printGathering.bytes);
    Free(sending);
  }
  static void Free(GatherBuffer& buffer) {
    delete[] buffer.bytes;
    buffer = GatherBuffer();
  }
};
thread_local GatherStorage gatherStorage;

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

// A part of at most the queue's size that the queue refused goes in once
// there is room for it; false when the close has waited long enough and
// it is dropped.
bool QueueWhenRoom(Door& door, int port, std::string_view part) {
  if (!WaitForTransmitRoom(door, port, static_cast<int>(part.size()))) return false;
  int16_t result = 0;
  door.serial.ComSend(port, part, result);
  return true;
}

// A text longer than the queue goes in queue-sized parts. Each is offered
// to the queue at once and waits for room only when the queue is too full
// to take it whole, so that the usual print costs one call to the driver.
void QueueForCaller(Door& door, int port, std::string_view text) {
  while (!text.empty()) {
    const std::string_view part = text.substr(0, kQueueSize);
    int16_t result = 0;
    door.serial.ComSend(port, part, result);
    if (result == kComQueueFull && !QueueWhenRoom(door, port, part)) return;
    text.remove_prefix(part.size());
  }
}

// What a print under way is given joins what it gathered.
void Gather(std::string_view text) { printGathering.bytes.Append(text); }

// Hands two buffers' storage over to each other.
void Swap(GatherBuffer& one, GatherBuffer& other) {
  std::swap(one.bytes, other.bytes);
  std::swap(one.size, other.size);
  std::swap(one.room, other.room);
}

// RemoteSend outside a print.
void SendTested(Door& door, std::string_view text) {
  const int port = ConvertedPort(door);
  if (CarrierOn(door, port) == 0) LineLost(door);
  QueueForCaller(door, port, text);
}

}  // namespace

constinit thread_local PrintGathering printGathering;

void GatherBuffer::Append(std::string_view text) {
  if (text.empty()) return;
  std::memcpy(Extend(text.size()), text.data(), text.size());
}

void GatherBuffer::MakeRoom(size_t more) {
  [[maybe_unused]] const GatherStorage& freedAtThreadEnd = gatherStorage;
  const size_t larger = std::max({2 * room, size + more, kFirstGatherRoom});
  char* grown = new char[larger];
  if (size > 0) std::memcpy(grown, bytes, size);
  delete[] bytes;
  bytes = grown;
  room = larger;
}

int ConvertPort(const Door& door) {
  printGathering.portConverted = CallerPort(door);
  printGathering.portNumber = door.caller.CommPort;
  return printGathering.portConverted;
}

// Bytes that wait for room move to the second buffer first: the wait then
// finds nothing gathered. A call that became local on the way (a lost
// carrier) has nobody to send to: what was gathered goes.
void SendGatheredSlowly(Door& door, int port, int16_t offered) {
  if (LocalMode(door)) {
    printGathering.bytes.Clear();
    return;
  }
  Swap(sending, printGathering.bytes);
  if (offered == kComQueueFull)
    QueueWhenRoom(door, port, sending.View());
  else
    QueueForCaller(door, port, sending.View());
  sending.Clear();
}

void RemoteSend(Door& door, std::string_view text) {
  if (LocalMode(door)) return;
  if (printGathering.prints > 0)
    Gather(text);
  else
    SendTested(door, text);
}

void SendToPort(Door& door, std::string_view text) {
  if (printGathering.prints > 0) {
    Gather(text);
    return;
  }
  QueueForCaller(door, ConvertedPort(door), text);
}

void LineLost(Door& door) {
  if (door.hooks.lineLost != nullptr) door.hooks.lineLost(door);
  EndProgram();
}

void SendGathered(Door& door) { SendGatheredOn(door, PortNow(door)); }

}  // namespace harrow
