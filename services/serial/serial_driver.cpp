#include "services/serial/serial_driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/serial/line_codec.h"
#include "services/serial/line_descriptors.h"
#include "services/serial/line_rescue.h"
#include "services/serial/linux_termios.h"
#include "services/serial/port_table.h"
#include "services/serial/ring_queue.h"
#include "services/signals.h"
#include "support/unique_fd.h"

namespace harrow {

namespace {

constexpr int kMaxParity = 4;
constexpr int kMinDataBits = 5;
constexpr int kMaxDataBits = 8;
// How often the modem lines of a real serial device are looked at: about
// two timer ticks of the PC, the longest the door went without a service pass.
constexpr int kModemPollMilliseconds = 100;
// How long closing the port lets bytes already queued reach the caller.
constexpr int kCloseFlushMilliseconds = 1000;
// A line that takes nothing for this long at close has a caller who stopped
// reading: the rest of the flush would only keep the board from its drop
// file and its node.
constexpr int kCloseStallMilliseconds = 250;
// Received bytes taken in one pass before the transmit side gets its turn.
constexpr size_t kReceivePassLimit = 2 * kQueueSize;
// While output streams (the last write was less than the window ago), the
// bytes gather in the ring until it is full, when the door's thread writes
// the whole ring itself, or until the window has passed without a write,
// when the service thread writes them: a long list goes out in writes of
// the whole queue, with no thread woken for them. Output after a quiet
// spell, and whatever is queued when the door is about to wait, goes out at
// once.
constexpr size_t kGatherBytes = kQueueSize;
constexpr auto kGatherWindow = std::chrono::microseconds(150);
constexpr int64_t kGatherWindowNanoseconds =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kGatherWindow).count();
// While the door's thread writes the full rings itself, the service thread
// looks this seldom whether the stream has stopped, instead of at the end of
// every window: each look is a wake-up, and the door's own writes need none.
// Bytes a stream leaves in the ring when the door then works on without
// printing or waiting go out this late at most; new output after a pause
// wakes the thread at once.
constexpr auto kDoorStreamLook = std::chrono::milliseconds(1);
constexpr size_t kDiscardBufferSize = 4096;
// The longest write to the line. While the line takes every write whole,
// a full ring joins the bytes staged before it instead of being written on
// its own, for a write at most one ring longer than twice the longest the
// line took whole since it last fell behind: the writes grow as far as the
// line's own buffer proves to take them, and a long list reaches a socket
// in a few large writes. They grow up to what the kernel holds for the
// line (a socket's send buffer, a pipe's size), at least kMinWriteLimit
// (a TCP socket's buffer grows with use from a small start) and at most
// kMaxWriteLimit. The queue the door fills before it waits stays kQueueSize;
// a line that falls behind holds nothing back.
constexpr size_t kMinWriteLimit = 8 * kQueueSize;
constexpr size_t kMaxWriteLimit = 32 * kQueueSize;
static_assert(LineCodec::kEncodeChunk * kUtf8Growth * kTelnetEscapeGrowth <= kQueueSize);

// Modem status bits as the UART's modem status register holds them.
constexpr uint8_t kCarrierDetect = 0x80;
constexpr uint8_t kRingIndicator = 0x40;
constexpr uint8_t kDataSetReady = 0x20;
constexpr uint8_t kClearToSend = 0x10;
constexpr uint8_t kCarrierChanged = 0x08;
constexpr uint8_t kRingEnded = 0x04;
constexpr uint8_t kDataSetReadyChanged = 0x02;
constexpr uint8_t kClearToSendChanged = 0x01;
constexpr uint8_t kModemLines = kCarrierDetect | kRingIndicator | kDataSetReady | kClearToSend;
constexpr uint8_t kModemChanges =
    kCarrierChanged | kRingEnded | kDataSetReadyChanged | kClearToSendChanged;
// A line without modem lines (pseudo-terminal, socket, pipe) behaves like a
// null-modem cable: everything present until the other side hangs up.
constexpr uint8_t kVirtualLinePresent = kCarrierDetect | kDataSetReady | kClearToSend;

class EventDescriptor {
 public:
  EventDescriptor() : descriptor_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  int Get() const { return descriptor_.Get(); }
  void Signal() const {
    const uint64_t one = 1;
    // Only fails when the counter is saturated, which still wakes the reader.
    [[maybe_unused]] ssize_t written = write(descriptor_.Get(), &one, sizeof one);
  }
  void Drain() const {
    uint64_t value;
    [[maybe_unused]] ssize_t got = read(descriptor_.Get(), &value, sizeof value);
  }

 private:
  UniqueFd descriptor_;
};

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int RemainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// The value, leaving 0 behind. The door asks at every text it sends, and
// the value is 0 nearly always: then a plain read does, which costs far less
// than the locked exchange. What the thread adds after the read is reported
// by the next call, as if this one had come a moment earlier.
template <typename T>
T TakeAll(std::atomic<T>& value) {
  if (value.load() == 0) return 0;
  return value.exchange(0);
}

// What the door's thread does when the service thread is in a pass as the
// door is about to write what is queued.
enum class PassUnderWay { kLeaveIt, kWaitForIt };
// Whether the door's thread, writing out a full ring, may hold its bytes
// back for a larger write instead.
enum class Holding { kWriteNow, kMayHold };

// poll() with a time-out finer than a millisecond; max() waits without one.
int WaitForEvents(pollfd* watched, int count, std::chrono::nanoseconds timeout) {
  if (timeout == std::chrono::nanoseconds::max())
    return ppoll(watched, static_cast<nfds_t>(count), nullptr, nullptr);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec limit{static_cast<time_t>(seconds.count()),
                       static_cast<long>((timeout - seconds).count())};
  return ppoll(watched, static_cast<nfds_t>(count), &limit, nullptr);
}

}  // namespace

// One wait of a channel's service thread: the poll set, where the line's
// input sits in it (-1: not watched) and the time-out.
struct ServiceWait {
  std::array<pollfd, 3> watched{};
  int count = 0;
  int readIndex = -1;
  bool watchingHangUp = false;  // suspended: only a hang-up is looked for
  std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max();
};

// One channel: the line it drives, its settings, its two rings and the
// service thread that plays the interrupt routine and the timer tick. What
// the door touches at every print is in PortState.
struct Channel : PortState {
  LineDescriptors line;
  LineKind kind = LineKind::Stream;
  bool hasModemLines = false;

  int irq = 0;
  uint16_t base = 0;
  int speedCode = 0;
  int parity = 0;
  int stopBits = 0;
  int dataBits = 0;
  SavedLine found;
  bool foundSaved = false;
  int emergencySlot = -1;
  bool open = false;

  RingQueue rx{kQueueSize};
  // The codec, the staging buffer and unsent are used under passMutex
  // alone: by the service thread, or by the door writing to an idle line
  // itself. The staging buffer holds the line bytes of what was last taken
  // from tx: taking them before the write frees the ring for the door while
  // the write runs, as a UART's FIFO does. unsent is the part of them not
  // yet written, and unsentBytes its size, which the thread looks at between
  // passes and the door waits for at close.
  LineCodec codec;
  // The staging buffer is as long as the longest write the line is given,
  // from its kernel buffer at open, and filled once then, so that no write
  // of a list waits for the system to hand its pages over.
  std::vector<uint8_t> staging;
  std::span<const uint8_t> unsent;
  std::atomic<size_t> unsentBytes{0};
  // The staged bytes have not been offered to the line yet: they wait for
  // more to join them, not for the line.
  std::atomic<bool> held{false};
  // The longest write the line took whole since it last took part of one
  // or nothing (0 then).
  size_t takenWhole = 0;
  std::atomic<uint16_t> bytesSent{0};
  // The modem lines and what changed since the door last asked, in one
  // register as the UART keeps them: the door reads a change together with
  // the lines it led to, never the new lines before their change.
  std::atomic<uint8_t> modemStatus{0};
  std::atomic<bool> suspended{false};
  std::atomic<bool> stopping{false};
  std::atomic<bool> roomWanted{false};
  std::atomic<bool> sendNow{false};  // the door asked for what is queued to go out
  // The door waits for a key and reads the line itself: the thread leaves
  // the line's input alone (still noticing a hang-up), so that a key wakes
  // one thread, not two racing for it.
  std::atomic<bool> doorReads{false};
  // When the line was last written to, or bytes were last held for a larger
  // write, in steady-clock nanoseconds.
  std::atomic<int64_t> lastWrite{0};
  // The door's thread wrote or held a full ring itself since the stream
  // began: the service thread gathers with kDoorStreamLook, not the window.
  std::atomic<bool> doorWrites{false};

  // Held by the service thread for the whole of each pass, so that once
  // ComSuspend has taken it no pass can still be moving bytes.
  std::mutex passMutex;
  EventDescriptor doorEvent;  // the door queued bytes or changed a flag
  EventDescriptor roomEvent;  // the thread made room in the transmit ring
  std::thread service;
};

namespace {

// Wakes a service thread that sleeps until the door signals; nothing when it
// is in a pass, gathering (it looks again by itself) or signalled already.
// True when it was woken.
bool WakeServiceThread(Channel& channel) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!channel.waitsForDoor.load() || !channel.waitsForDoor.exchange(false)) return false;
  channel.doorEvent.Signal();
  return true;
}

// The door queued bytes into an empty ring. A thread that gathers while the
// door writes a stream itself looks again only after kDoorStreamLook: when
// the stream has paused for the window, it is woken as a sleeping thread is.
void WakeForNewOutput(Channel& channel) {
  if (WakeServiceThread(channel) || !channel.doorWrites.load()) return;
  if (SteadyNanoseconds() - channel.lastWrite.load() >= kGatherWindowNanoseconds)
    channel.doorEvent.Signal();
}

// The modem register, its changes taken: nearly always nothing has changed,
// and then a plain read gives the lines; only a register holding changes is
// taken with the locked operation.
uint8_t TakeModemStatus(Channel& channel) {
  const uint8_t modem = channel.modemStatus.load();
  return (modem & kModemChanges) ? channel.modemStatus.fetch_and(kModemLines) : modem;
}

}  // namespace

struct SerialDriver::Impl {
  explicit Impl(OpenPorts& openPorts);
  ~Impl();

  void EnsureInitialised();
  int16_t LookUp(int port, Channel*& channel);
  bool AttachLine(int port, Channel& channel);
  int16_t OpenChannel(Channel& channel, int speedCode, int parity, int stopBits, int dataBits);
  void CloseChannel(Channel& channel);
  void ReleaseChannel(Channel& channel);
  int16_t LookUpOpen(int port, Channel*& channel);
  Channel* LookUpClosed(int port, int16_t& result);
  Channel* OpenChannelOf(int port) const;
  bool WantRoom(Channel& channel, size_t bytes, bool drained);
  void WaitRoom(Channel& channel, size_t bytes, bool drained, int timeoutMilliseconds);
  void SendQueuedNow(Channel& channel);
  void ReceiveNow(Channel& channel);
  void FlushForClose(Channel& channel);
  void ShutdownAll();

  void Service(Channel& channel);
  ServiceWait BuildServiceWait(Channel& channel);
  bool RunServicePass(Channel& channel, const ServiceWait& wait);
  bool ReceiveAvailable(Channel& channel, short events);
  void TransmitQueued(Channel& channel);
  bool SendDirect(Channel& channel, std::string_view text);
  int16_t Send(int port, std::string_view text);
  int16_t SendOrQueue(Channel& channel, std::string_view text);
  bool WriteFromDoor(Channel& channel, PassUnderWay passUnderWay, Holding holding);
  bool HoldQueued(Channel& channel);
  size_t StageQueued(Channel& channel, size_t maximum);
  bool BackedUp(const Channel& channel) const;
  bool LineIdle(const Channel& channel) const;
  bool WriteStaged(Channel& channel);
  void Sent(Channel& channel, size_t bytes);
  void NotifyRoom(Channel& channel);
  bool HasOutput(const Channel& channel) const;
  std::optional<std::chrono::nanoseconds> GatheringLeft(Channel& channel);
  bool RefreshModemLines(Channel& channel);
  bool NoticeHangUp(Channel& channel, short events);
  void HangUp(Channel& channel);
  bool SetModemStatus(Channel& channel, uint8_t status);

  PortTable table;
  bool initialised = false;
  std::array<std::string, kPortCount + 1> devicePaths;
  std::array<std::optional<std::pair<int, int>>, kPortCount + 1> handedDescriptors;
  std::array<LineTranslation, kPortCount + 1> translations;
  std::array<UniqueFd, kPortCount + 1> ownedLines;
  std::array<Channel, kChannelCount> channels;
  // The driver's openPorts_.
  OpenPorts& openPorts;
  EventDescriptor wake;
};

SerialDriver::Impl::Impl(OpenPorts& openPorts) : openPorts(openPorts) {}

SerialDriver::Impl::~Impl() { ShutdownAll(); }

// Linux has no BIOS data area to ask for port addresses or the machine model,
// so the table keeps its values; what remains is making sure every line is
// put back however the program ends.
void SerialDriver::Impl::EnsureInitialised() {
  if (initialised) return;
  InstallLineRescue();
  initialised = true;
}

int16_t SerialDriver::Impl::LookUp(int port, Channel*& channel) {
  if (!IsValidPort(port)) return kComBadPort;
  EnsureInitialised();
  if (table.PortChannel[port]) {
    channel = &channels[*table.PortChannel[port]];
    return 0;
  }
  const auto freeChannel = std::find(table.ChannelInUse.begin(), table.ChannelInUse.end(), false);
  if (freeChannel == table.ChannelInUse.end()) return kComNoChannel;
  const int number = static_cast<int>(freeChannel - table.ChannelInUse.begin());
  if (!AttachLine(port, channels[number])) return kComNoUart;
  table.ChannelInUse[number] = true;
  table.PortChannel[port] = number;
  channel = &channels[number];
  return 0;
}

bool SerialDriver::Impl::AttachLine(int port, Channel& channel) {
  if (handedDescriptors[port]) {
    const auto [readDescriptor, writeDescriptor] = *handedDescriptors[port];
    if (!channel.line.Adopt(readDescriptor, writeDescriptor)) return false;
  } else {
    const std::string path =
        devicePaths[port].empty() ? DefaultDevicePath(table, port) : devicePaths[port];
    if (!channel.line.OpenPath(path)) return false;
  }
  channel.kind = KindOfLine(channel.line.ReadDescriptor());
  return true;
}

int16_t SerialDriver::Impl::LookUpOpen(int port, Channel*& channel) {
  channel = OpenChannelOf(port);
  int16_t result = 0;
  if (channel == nullptr) channel = LookUpClosed(port, result);
  return result;
}

// LookUpOpen of a port not known to be open: the full look-up, which may
// attach the port's line; nullptr with the result when it is not open.
Channel* SerialDriver::Impl::LookUpClosed(int port, int16_t& result) {
  Channel* channel = nullptr;
  result = LookUp(port, channel);
  if (result == 0 && !channel->open) result = kComNotOpen;
  if (result != 0) return nullptr;
  openPorts.Remember(port, *channel);
  return channel;
}

// The port's channel when a look-up found it open and it has not been
// closed since; nullptr means the full look-up is to answer.
Channel* SerialDriver::Impl::OpenChannelOf(int port) const {
  return static_cast<Channel*>(openPorts.Find(port));
}

// A pseudo-terminal, socket or pipe has no speed, so no speed code can refuse
// it: boards write speeds the table does not know (57600, 28800, 0) for such
// lines. On a real serial device the code must come from the table.
int16_t SerialDriver::Impl::OpenChannel(Channel& channel, int speedCode, int parity, int stopBits,
                                        int dataBits) {
  const bool speedApplies = channel.kind == LineKind::SerialDevice;
  if (speedApplies && !IsSpeedCode(speedCode)) return kComBadSpeed;
  channel.speedCode = speedCode;
  if (static_cast<unsigned>(parity) > kMaxParity) return kComBadParity;
  channel.parity = parity;
  if (stopBits != 1 && stopBits != 2) return kComBadStopBits;
  channel.stopBits = stopBits;
  if (dataBits < kMinDataBits || dataBits > kMaxDataBits) return kComBadDataBits;
  channel.dataBits = dataBits;

  channel.hasModemLines = false;
  if (channel.kind != LineKind::Stream) {
    SavedLine found;
    if (!SaveLine(channel.line.ReadDescriptor(), found)) return kComNoUart;
    const LineFormat format{dataBits, parity, stopBits, speedApplies,
                            speedApplies ? BitsPerSecond(speedCode) : 0};
    if (!ApplyRawLine(channel.line.ReadDescriptor(), found, format)) {
      RestoreLine(channel.line.ReadDescriptor(), found);
      return kComNoUart;
    }
    channel.found = found;
    channel.foundSaved = true;
    ReleaseEmergencySlot(channel.emergencySlot);
    channel.emergencySlot = ClaimEmergencySlot(channel.line.ReadDescriptor(), found);
    channel.hasModemLines = found.hasModemLines;
    if (channel.hasModemLines) RaiseDtrAndRts(channel.line.ReadDescriptor());
  }

  channel.rx.Clear();
  channel.tx.Clear();
  channel.unsent = {};
  channel.unsentBytes = 0;
  channel.held = false;
  channel.takenWhole = 0;
  channel.staging.assign(std::clamp(channel.line.WriteBufferSize(), kMinWriteLimit, kMaxWriteLimit),
                         0);
  channel.bytesSent = 0;
  channel.modemStatus = kVirtualLinePresent;
  channel.suspended = false;
  channel.stopping = false;
  channel.hungUp = false;
  channel.roomWanted = false;
  channel.sendNow = false;
  channel.doorReads = false;
  channel.lastWrite = 0;
  channel.doorWrites = false;
  channel.doorEvent.Drain();
  channel.roomEvent.Drain();
  if (channel.hasModemLines) RefreshModemLines(channel);
  channel.modemStatus.fetch_and(kModemLines);
  channel.open = true;
  channel.service = std::thread(&Impl::Service, this, std::ref(channel));
  return 0;
}

// Asks the thread to signal roomEvent once the transmit ring has room for
// bytes and, when drained, everything taken from it has been written too;
// true when that holds already (or the line has hung up).
bool SerialDriver::Impl::WantRoom(Channel& channel, size_t bytes, bool drained) {
  bytes = std::min(bytes, channel.tx.Capacity());
  const auto done = [&] {
    return channel.hungUp ||
           (channel.tx.Free() >= bytes && (!drained || channel.unsentBytes.load() == 0));
  };
  if (done()) return true;
  channel.roomWanted = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return done();
}

// Waits as WantRoom asks, for up to timeoutMilliseconds.
void SerialDriver::Impl::WaitRoom(Channel& channel, size_t bytes, bool drained,
                                  int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(0, timeoutMilliseconds));
  while (!WantRoom(channel, bytes, drained)) {
    const int wait = RemainingMilliseconds(deadline);
    if (wait == 0) break;
    pollfd room{channel.roomEvent.Get(), POLLIN, 0};
    poll(&room, 1, wait);
    channel.roomEvent.Drain();
  }
  channel.roomWanted = false;
}

// The door is about to wait: what is queued goes out without gathering,
// written by the door's thread where it can.
void SerialDriver::Impl::SendQueuedNow(Channel& channel) {
  if (!HasOutput(channel) || WriteFromDoor(channel, PassUnderWay::kLeaveIt, Holding::kWriteNow))
    return;
  channel.sendNow = true;
  channel.doorEvent.Signal();
}

// A read by the door's thread of a line its wait found readable: what the
// line holds moves into the receive ring as the service thread would move
// it, unless the thread is in a pass (a hang-up it is noticing, say).
void SerialDriver::Impl::ReceiveNow(Channel& channel) {
  std::unique_lock<std::mutex> pass(channel.passMutex, std::try_to_lock);
  if (!pass.owns_lock() || channel.suspended || channel.hungUp) return;
  ReceiveAvailable(channel, 0);
}

// Lets what is queued reach the caller for up to kCloseFlushMilliseconds,
// as long as the line keeps taking bytes.
void SerialDriver::Impl::FlushForClose(Channel& channel) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseFlushMilliseconds);
  const auto pending = [&] { return channel.tx.Count() + channel.unsentBytes.load(); };
  SendQueuedNow(channel);
  size_t before = pending();
  while (before > 0 && !channel.hungUp) {
    const int remaining = RemainingMilliseconds(deadline);
    if (remaining == 0) return;
    WaitRoom(channel, channel.tx.Capacity(), true, std::min(remaining, kCloseStallMilliseconds));
    const size_t after = pending();
    if (after == before) return;
    before = after;
  }
}

// Lets what is queued reach the caller, stops the service thread and puts
// the line back exactly as it was found: the caller is never hung up.
void SerialDriver::Impl::CloseChannel(Channel& channel) {
  openPorts.Forget(channel);
  if (!channel.suspended) FlushForClose(channel);
  channel.stopping = true;
  channel.doorEvent.Signal();
  if (channel.service.joinable()) channel.service.join();
  if (channel.foundSaved) RestoreLine(channel.line.ReadDescriptor(), channel.found);
  ReleaseEmergencySlot(channel.emergencySlot);
  channel.open = false;
}

void SerialDriver::Impl::ReleaseChannel(Channel& channel) {
  if (channel.open) CloseChannel(channel);
  if (channel.foundSaved) RestoreLine(channel.line.ReadDescriptor(), channel.found);
  channel.foundSaved = false;
  channel.line.Release();
}

void SerialDriver::Impl::ShutdownAll() {
  for (int number = kChannelCount - 1; number >= 0; --number) {
    if (table.ChannelInUse[number]) ReleaseChannel(channels[number]);
    table.ChannelInUse[number] = false;
  }
  for (auto& assigned : table.PortChannel) assigned.reset();
  for (UniqueFd& owned : ownedLines) owned.Close();
}

// The new lines and their changes go into the register in one step, kept
// beside the changes the door has not yet taken.
bool SerialDriver::Impl::SetModemStatus(Channel& channel, uint8_t status) {
  uint8_t before = channel.modemStatus.load();
  uint8_t changed = 0;
  uint8_t after = 0;
  do {
    const uint8_t previous = before & kModemLines;
    changed = previous ^ status;
    uint8_t changes = before & kModemChanges;
    if (changed & kCarrierDetect) changes |= kCarrierChanged;
    if ((previous & kRingIndicator) && !(status & kRingIndicator)) changes |= kRingEnded;
    if (changed & kDataSetReady) changes |= kDataSetReadyChanged;
    if (changed & kClearToSend) changes |= kClearToSendChanged;
    after = static_cast<uint8_t>(status | changes);
  } while (!channel.modemStatus.compare_exchange_weak(before, after));
  return changed != 0;
}

bool SerialDriver::Impl::RefreshModemLines(Channel& channel) {
  ModemLines lines;
  if (!ReadModemLines(channel.line.ReadDescriptor(), lines)) {
    HangUp(channel);
    return true;
  }
  uint8_t status = 0;
  if (lines.carrierDetect) status |= kCarrierDetect;
  if (lines.ringIndicator) status |= kRingIndicator;
  if (lines.dataSetReady) status |= kDataSetReady;
  if (lines.clearToSend) status |= kClearToSend;
  return SetModemStatus(channel, status);
}

// While suspended: the modem lines, and the line's end when the other side
// has closed it. True when the door should look.
bool SerialDriver::Impl::NoticeHangUp(Channel& channel, short events) {
  if (channel.hasModemLines && RefreshModemLines(channel)) return true;
  if ((events & (POLLHUP | POLLRDHUP | POLLERR)) == 0) return false;
  HangUp(channel);
  return true;
}

// The other side is gone: no carrier, and whatever is still queued for the
// caller has nowhere to go.
void SerialDriver::Impl::HangUp(Channel& channel) {
  if (channel.hungUp.exchange(true)) return;
  SetModemStatus(channel, 0);
  channel.unsent = {};
  channel.unsentBytes = 0;
  channel.held = false;
  channel.tx.DiscardAll();
  channel.roomEvent.Signal();
}

// Takes everything the line holds in blocks as large as the ring's free
// space, translated in place (a translated byte is never longer than what it
// came from); with the ring full, further bytes are read and dropped so the
// line never stalls, still through the codec so that a sequence cut there
// is not mistaken for data later. Reports whether anything arrived or the
// line hung up (an end that follows bytes in one read is found by the next
// look, which the line's readiness brings on at once).
bool SerialDriver::Impl::ReceiveAvailable(Channel& channel, short events) {
  bool changed = false;
  size_t taken = 0;
  while (taken < kReceivePassLimit) {
    std::span<uint8_t> space = channel.rx.WritableSpan();
    uint8_t discard[kDiscardBufferSize];
    const bool dropping = space.empty();
    const std::span<uint8_t> target = dropping ? std::span<uint8_t>(discard) : space;
    const ssize_t got = channel.line.Read(target);
    if (got > 0) {
      const size_t kept = channel.codec.Decode(target.first(static_cast<size_t>(got)));
      if (!dropping && kept > 0) {
        channel.rx.Produced(kept);
        changed = true;
      }
      taken += static_cast<size_t>(got);
      // A read that left room took all the line held: asking again would
      // only answer that nothing is there.
      if (static_cast<size_t>(got) < target.size()) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    const bool nothingMore = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // End of stream, EIO from a terminal whose other side closed, or a
    // hang-up reported by poll with no data left: the carrier is gone.
    if (!nothingMore || (events & (POLLHUP | POLLERR))) {
      HangUp(channel);
      changed = true;
    }
    break;
  }
  return changed;
}

// Queued bytes taken for the line leave the ring. They are counted as sent
// first, so a door that sees the queue empty finds all of them in the count.
void SerialDriver::Impl::Sent(Channel& channel, size_t bytes) {
  channel.bytesSent.fetch_add(static_cast<uint16_t>(bytes));
  channel.tx.Consumed(bytes);
  NotifyRoom(channel);
}

void SerialDriver::Impl::NotifyRoom(Channel& channel) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (channel.roomWanted.exchange(false)) channel.roomEvent.Signal();
}

// Writes the staged bytes until they are all out or the line takes no more;
// false when the line has failed, which is a hang-up.
bool SerialDriver::Impl::WriteStaged(Channel& channel) {
  channel.held = false;
  while (!channel.unsent.empty()) {
    const size_t offered = channel.unsent.size();
    const ssize_t written = channel.line.Write(channel.unsent);
    if (written > 0) {
      channel.takenWhole =
          static_cast<size_t>(written) == offered ? std::max(channel.takenWhole, offered) : 0;
      channel.lastWrite = SteadyNanoseconds();
      channel.unsent = channel.unsent.subspan(static_cast<size_t>(written));
      channel.unsentBytes = channel.unsent.size();
      if (channel.unsent.empty()) NotifyRoom(channel);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      channel.takenWhole = 0;
      return true;
    }
    HangUp(channel);
    wake.Signal();
    return false;
  }
  return true;
}

// Writes what was queued when it began (both parts when the ring wraps);
// bytes the door adds meanwhile wait for the next pass, which may gather
// more of them first.
void SerialDriver::Impl::TransmitQueued(Channel& channel) {
  size_t left = channel.tx.Count();
  while (true) {
    if (channel.unsent.empty() || channel.held) left -= StageQueued(channel, left);
    if (channel.unsent.empty() || !WriteStaged(channel) || !channel.unsent.empty()) break;
  }
}

// Moves up to maximum queued bytes, translated, into the staging buffer
// behind those staged already, as far as they fit; returns how many queued
// bytes were taken. The staged size is set before the bytes leave the ring,
// so a look at the ring and then at the staged size never misses them.
size_t SerialDriver::Impl::StageQueued(Channel& channel, size_t maximum) {
  const size_t begin = channel.unsent.empty()
                           ? 0
                           : static_cast<size_t>(channel.unsent.data() - channel.staging.data());
  size_t end = begin + channel.unsent.size();
  size_t taken = 0;
  const size_t size = channel.staging.size();
  while (taken < maximum && end < size) {
    const std::span<const uint8_t> queued = channel.tx.ReadableSpan();
    if (queued.empty()) break;
    const size_t offered = std::min({queued.size(), maximum - taken, size - end});
    const EncodedBytes encoded = channel.codec.Encode(queued.first(offered));
    if (encoded.line.size() > size - end) break;
    std::memcpy(channel.staging.data() + end, encoded.line.data(), encoded.line.size());
    end += encoded.line.size();
    channel.unsent = std::span(channel.staging.data() + begin, end - begin);
    channel.unsentBytes = end - begin;
    taken += encoded.taken;
    Sent(channel, encoded.taken);
  }
  return taken;
}

// With the ring full and the line taking every write whole, the ring's
// bytes join those staged without a write, as long as another ring's worth
// still fits in the next write; true when they were held.
bool SerialDriver::Impl::HoldQueued(Channel& channel) {
  if (channel.takenWhole == 0 || BackedUp(channel)) return false;
  channel.held = true;
  StageQueued(channel, channel.tx.Count());
  channel.lastWrite = SteadyNanoseconds();
  const size_t end =
      static_cast<size_t>(channel.unsent.data() - channel.staging.data()) + channel.unsent.size();
  return channel.tx.Count() == 0 &&
         end + kQueueSize <= std::min(channel.staging.size(), 2 * channel.takenWhole + kQueueSize);
}

// Staged bytes wait for the line to take them, not for more to join them.
bool SerialDriver::Impl::BackedUp(const Channel& channel) const {
  return channel.unsentBytes > 0 && !channel.held;
}

// Nothing waits to go out, the thread sleeps until the door signals and the
// last write is longer ago than the gathering window: the thread would write
// new bytes at once.
bool SerialDriver::Impl::LineIdle(const Channel& channel) const {
  return channel.waitsForDoor && !channel.suspended && !channel.hungUp && channel.tx.Count() == 0 &&
         channel.unsentBytes == 0 &&
         SteadyNanoseconds() - channel.lastWrite >=
             std::chrono::duration_cast<std::chrono::nanoseconds>(kGatherWindow).count();
}

// A short text for an idle line is written by the door itself under the
// pass lock, instead of waking the thread to write it: a key's echo reaches
// the caller one thread switch sooner. The bytes pass through the codec and
// the counts as if the thread had taken them from the ring; what the line
// does not take at once stays staged for the thread. False when the text is
// to be queued instead.
bool SerialDriver::Impl::SendDirect(Channel& channel, std::string_view text) {
  if (text.size() > LineCodec::kEncodeChunk || !LineIdle(channel)) return false;
  std::unique_lock<std::mutex> pass(channel.passMutex, std::try_to_lock);
  if (!pass.owns_lock() || !LineIdle(channel)) return false;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const EncodedBytes encoded = channel.codec.Encode(bytes);
  std::memcpy(channel.staging.data(), encoded.line.data(), encoded.line.size());
  channel.unsent = std::span(channel.staging.data(), encoded.line.size());
  channel.unsentBytes = encoded.line.size();
  channel.bytesSent.fetch_add(static_cast<uint16_t>(encoded.taken));
  if (WriteStaged(channel) && !channel.unsent.empty()) WakeServiceThread(channel);
  return true;
}

// ComSend of any text to any port.
int16_t SerialDriver::Impl::Send(int port, std::string_view text) {
  Channel* channel = nullptr;
  const int16_t result = LookUpOpen(port, channel);
  // Bytes for a caller who has hung up have nowhere to go.
  if (result != 0 || text.empty() || channel->hungUp) return result;
  return SendOrQueue(*channel, text);
}

// ComSend of a text for a line that may be idle or a ring that may be full.
// A full ring is written out (or held for a larger write), by the door
// itself or by the pass under way, before the text is refused.
int16_t SerialDriver::Impl::SendOrQueue(Channel& channel, std::string_view text) {
  if (SendDirect(channel, text)) return 0;
  size_t previousCount = 0;
  if (!channel.tx.PushAll(text, previousCount)) {
    WriteFromDoor(channel, PassUnderWay::kWaitForIt, Holding::kMayHold);
    if (!channel.tx.PushAll(text, previousCount)) return kComQueueFull;
  }
  // A thread sending or gathering picks the new bytes up itself.
  if (previousCount == 0) WakeForNewOutput(channel);
  return 0;
}

// The door's thread writes what is queued itself, as the service thread
// would, when nothing staged waits for the line: the full ring goes out in
// one write with no thread switch, and what the line does not take at once
// is left staged for the thread. A pass under way is left to write, or
// waited for (a pass never blocks, and what it writes makes room). False
// when the thread is to write instead.
bool SerialDriver::Impl::WriteFromDoor(Channel& channel, PassUnderWay passUnderWay,
                                       Holding holding) {
  std::unique_lock<std::mutex> pass(channel.passMutex, std::defer_lock);
  if (passUnderWay == PassUnderWay::kWaitForIt) {
    pass.lock();
  } else if (BackedUp(channel) || !pass.try_lock()) {
    return false;
  }
  if (channel.suspended || channel.hungUp || BackedUp(channel)) return false;
  if (holding == Holding::kMayHold && HoldQueued(channel)) {
    channel.doorWrites = true;
    return true;
  }
  TransmitQueued(channel);
  // What the line refused waits for it to take more, and the thread is told
  // at once even while it gathers: on a pseudo-terminal, which refuses every
  // few kilobytes, waiting out the gathering window leaves the line idle.
  if (!channel.unsent.empty() && !channel.hungUp) {
    channel.waitsForDoor = false;
    channel.doorEvent.Signal();
  } else if (holding == Holding::kMayHold) {
    channel.doorWrites = true;
  }
  return true;
}

// Bytes wait to go out: staged and not yet written, or still in the ring.
bool SerialDriver::Impl::HasOutput(const Channel& channel) const {
  return channel.tx.Count() > 0 || channel.unsentBytes > 0;
}

// While output streams, how much longer the thread waits for more bytes to
// join those queued (none yet, perhaps) before it writes; nothing when they
// should go out now or the stream has paused.
std::optional<std::chrono::nanoseconds> SerialDriver::Impl::GatheringLeft(Channel& channel) {
  const size_t queued = channel.tx.Count();
  if (BackedUp(channel) || queued >= kGatherBytes || channel.sendNow) return std::nullopt;
  const auto left =
      std::chrono::nanoseconds(channel.lastWrite - SteadyNanoseconds()) + kGatherWindow;
  if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(left);
}

// What one wait of the service thread watches: the door's event always;
// while the port is serviced the line's input (left to the door while it
// reads the line itself) and, once bytes are due to go out, its output;
// while suspended only a hang-up. Said before the ring is looked at, so that
// bytes the door queues after the look always come with a signal.
ServiceWait SerialDriver::Impl::BuildServiceWait(Channel& channel) {
  channel.waitsForDoor = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  ServiceWait wait;
  const bool active = !channel.suspended && !channel.hungUp;
  wait.watchingHangUp = channel.suspended && !channel.hungUp;
  const std::optional<std::chrono::nanoseconds> gathering =
      active ? GatheringLeft(channel) : std::nullopt;
  if (gathering) channel.waitsForDoor = false;
  // The stream has stopped (or its bytes are to go now): the next one
  // gathers with the window again until the door writes a full ring itself.
  if (!gathering) channel.doorWrites = false;
  wait.watched[wait.count++] = {channel.doorEvent.Get(), POLLIN, 0};
  const int readDescriptor = channel.line.ReadDescriptor();
  const int writeDescriptor = channel.line.WriteDescriptor();
  if (active) {
    wait.readIndex = wait.count;
    wait.watched[wait.count++] = {readDescriptor,
                                  static_cast<short>(channel.doorReads ? 0 : POLLIN), 0};
    if (HasOutput(channel) && !gathering) {
      if (readDescriptor == writeDescriptor) {
        wait.watched[wait.readIndex].events |= POLLOUT;
      } else {
        wait.watched[wait.count++] = {writeDescriptor, POLLOUT, 0};
      }
    }
  } else if (wait.watchingHangUp) {
    wait.readIndex = wait.count;
    wait.watched[wait.count++] = {readDescriptor, POLLRDHUP, 0};
  }
  if ((active || wait.watchingHangUp) && channel.hasModemLines)
    wait.timeout = std::chrono::milliseconds(kModemPollMilliseconds);
  if (gathering)
    wait.timeout = std::min<std::chrono::nanoseconds>(
        wait.timeout, channel.doorWrites ? kDoorStreamLook : *gathering);
  return wait;
}

// One pass after a wait, under the pass lock: the modem lines, what the
// line brought and what is due to go out; false when the thread is to stop.
bool SerialDriver::Impl::RunServicePass(Channel& channel, const ServiceWait& wait) {
  if (wait.watched[0].revents & POLLIN) channel.doorEvent.Drain();
  std::lock_guard<std::mutex> pass(channel.passMutex);
  if (channel.stopping) return false;
  if (channel.hungUp) {
    channel.tx.DiscardAll();
    return true;
  }
  const short lineEvents = wait.readIndex >= 0 ? wait.watched[wait.readIndex].revents : 0;
  if (channel.suspended) {
    if (wait.watchingHangUp && NoticeHangUp(channel, lineEvents)) wake.Signal();
    return true;
  }
  bool wakeDoor = false;
  if (channel.hasModemLines) wakeDoor |= RefreshModemLines(channel);
  if ((lineEvents & (POLLIN | POLLHUP | POLLERR)) && !channel.hungUp)
    wakeDoor |= ReceiveAvailable(channel, lineEvents);
  // Writing without waiting for POLLOUT first sends freshly queued bytes
  // at once; a full line just answers EAGAIN.
  if (!channel.hungUp && HasOutput(channel) && !GatheringLeft(channel)) {
    channel.sendNow = false;
    TransmitQueued(channel);
  }
  if (wakeDoor) wake.Signal();
  return true;
}

// The service thread: blocks in poll() on what BuildServiceWait says, so it
// uses no processor time while nothing happens, then runs one pass.
void SerialDriver::Impl::Service(Channel& channel) {
  BlockSignalsButFaults();
  for (;;) {
    ServiceWait wait = BuildServiceWait(channel);
    const bool failed =
        WaitForEvents(wait.watched.data(), wait.count, wait.timeout) < 0 && errno != EINTR;
    channel.waitsForDoor = false;
    if (failed || !RunServicePass(channel, wait)) return;
  }
}

SerialDriver::SerialDriver() : impl_(std::make_unique<Impl>(openPorts_)) {
  AddLiveLineOwner({this, [](void* driver) { static_cast<SerialDriver*>(driver)->ShutdownAll(); }});
}

SerialDriver::~SerialDriver() { RemoveLiveLineOwner(this); }

void SerialDriver::ComUsePs2Table() { impl_->table.UsePs2Table(); }

void SerialDriver::ComSetAddress(int port, int address, int irq, int16_t& result) {
  if (!IsValidPort(port)) {
    result = kComBadPort;
    return;
  }
  if (static_cast<unsigned>(irq) > kMaxIrq) {
    result = kComBadIrq;
    return;
  }
  impl_->table.Address[port] = static_cast<uint16_t>(address);
  impl_->table.Irq[port] = static_cast<uint16_t>(irq);
  impl_->table.AddressGiven[port] = true;
  result = 0;
}

LineSetting LineSetting::Device(std::string path) {
  LineSetting setting;
  setting.devicePath = std::move(path);
  return setting;
}

LineSetting LineSetting::Descriptors(int readDescriptor, int writeDescriptor) {
  LineSetting setting;
  setting.readDescriptor = readDescriptor;
  setting.writeDescriptor = writeDescriptor;
  return setting;
}

void SerialDriver::SetLine(int port, LineSetting setting) {
  if (!IsValidPort(port)) return;
  impl_->devicePaths[port] = std::move(setting.devicePath);
  if (setting.readDescriptor >= 0)
    impl_->handedDescriptors[port] =
        std::make_pair(setting.readDescriptor, setting.writeDescriptor);
  else
    impl_->handedDescriptors[port].reset();
  impl_->translations[port] = LineTranslation{setting.telnet, setting.utf8};
  impl_->ownedLines[port] = std::move(setting.owned);
}

std::string SerialDriver::LineName(int port) const {
  if (!IsValidPort(port)) return "no port " + std::to_string(port);
  if (const auto& handed = impl_->handedDescriptors[port]) {
    const auto [readDescriptor, writeDescriptor] = *handed;
    if (readDescriptor == writeDescriptor) return "descriptor " + std::to_string(readDescriptor);
    return "descriptors " + std::to_string(readDescriptor) + " and " +
           std::to_string(writeDescriptor);
  }
  const std::string& path = impl_->devicePaths[port];
  return path.empty() ? DefaultDevicePath(impl_->table, port) : path;
}

void SerialDriver::ComOpen(int port, int speedCode, int parity, int stopBits, int dataBits,
                           int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUp(port, channel);
  if (result != 0) return;
  // Opening an open port starts again from the line as it was found.
  if (channel->open) impl_->CloseChannel(*channel);
  channel->irq = impl_->table.Irq[port];
  channel->codec.Configure(impl_->translations[port]);
  channel->base = impl_->table.Address[port];
  result = impl_->OpenChannel(*channel, speedCode, parity, stopBits, dataBits);
}

void SerialDriver::ComClose(int port, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result == 0) impl_->CloseChannel(*channel);
}

int16_t SerialDriver::SendSlowly(int port, std::string_view text) {
  return impl_->Send(port, text);
}

void SerialDriver::NewOutput(PortState& state) { WakeForNewOutput(static_cast<Channel&>(state)); }

std::string SerialDriver::ComRead(int port, int maximum, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result != 0) return {};
  return channel->rx.Take(static_cast<size_t>(std::clamp(maximum, 0, kMaxReadCount)));
}

void SerialDriver::ComWaiting(int port, int& count, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result == 0) count = static_cast<int>(channel->rx.Count());
}

void SerialDriver::ComTxStatus(int port, int& sent, int& queued, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result != 0) return;
  sent = TakeAll(channel->bytesSent);
  queued = static_cast<int>(channel->tx.Count());
}

void SerialDriver::ComModemStatus(int port, ModemStatus& status, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result != 0) return;
  const uint8_t modem = TakeModemStatus(*channel);
  const uint8_t lines = modem & kModemLines;
  const uint8_t changes = modem & kModemChanges;
  status.carrierDetect = (lines & kCarrierDetect) ? 1 : 0;
  status.ringIndicator = (lines & kRingIndicator) ? 1 : 0;
  status.dataSetReady = (lines & kDataSetReady) ? 1 : 0;
  status.clearToSend = (lines & kClearToSend) ? 1 : 0;
  status.carrierChanged = (changes & kCarrierChanged) ? 1 : 0;
  status.ringEnded = (changes & kRingEnded) ? 1 : 0;
  status.dataSetReadyChanged = (changes & kDataSetReadyChanged) ? 1 : 0;
  status.clearToSendChanged = (changes & kClearToSendChanged) ? 1 : 0;
}

// Asked at every print: an open port whose register holds no changes is
// answered with one load and no stack frame; the rest (changes to take, a
// port not known to be open) go the full way, kept out of line for that.
bool SerialDriver::ComCarrierDetect(int port) {
  const auto* channel = static_cast<const Channel*>(openPorts_.Find(port));
  const uint8_t modem = channel != nullptr ? channel->modemStatus.load() : kModemChanges;
  if (modem & kModemChanges) [[unlikely]]
    return CarrierDetectLookingUp(port);
  return (modem & kCarrierDetect) != 0;
}

[[gnu::noinline]] bool SerialDriver::CarrierDetectLookingUp(int port) {
  Channel* channel = nullptr;
  if (impl_->LookUpOpen(port, channel) != 0) return false;
  return (TakeModemStatus(*channel) & kCarrierDetect) != 0;
}

void SerialDriver::ComSuspend(int port, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result != 0) return;
  channel->suspended = true;
  channel->doorEvent.Signal();
  // Waits for a pass under way, so nothing moves once this returns.
  std::lock_guard<std::mutex> pass(channel->passMutex);
}

void SerialDriver::ComResume(int port, int16_t& result) {
  Channel* channel = nullptr;
  result = impl_->LookUpOpen(port, channel);
  if (result != 0) return;
  channel->suspended = false;
  channel->doorEvent.Signal();
}

void SerialDriver::ShutdownAll() { impl_->ShutdownAll(); }

LineWatch SerialDriver::BeginDoorWait(int port, const LineWaitFor& wait) {
  LineWatch watch;
  watch.wake = impl_->wake.Get();
  Channel* channel = nullptr;
  if (impl_->LookUpOpen(port, channel) != 0) return watch;
  if (wait.room > 0) {
    watch.room = channel->roomEvent.Get();
    watch.roomNow = impl_->WantRoom(*channel, static_cast<size_t>(wait.room), false);
  } else {
    impl_->SendQueuedNow(*channel);
  }
  if (wait.key && !channel->doorReads) {
    channel->doorReads = true;
    // The thread looks again at once and leaves the input to the door.
    channel->doorEvent.Signal();
  }
  if (channel->doorReads && !channel->suspended && !channel->hungUp)
    watch.line = channel->line.ReadDescriptor();
  return watch;
}

// The wake-up is emptied before the door looks at the counts, so bytes
// arriving after the look leave it set for the next wait.
void SerialDriver::EndDoorWait(int port, const LineWatch& watch, const LineReady& ready) {
  if (ready.wake) impl_->wake.Drain();
  Channel* channel = nullptr;
  if (impl_->LookUpOpen(port, channel) != 0) return;
  if (watch.room >= 0) {
    channel->roomWanted = false;
    if (ready.room) channel->roomEvent.Drain();
  }
  if (ready.line) impl_->ReceiveNow(*channel);
}

void SerialDriver::EndDoorReads(int port) {
  Channel* channel = nullptr;
  if (impl_->LookUpOpen(port, channel) != 0 || !channel->doorReads) return;
  channel->doorReads = false;
  // The thread looks again at once and takes the input back.
  channel->doorEvent.Signal();
}

}  // namespace harrow
