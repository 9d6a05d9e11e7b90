// The serial driver: a port table of COM1 to COM16, two channels, and per
// channel an 8192-byte receive ring and transmit ring that a background
// service thread moves between the rings and the caller's descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

class SerialDriver {
 public:
  SerialDriver();
  ~SerialDriver();  // ShutdownAll
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  void ComUsePs2Table();
  void ComSetAddress(int port, int address, int irq, int16_t& result);
  // The port's line, as it is to be at the next ComOpen.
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
  void ComSend(int port, std::string_view text, int16_t& result);
  std::string ComRead(int port, int maximum, int16_t& result);
  void ComWaiting(int port, int& count, int16_t& result);
  void ComTxStatus(int port, int& sent, int& queued, int16_t& result);
  void ComModemStatus(int port, ModemStatus& status, int16_t& result);
  void ComSuspend(int port, int16_t& result);
  void ComResume(int port, int16_t& result);
  // Blocks until the transmit queue has room for bytes more, the line hangs
  // up, or timeoutMilliseconds pass (negative: no limit). A sender waits
  // here instead of polling ComTxStatus.
  void WaitForRoom(int port, int bytes, int timeoutMilliseconds, int16_t& result);
  // While output streams, the service thread gathers queued bytes for a
  // moment into larger writes; this sends what is queued at once, for a
  // door that is about to wait for something.
  void SendQueuedNow(int port);
  // Puts every device back as it was found and frees both channels. Runs on
  // every way the program ends.
  void ShutdownAll();

  // Becomes readable when bytes arrive or the line's state changes, so the
  // input wait can block in poll(); Drain before looking at the counts.
  int WakeDescriptor() const;
  void DrainWake();
  // The line's own descriptor, for a door waiting for a key to watch beside
  // WakeDescriptor (-1 while the port is closed, suspended or hung up), and
  // the read a door does itself once it is readable: it moves what arrived
  // into the receive ring as the service thread would, unless the thread is
  // at it already. A key then reaches the door without a thread switch.
  int ReceiveDescriptor(int port);
  void ReceiveNow(int port);
  // While on, the door reads the line itself (ReceiveNow whenever
  // ReceiveDescriptor is readable) and the service thread takes no input,
  // only noticing a hang-up; off, the thread reads the line again. For the
  // waits for a key, which end with it off.
  void SetDoorReads(int port, bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace harrow
