#include "doorkit/caller_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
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

// Bytes gathered for one send. An append copies into the room kept from
// print to print; only a print longer than any before makes more.
class GatherBuffer {
 public:
  void Append(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > room_ - size_) MakeRoom(text.size());
    char* end = bytes_.get() + size_;
    size_ += text.size();
    std::memcpy(end, text.data(), text.size());
  }
  // The place of count more bytes, which the caller fills at once.
  char* Extend(size_t count) {
    if (count > room_ - size_) MakeRoom(count);
    char* end = bytes_.get() + size_;
    size_ += count;
    return end;
  }
  std::string_view View() const { return {bytes_.get(), size_}; }
  bool Empty() const { return size_ == 0; }
  void Clear() { size_ = 0; }
  void Swap(GatherBuffer& other) {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(room_, other.room_);
  }

 private:
  void MakeRoom(size_t more);

  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t room_ = 0;
};

// What the buffer starts with: a listed line and more.
constexpr size_t kFirstGatherRoom = 1024;

void GatherBuffer::MakeRoom(size_t more) {
  const size_t room = std::max({2 * room_, size_ + more, kFirstGatherRoom});
  std::unique_ptr<char[]> larger(new char[room]);
  if (size_ > 0) std::memcpy(larger.get(), bytes_.get(), size_);
  bytes_ = std::move(larger);
  room_ = room;
}

// The bytes the prints under way have gathered, and how many prints are
// under way on this thread. The second buffer holds bytes being handed
// over, so that a wait for room during the hand-over finds nothing to send
// and both keep their capacity from print to print.
struct Gathered {
  GatherBuffer bytes;
  GatherBuffer sending;
  int prints = 0;
  int port = 0;  // the caller's port, converted once for the prints under way
  // The caller record's port number last converted (none yet: a number
  // equal to nothing) and what it became.
  float portNumber = std::numeric_limits<float>::quiet_NaN();
  int portConverted = 0;
};
thread_local Gathered gathered;

// The caller's port as a driver number, converted again only when the
// caller record's port number has changed.
int ConvertedPort(const Door& door) {
  if (door.caller.CommPort != gathered.portNumber) {
    gathered.portConverted = CallerPort(door);
    gathered.portNumber = door.caller.CommPort;
  }
  return gathered.portConverted;
}

// The caller's port as a driver number: the one the outermost print under
// way converted, else now.
int PortNow(const Door& door) { return gathered.prints > 0 ? gathered.port : ConvertedPort(door); }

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
  return door.serial.ComCarrierDetect(port) ? 1 : 0;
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

// Bytes that wait for room move to the second buffer first: the wait then
// finds nothing gathered. The usual print fits the queue and is taken at
// once, straight from where it gathered. A call that became local on the
// way (a lost carrier) has nobody to send to: what was gathered goes.
void SendGatheredOn(Door& door, int port) {
  if (gathered.bytes.Empty()) return;
  if (LocalMode(door)) {
    gathered.bytes.Clear();
    return;
  }
  int16_t result = 0;
  if (gathered.bytes.View().size() <= kQueueSize) {
    door.serial.ComSend(port, gathered.bytes.View(), result);
    if (result != kComQueueFull) {
      gathered.bytes.Clear();
      return;
    }
  }
  gathered.sending.Swap(gathered.bytes);
  if (result == kComQueueFull)
    QueueWhenRoom(door, port, gathered.sending.View());
  else
    QueueForCaller(door, port, gathered.sending.View());
  gathered.sending.Clear();
}

// What a print under way is given joins what it gathered.
void Gather(std::string_view text) { gathered.bytes.Append(text); }

// RemoteSend outside a print.
void SendTested(Door& door, std::string_view text) {
  const int port = ConvertedPort(door);
  if (CarrierOn(door, port) == 0) LineLost(door);
  QueueForCaller(door, port, text);
}

}  // namespace

void RemoteSend(Door& door, std::string_view text) {
  if (LocalMode(door)) return;
  if (gathered.prints > 0)
    Gather(text);
  else
    SendTested(door, text);
}

char* GatherPlace(size_t count) { return gathered.bytes.Extend(count); }

void SendToPort(Door& door, std::string_view text) {
  if (gathered.prints > 0) {
    Gather(text);
    return;
  }
  QueueForCaller(door, ConvertedPort(door), text);
}

int CarrierPresent(Door& door) { return CarrierOn(door, PortNow(door)); }

void LineLost(Door& door) {
  if (door.hooks.lineLost != nullptr) door.hooks.lineLost(door);
  EndProgram();
}

CallerPrint::CallerPrint(Door& door) : door_(door) {
  if (gathered.prints++ == 0) gathered.port = ConvertedPort(door);
}

CallerPrint::~CallerPrint() {
  if (sent_) return;
  if (--gathered.prints == 0) gathered.bytes.Clear();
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
