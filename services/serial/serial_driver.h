// The serial driver: a port table of COM1 to COM16, two channels, and per
// channel an 8192-byte receive ring and transmit ring that a background
// service thread moves between the rings and the caller's descriptor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/serial/port_table.h"
#include "services/serial/ring_queue.h"
#include "support/unique_fd.h"

namespace harrow {

constexpr int kQueueSize = 8192;
constexpr int kMaxReadCount = 1024;

// Result codes, 0 = success.
constexpr int16_t kComBadPort = -1;
constexpr int16_t kComBadSpeed = -2;
constexpr int16_t kComBadParity = -3;
constexpr int16_t kComBadStopBits = -4;
constexpr int16_t kComBadDataBits = -5;
constexpr int16_t kComNotOpen = -7;
constexpr int16_t kComQueueFull = -8;
constexpr int16_t kComNoUart = -9;
constexpr int16_t kComBadIrq = -14;
constexpr int16_t kComNoChannel = -26;

struct ModemStatus {
  int carrierDetect = 0, ringIndicator = 0, dataSetReady = 0, clearToSend = 0;
  int carrierChanged = 0, ringEnded = 0, dataSetReadyChanged = 0, clearToSendChanged = 0;
};

// How a port reaches its caller, given before ComOpen: a device (the path,
// or the port's own /dev/ttyS device when empty), or descriptors already
// open (a connected socket, a pipe pair or a terminal; both may be one
// descriptor), and what the line speaks. A terminal is put in raw mode and
// back as found at the end; a socket or pipe has no settings. The carrier of
// handed descriptors is present until the other side hangs up (end of
// stream, an error, a write that fails). The driver never closes or shuts
// down what it was handed, except a connection given to it as owned, which
// it closes when it shuts down.
struct LineSetting {
  std::string devicePath;
  int readDescriptor = -1;  // at or above 0: these descriptors, not a device
  int writeDescriptor = -1;
  UniqueFd owned;
  // Telnet: a 255 sent goes out as 255 255, and the client's commands and
  // negotiation never reach the receive queue; nothing is answered. UTF-8:
  // PC bytes sent go out as their UTF-8 forms, and typed characters the PC
  // set has arrive as their PC codes (any other typed character as
  // nothing); the queues and their counts hold PC bytes either way.
  bool telnet = false;
  bool utf8 = false;

  // A device by its path: a terminal, or a socket or pipe named through the
  // process's own descriptors (/proc/self/fd/N), which have no settings.
  static LineSetting Device(std::string path);
  static LineSetting Descriptors(int readDescriptor, int writeDescriptor);
};

// What a wait of the door's thread asks of a port.
struct LineWaitFor {
  bool key = false;  // a key is awaited: the door reads the line itself
  int room = 0;      // bytes the transmit queue is to have room for; 0 for none
};

// The descriptors such a wait watches, each -1 when not watched.
struct LineWatch {
  // Readable when bytes arrived or a line's state changed.
  int wake = -1;
  // The line itself, while the door reads it (not while the port is closed,
  // suspended or hung up).
  int line = -1;
  // Readable when the service thread made room or the line hung up.
  int room = -1;
  // The room asked for is there already, or the line has hung up.
  bool roomNow = false;
};

// Which of a LineWatch's descriptors the wait found readable.
struct LineReady {
  bool wake = false;
  bool line = false;
  bool room = false;
};

// The part of a channel that a print's send fills or reads: the transmit
// ring and the two flags the send looks at. The driver's own side of the
// channel builds on it; here, so that a print's send to an open port makes
// no call.
struct PortState {
  RingQueue tx{kQueueSize};
  std::atomic<bool> hungUp{false};
  // The thread is about to block until the door signals; otherwise it looks
  // at the ring again by itself, and the door need not make a system call
  // for every text it queues. The door's signal clears it, so that a thread
  // woken but not yet running (on a busy machine) is signalled once, not
  // once for every ring the door fills meanwhile.
  std::atomic<bool> waitsForDoor{false};
};

// The state of each port number a look-up has found open: the door asks at
// every text it sends and every carrier test, and one load answers for a
// port that is open.
class OpenPorts {
 public:
  // nullptr: not known to be open (never looked up, or closed since).
  PortState* Find(int port) const {
    return static_cast<unsigned>(port) <= kPortCount ? ports_[port] : nullptr;
  }
  void Remember(int port, PortState& state) { ports_[port] = &state; }
  void Forget(const PortState& state) {
    for (PortState*& open : ports_) {
      if (open == &state) open = nullptr;
    }
  }

 private:
  std::array<PortState*, kPortCount + 1> ports_{};
};

class SerialDriver {
 public:
  SerialDriver();
  ~SerialDriver();  // ShutdownAll
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  void ComUsePs2Table();
  void ComSetAddress(int port, int address, int irq, int16_t& result);
  // The port's line, given before the port is first opened (the line is
  // attached then; what it speaks is taken again at every ComOpen).
  void SetLine(int port, LineSetting setting);
  // What ComOpen tries for the port, for a message that names it: the
  // device's path ("/dev/ttyS0") or the handed descriptors ("descriptor 5",
  // "descriptors 0 and 1").
  std::string LineName(int port) const;
  // A pseudo-terminal, socket or pipe has no speed: there the speed code is
  // neither checked against the speed table nor applied, so no speed a board
  // writes can refuse the line. A real serial device takes only table codes.
  void ComOpen(int port, int speedCode, int parity, int stopBits, int dataBits, int16_t& result);
  void ComClose(int port, int16_t& result);
  inline void ComSend(int port, std::string_view text, int16_t& result);
  std::string ComRead(int port, int maximum, int16_t& result);
  void ComWaiting(int port, int& count, int16_t& result);
  void ComTxStatus(int port, int& sent, int& queued, int16_t& result);
  void ComModemStatus(int port, ModemStatus& status, int16_t& result);
  // The carrier detect line of ComModemStatus alone (its changes taken as
  // there); false also for a port that is not open.
  bool ComCarrierDetect(int port);
  void ComSuspend(int port, int16_t& result);
  void ComResume(int port, int16_t& result);
  // Puts every device back as it was found and frees both channels. Runs on
  // every way the program ends.
  void ShutdownAll();

  // The door's side of a wait of its own thread (the kit's waiting room is
  // the one place that waits): BeginDoorWait says what the wait is for and
  // gives the descriptors to watch, EndDoorWait takes in what they showed.
  // Before a wait that is not for room, what is queued goes out at once
  // rather than after the moment the service thread gathers bytes for.
  // A wait for a key reads the line on the door's thread: from then on the
  // thread leaves the line's input to the door's waits (still noticing a
  // hang-up), so that a key wakes one thread, not two, until
  // EndDoorReads gives it back.
  LineWatch BeginDoorWait(int port, const LineWaitFor& wait);
  void EndDoorWait(int port, const LineWatch& watch, const LineReady& ready);
  void EndDoorReads(int port);

 private:
  // ComSend of what its inline part leaves: a port not known to be open, a
  // hung-up line, a thread about to sleep, a full ring.
  int16_t SendSlowly(int port, std::string_view text);
  // ComCarrierDetect of a port not known to be open or with modem changes
  // to take.
  bool CarrierDetectLookingUp(int port);
  // The door queued bytes into an empty ring.
  void NewOutput(PortState& state);

  struct Impl;
  // Made before impl_, which updates it as it opens and closes the ports.
  OpenPorts openPorts_;
  std::unique_ptr<Impl> impl_;
};

// While the service thread is not asleep (it sends, gathers or is in a
// pass) the line is not idle: a text the ring has room for is one copy
// into it. That usual case, on a port known to be open, is taken here;
// every other case by SendSlowly.
inline void SerialDriver::ComSend(int port, std::string_view text, int16_t& result) {
  PortState* state = openPorts_.Find(port);
  size_t previousCount = 0;
  result = 0;
  if (state == nullptr || text.empty() || state->hungUp || state->waitsForDoor ||
      !state->tx.PushAll(text, previousCount)) [[unlikely]] {
    result = SendSlowly(port, text);
    return;
  }
  if (previousCount == 0) NewOutput(*state);
}

}  // namespace harrow
