// The caller's line: bytes out (waiting for room in the transmit queue),
// the carrier test, and the hand-over of a lost line to the door's
// lineLost hook. Nothing is sent in a local call.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "doorkit/door.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"

namespace harrow {

// The one place where bytes for the caller go: tests the carrier, then
// queues the text, waiting for room so that nothing is lost on a full queue.
// A termination request during that wait ends the call through the door's
// endRequested hook; once the door is closing, the waits for room last
// about a second in all and what finds no room then is dropped.
void RemoteSend(Door& door, std::string_view text);
// Only inside a print, in a call that is not local: the place of count more
// bytes of what it gathered, which the caller fills at once. The same as
// RemoteSend of those bytes, with no copy on the way.
inline char* GatherPlace(size_t count);
// RemoteSend without the carrier test first; the waits for room still
// watch it.
void SendToPort(Door& door, std::string_view text);

// One print's bytes for the caller as one send. While a print lives, what
// RemoteSend and SendToPort are given is gathered, in order, also from the
// prints it makes itself (a time warning, a More prompt), without a carrier
// test each (the print tests it once itself); when the outermost print
// ends, Send hands all of it to the transmit queue in one call. Whatever
// may wait inside a print (the input, the close) sends what is gathered
// first, with SendGathered. A print left by an exception (the call ending,
// a failure) drops what it gathered since the last send.
class CallerPrint {
 public:
  inline explicit CallerPrint(Door& door);
  inline ~CallerPrint();
  CallerPrint(const CallerPrint&) = delete;
  CallerPrint& operator=(const CallerPrint&) = delete;

  inline void Send();

 private:
  Door& door_;
  bool sent_ = false;
};

// What the prints under way have gathered goes to the transmit queue now.
void SendGathered(Door& door);

// 1 while the caller is there (always in a local call or with
// IgnoreCarrier 1), else 0.
inline int CarrierPresent(Door& door);
// Runs the door's lineLost hook; ends the program should that return.
[[noreturn]] void LineLost(Door& door);

// The parts every print runs, inline.

// Bytes gathered for one send. An append copies into the room kept from
// print to print; only a print longer than any before makes more. A plain
// pointer, so that the thread's gathering state needs no guard at each use:
// the storage is freed when the thread ends (see caller_line.cpp).
struct GatherBuffer {
  char* bytes = nullptr;
  size_t size = 0;
  size_t room = 0;

  void Append(std::string_view text);
  // The place of count more bytes, which the caller fills at once.
  char* Extend(size_t count) {
    if (count > room - size) [[unlikely]]
      MakeRoom(count);
    char* end = bytes + size;
    size += count;
    return end;
  }
  std::string_view View() const { return {bytes, size}; }
  bool Empty() const { return size == 0; }
  void Clear() { size = 0; }
  void MakeRoom(size_t more);
};

// What the prints under way on this thread have gathered, and how many
// prints are under way.
struct PrintGathering {
  GatherBuffer bytes;
  int prints = 0;
  int port = 0;  // the caller's port, converted once for the prints under way
  // The caller record's port number last converted (none yet: a number
  // equal to nothing) and what it became.
  float portNumber = std::numeric_limits<float>::quiet_NaN();
  int portConverted = 0;
};
extern constinit thread_local PrintGathering printGathering;

// The caller's port as a driver number, converted again (by ConvertPort)
// only when the caller record's port number has changed.
int ConvertPort(const Door& door);
inline int ConvertedPort(const Door& door) {
  if (door.caller.CommPort != printGathering.portNumber) [[unlikely]]
    return ConvertPort(door);
  return printGathering.portConverted;
}

// SendGatheredOn of gathered bytes that one offer to the queue did not take:
// in a local call, longer than the queue, or refused by a full queue
// (offered is then kComQueueFull).
void SendGatheredSlowly(Door& door, int port, int16_t offered);

// What the prints under way have gathered goes to the transmit queue now,
// to the caller's port already converted. The usual print fits the queue
// and is taken at once, straight from where it gathered.
inline void SendGatheredOn(Door& door, int port) {
  GatherBuffer& gathered = printGathering.bytes;
  if (gathered.Empty()) return;
  int16_t result = 0;
  if (!LocalMode(door) && gathered.size <= kQueueSize) [[likely]] {
    door.serial.ComSend(port, gathered.View(), result);
    if (result != kComQueueFull) [[likely]] {
      gathered.Clear();
      return;
    }
  }
  SendGatheredSlowly(door, port, result);
}

// The caller's port as a driver number: the one the outermost print under
// way converted, else now.
inline int PortNow(const Door& door) {
  return printGathering.prints > 0 ? printGathering.port : ConvertedPort(door);
}

// The carrier detect line of the caller's port, already converted.
inline int CarrierOn(Door& door, int port) {
  if (LocalMode(door) || door.state.IgnoreCarrier == kKitFlagOn) return 1;
  // A hang-up signal from the caller's line is a lost carrier.
  if (HangupReceived()) return 0;
  return door.serial.ComCarrierDetect(port) ? 1 : 0;
}

int CarrierPresent(Door& door) { return CarrierOn(door, PortNow(door)); }

char* GatherPlace(size_t count) { return printGathering.bytes.Extend(count); }

CallerPrint::CallerPrint(Door& door) : door_(door) {
  if (printGathering.prints++ == 0) printGathering.port = ConvertedPort(door);
}

CallerPrint::~CallerPrint() {
  if (sent_) return;
  if (--printGathering.prints == 0) printGathering.bytes.Clear();
}

// The print is over before its bytes go: a wait for room on the way that
// ends the call leaves no print open behind it.
void CallerPrint::Send() {
  sent_ = true;
  if (--printGathering.prints == 0) SendGatheredOn(door_, printGathering.port);
}

}  // namespace harrow
