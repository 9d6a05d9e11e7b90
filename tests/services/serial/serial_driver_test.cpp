#include "services/serial/serial_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/serial/descriptor_kind.h"
#include "services/serial/pty_helpers.h"
#include "services/signals.h"

namespace harrow {
namespace {

using testing::NothingReadable;
using testing::PtyPair;
using testing::ReadBytes;
using testing::WaitUntil;
using testing::WriteBytes;

constexpr int kPort = 1;

// Waits as the door's waiting room does for news from the driver's lines
// until condition holds.
bool WaitForNews(SerialDriver& driver, const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = testing::kDeadline,
                 int recheckMilliseconds = -1) {
  const int wake = driver.BeginDoorWait(kPort, LineWaitFor{}).wake;
  return WaitUntil(
      condition, wake, [&] { driver.EndDoorWait(kPort, LineWatch{}, LineReady{true}); }, limit,
      recheckMilliseconds);
}

// Waits as the door's waiting room does until the transmit queue has room
// for bytes (or the line has hung up); false when the limit passed first.
bool WaitForRoom(SerialDriver& driver, int bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const LineWatch watch = driver.BeginDoorWait(kPort, LineWaitFor{false, bytes});
    const int left = testing::MillisecondsLeft(deadline);
    bool ready = false;
    if (!watch.roomNow && left > 0) {
      pollfd room{watch.room, POLLIN, 0};
      ready = poll(&room, 1, left) > 0;
    }
    driver.EndDoorWait(kPort, watch, LineReady{false, false, ready});
    if (watch.roomNow) return true;
    if (left == 0) return false;
  }
}

std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 26);
  return text;
}

std::string AllByteValues() {
  std::string text;
  for (int value = 0; value < 256; ++value) text.push_back(static_cast<char>(value));
  return text;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

termios SettingsOf(int descriptor) {
  termios settings{};
  tcgetattr(descriptor, &settings);
  return settings;
}

// A line as a board might leave it: cooked, echoing, translating, hanging up
// on close, 7 bits even at 2400 bps.
void GiveBoardSettings(int descriptor) {
  termios settings = SettingsOf(descriptor);
  settings.c_iflag |= ICRNL | IXON;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_lflag |= ICANON | ECHO | ISIG;
  settings.c_cflag = (settings.c_cflag & ~(CSIZE | CLOCAL)) | CS7 | PARENB | HUPCL | CREAD;
  cfsetispeed(&settings, B2400);
  cfsetospeed(&settings, B2400);
  tcsetattr(descriptor, TCSANOW, &settings);
}

class SerialDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    driver.SetLine(kPort, LineSetting::Device(pty.path));
  }

  int16_t Open(int speed = 19200, int parity = 0, int stopBits = 1, int dataBits = 8) {
    int16_t result = 99;
    driver.ComOpen(kPort, speed, parity, stopBits, dataBits, result);
    return result;
  }

  int Waiting() {
    int count = -1;
    int16_t result = 0;
    driver.ComWaiting(kPort, count, result);
    return count;
  }

  bool WaitForReceived(int count) {
    return WaitForNews(driver, [&] { return Waiting() >= count; });
  }

  ModemStatus Modem() {
    ModemStatus status;
    int16_t result = 0;
    driver.ComModemStatus(kPort, status, result);
    return status;
  }

  bool WaitForCarrierLoss(std::chrono::milliseconds limit) {
    return WaitForNews(
        driver, [&] { return Modem().carrierDetect == 0; }, limit);
  }

  std::pair<int, int> TxStatus() {
    int sent = -1, queued = -1;
    int16_t result = 0;
    driver.ComTxStatus(kPort, sent, queued, result);
    return {sent, queued};
  }

  int16_t Send(const std::string& text) {
    int16_t result = 99;
    driver.ComSend(kPort, text, result);
    return result;
  }

  std::string Read(int maximum) {
    int16_t result = 99;
    std::string text = driver.ComRead(kPort, maximum, result);
    EXPECT_EQ(result, 0);
    return text;
  }

  PtyPair pty;
  SerialDriver driver;
};

TEST_F(SerialDriverTest, TransmitQueueTakesWholeTextsOrNothing) {
  ASSERT_EQ(Open(), 0);
  int16_t result = 0;
  driver.ComSuspend(kPort, result);
  ASSERT_EQ(result, 0);

  EXPECT_EQ(Send(Pattern(kQueueSize + 1)), kComQueueFull);
  EXPECT_EQ(TxStatus().second, 0);
  EXPECT_EQ(Send(""), 0);
  EXPECT_EQ(Send(Pattern(kQueueSize)), 0);
  EXPECT_EQ(Send("x"), kComQueueFull);
  EXPECT_EQ(TxStatus(), std::make_pair(0, kQueueSize));

  driver.ComResume(kPort, result);
  EXPECT_EQ(ReadBytes(pty.master, kQueueSize), Pattern(kQueueSize));
}

TEST_F(SerialDriverTest, ReadsAtMost1024BytesOldestFirst) {
  ASSERT_EQ(Open(), 0);
  const std::string sent = Pattern(5000);
  ASSERT_TRUE(WriteBytes(pty.master, sent));
  ASSERT_TRUE(WaitForReceived(5000));

  EXPECT_EQ(Read(4000), sent.substr(0, kMaxReadCount));
  EXPECT_EQ(Waiting(), 3976);
  EXPECT_EQ(Read(1), sent.substr(kMaxReadCount, 1));
  EXPECT_EQ(Read(-3), "");
  EXPECT_EQ(Waiting(), 3975);
}

TEST_F(SerialDriverTest, AllByteValuesPassBothWaysUnchanged) {
  GiveBoardSettings(pty.slave);
  ASSERT_EQ(Open(), 0);
  const std::string values = AllByteValues();

  ASSERT_EQ(Send(values), 0);
  EXPECT_EQ(ReadBytes(pty.master, values.size()), values);

  ASSERT_TRUE(WriteBytes(pty.master, values));
  ASSERT_TRUE(WaitForReceived(256));
  EXPECT_EQ(Read(kMaxReadCount), values);
}

// Bytes queued while output streams are gathered for a moment into larger
// writes; none may be left behind, whether more follow, the ring fills, or
// the door asks for them to go.
TEST_F(SerialDriverTest, StreamedOutputIsGatheredButAlwaysArrives) {
  ASSERT_EQ(Open(), 0);
  std::string expected;
  const auto queue = [&](const std::string& text) {
    ASSERT_EQ(Send(text), 0);
    expected += text;
  };
  queue(Pattern(100));
  EXPECT_EQ(ReadBytes(pty.master, 100), Pattern(100));
  expected.clear();

  queue("a short tail right after a write");
  EXPECT_EQ(ReadBytes(pty.master, expected.size()), expected) << "sent once the moment has passed";
  expected.clear();

  // Lines that together fill more than half the ring but fit in it.
  for (int line = 0; line < 80; ++line) queue(Pattern(91));
  EXPECT_EQ(ReadBytes(pty.master, expected.size()), expected) << "more than half a ring, in order";
  expected.clear();

  queue("one more line");
  const LineWatch watch = driver.BeginDoorWait(kPort, LineWaitFor{});
  driver.EndDoorWait(kPort, watch, LineReady{});
  EXPECT_EQ(ReadBytes(pty.master, expected.size()), expected);
  driver.BeginDoorWait(kPort, LineWaitFor{});  // nothing queued: nothing happens
  EXPECT_TRUE(NothingReadable(pty.master));
}

// A text that finds the ring full is not refused: the door's thread writes
// the whole ring out itself (or lets a pass of the service thread under way
// finish writing it) and queues the text after it, what the line does not
// take yet staying staged; nothing is lost or reordered.
TEST_F(SerialDriverTest, AFullRingIsWrittenOutByTheDoorBeforeTheNextText) {
  ASSERT_EQ(Open(), 0);
  const std::string block = Pattern(kQueueSize);
  std::string expected;
  for (int text = 0; text < 3; ++text) {
    const std::string tail = "after block " + std::to_string(text) + "\r\n";
    ASSERT_EQ(Send(block), 0);
    ASSERT_EQ(Send(tail), 0) << "queued after the full ring went out";
    expected += block + tail;
    EXPECT_EQ(ReadBytes(pty.master, block.size() + tail.size()), block + tail);
  }
  ASSERT_TRUE(WaitForRoom(driver, kQueueSize, testing::kDeadline));
  EXPECT_EQ(TxStatus(), std::make_pair(static_cast<int>(expected.size() % 65536), 0));
}

// A short text for an idle line is written at once by the door's own
// thread, one that follows closely is queued for the service thread: mixed,
// they still arrive whole and in order, and each counts as sent once.
TEST_F(SerialDriverTest, TextsWrittenAtOnceAndQueuedKeepTheirOrderAndCount) {
  ASSERT_EQ(Open(), 0);
  std::string expected;
  size_t received = 0;
  for (int text = 0; text < 200; ++text) {
    const std::string line = std::to_string(text) + (text % 7 == 0 ? Pattern(300) : "\r\n");
    ASSERT_EQ(Send(line), 0);
    expected += line;
    // Now and then the caller reads all so far, so that the line falls idle.
    if (text % 5 == 0) {
      ASSERT_EQ(ReadBytes(pty.master, expected.size() - received), expected.substr(received));
      received = expected.size();
    }
  }
  ASSERT_EQ(ReadBytes(pty.master, expected.size() - received), expected.substr(received));
  ASSERT_TRUE(WaitForRoom(driver, kQueueSize, testing::kDeadline));
  EXPECT_EQ(TxStatus(), std::make_pair(static_cast<int>(expected.size() % 65536), 0));
}

// The door may read the line itself while it waits for a key: what it
// reads reaches the ring in order, beside what the thread reads, and the
// line is offered for watching only while bytes may move on it.
TEST_F(SerialDriverTest, TheDoorsOwnReadsFillTheRingInOrder) {
  const LineWaitFor key{true};
  const LineReady lineReady{false, true};
  EXPECT_EQ(driver.BeginDoorWait(kPort, key).line, -1) << "not open";
  ASSERT_EQ(Open(), 0);
  const LineWatch watch = driver.BeginDoorWait(kPort, key);
  EXPECT_GE(watch.line, 0);
  std::string typed;
  for (int text = 0; text < 50; ++text) {
    const std::string keys = std::to_string(text) + ",";
    ASSERT_TRUE(WriteBytes(pty.master, keys));
    typed += keys;
    driver.EndDoorWait(kPort, watch, lineReady);
  }
  ASSERT_TRUE(WaitUntil([&] { return Waiting() >= static_cast<int>(typed.size()); }, watch.line,
                        [&] { driver.EndDoorWait(kPort, watch, lineReady); }));
  EXPECT_EQ(Read(kMaxReadCount), typed);

  int16_t result = 0;
  driver.ComSuspend(kPort, result);
  EXPECT_EQ(driver.BeginDoorWait(kPort, key).line, -1) << "suspended";
  ASSERT_TRUE(WriteBytes(pty.master, "x"));
  driver.EndDoorWait(kPort, watch, lineReady);
  EXPECT_EQ(Waiting(), 0) << "nothing moves while suspended";
  driver.EndDoorReads(kPort);
  driver.ComResume(kPort, result);
  ASSERT_TRUE(WaitForReceived(1));
}

// While the door reads the line itself its own reads take every key, and a
// hang-up is still carrier lost; once its reads end, the thread reads by
// itself.
TEST_F(SerialDriverTest, WhileTheDoorReadsTheLineTheThreadLeavesTheInputToIt) {
  ASSERT_EQ(Open(), 0);
  const LineWatch watch = driver.BeginDoorWait(kPort, LineWaitFor{true});
  ASSERT_GE(watch.line, 0);
  ASSERT_TRUE(WriteBytes(pty.master, "abc"));
  ASSERT_TRUE(WaitUntil([&] { return Waiting() == 3; }, watch.line,
                        [&] {
                          driver.EndDoorWait(kPort, watch, LineReady{false, true});
                        }));
  EXPECT_EQ(Read(kMaxReadCount), "abc");

  driver.EndDoorReads(kPort);
  ASSERT_TRUE(WriteBytes(pty.master, "de"));
  ASSERT_TRUE(WaitForReceived(2)) << "the thread reads again";
  EXPECT_EQ(Read(kMaxReadCount), "de");

  driver.BeginDoorWait(kPort, LineWaitFor{true});
  pty.CloseMaster();
  EXPECT_TRUE(WaitForCarrierLoss(std::chrono::seconds(1)));
}

TEST_F(SerialDriverTest, TxStatusCountsBytesSentSinceTheLastCall) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send(Pattern(300)), 0);
  ASSERT_EQ(ReadBytes(pty.master, 300).size(), 300u);
  // The caller may read the bytes before the service thread has counted
  // them; an empty queue says it has.
  ASSERT_TRUE(WaitForRoom(driver, kQueueSize, testing::kDeadline));
  EXPECT_EQ(TxStatus(), std::make_pair(300, 0));
  EXPECT_EQ(TxStatus(), std::make_pair(0, 0));
}

TEST_F(SerialDriverTest, CloseAndShutdownPutTheLineBackExactly) {
  GiveBoardSettings(pty.slave);
  const termios found = SettingsOf(pty.slave);

  ASSERT_EQ(Open(-1152), 0);
  const termios opened = SettingsOf(pty.slave);
  EXPECT_EQ(opened.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(opened.c_oflag & OPOST, 0u);
  EXPECT_EQ(opened.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(opened.c_cflag & (CSIZE | PARENB | HUPCL | CLOCAL),
            static_cast<tcflag_t>(CS8 | CLOCAL));
  EXPECT_EQ(cfgetospeed(&opened), static_cast<speed_t>(B2400))
      << "a pseudo-terminal keeps its speed";

  ASSERT_EQ(Send("ab"), 0);
  EXPECT_EQ(ReadBytes(pty.master, 2), "ab");
  int16_t result = 99;
  driver.ComClose(kPort, result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));

  // The channel stays with the port: it is closed, not gone, and opens again.
  int count = 0;
  driver.ComWaiting(kPort, count, result);
  EXPECT_EQ(result, kComNotOpen);
  EXPECT_EQ(Send("x"), kComNotOpen);
  EXPECT_FALSE(driver.ComCarrierDetect(kPort));
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Send("cd"), 0);
  EXPECT_EQ(ReadBytes(pty.master, 2), "cd");
  ASSERT_EQ(Open(), 0) << "opening an open port starts again from the line as found";
  EXPECT_TRUE(driver.ComCarrierDetect(kPort));
  driver.ShutdownAll();
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));
  EXPECT_EQ(Send("x"), kComNotOpen);
  EXPECT_FALSE(driver.ComCarrierDetect(kPort));
}

TEST_F(SerialDriverTest, DriverEndRestoresAnOpenLine) {
  GiveBoardSettings(pty.slave);
  const termios found = SettingsOf(pty.slave);
  {
    SerialDriver scoped;
    scoped.SetLine(2, LineSetting::Device(pty.path));
    int16_t result = 99;
    scoped.ComOpen(2, 9600, 0, 1, 8, result);
    ASSERT_EQ(result, 0);
    EXPECT_FALSE(SameSettings(SettingsOf(pty.slave), found));
  }
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));
}

TEST_F(SerialDriverTest, NothingMovesWhileSuspended) {
  ASSERT_EQ(Open(), 0);
  int16_t result = 0;
  driver.ComSuspend(kPort, result);
  ASSERT_EQ(result, 0);

  ASSERT_TRUE(WriteBytes(pty.master, "abc"));
  ASSERT_EQ(Send("xyz"), 0);
  pollfd slaveReadable{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&slaveReadable, 1,
                 testing::MillisecondsLeft(std::chrono::steady_clock::now() + testing::kDeadline)),
            1);
  EXPECT_EQ(pty.PendingForSlave(), 3) << "the suspended port read the caller's bytes";
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(TxStatus(), std::make_pair(0, 3));
  EXPECT_TRUE(NothingReadable(pty.master));

  driver.ComResume(kPort, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(pty.master, 3), "xyz");
  ASSERT_TRUE(WaitForReceived(3));
  EXPECT_EQ(Read(10), "abc");
}

TEST_F(SerialDriverTest, HangUpIsCarrierLostWellUnderASecond) {
  ASSERT_EQ(Open(), 0);
  const ModemStatus before = Modem();
  EXPECT_EQ(before.carrierDetect, 1);
  EXPECT_EQ(before.dataSetReady, 1);
  EXPECT_EQ(before.clearToSend, 1);
  EXPECT_EQ(before.carrierChanged, 0);
  EXPECT_TRUE(driver.ComCarrierDetect(kPort));

  pty.CloseMaster();
  ASSERT_TRUE(WaitForCarrierLoss(std::chrono::milliseconds(500)));
  EXPECT_EQ(Modem().carrierChanged, 0) << "the change is reported once";
  EXPECT_FALSE(driver.ComCarrierDetect(kPort));

  // Output to a vanished caller is dropped instead of filling the queue.
  EXPECT_EQ(Send(Pattern(kQueueSize)), 0);
  EXPECT_TRUE(WaitForRoom(driver, kQueueSize, std::chrono::milliseconds(2000)));
  EXPECT_EQ(TxStatus().second, 0);
}

// The sysop may be out in a shell for a while; the board expects a hang-up
// to be acted on meanwhile.
TEST_F(SerialDriverTest, HangUpWhileSuspendedIsStillCarrierLost) {
  ASSERT_EQ(Open(), 0);
  int16_t result = 0;
  driver.ComSuspend(kPort, result);
  pty.CloseMaster();
  ASSERT_TRUE(WaitForCarrierLoss(std::chrono::milliseconds(500)));
}

TEST_F(SerialDriverTest, CarrierChangeIsReportedWithTheLoss) {
  ASSERT_EQ(Open(), 0);
  pty.CloseMaster();
  ModemStatus status;
  ASSERT_TRUE(WaitUntil(
      [&] {
        status = Modem();
        return status.carrierDetect == 0;
      },
      driver.BeginDoorWait(kPort, LineWaitFor{}).wake,
      [&] { driver.EndDoorWait(kPort, LineWatch{}, LineReady{true}); }));
  EXPECT_EQ(status.carrierChanged, 1);
  EXPECT_EQ(status.dataSetReadyChanged, 1);
}

struct OpenCase {
  int port, speed, parity, stopBits, dataBits;
  int16_t expected;
};

TEST_F(SerialDriverTest, OpenChecksInOrderAndLeavesTheLineUntouchedOnFailure) {
  GiveBoardSettings(pty.slave);
  const termios found = SettingsOf(pty.slave);
  const OpenCase cases[] = {
      {0, 19200, 0, 1, 8, kComBadPort},         {17, 19200, 0, 1, 8, kComBadPort},
      {kPort, 19200, 5, 1, 8, kComBadParity},   {kPort, 19200, -1, 1, 8, kComBadParity},
      {kPort, 19200, 5, 3, 9, kComBadParity},   {kPort, 19200, 0, 0, 8, kComBadStopBits},
      {kPort, 19200, 0, 3, 9, kComBadStopBits}, {kPort, 19200, 0, 1, 4, kComBadDataBits},
      {kPort, 19200, 0, 1, 9, kComBadDataBits},
  };
  for (const OpenCase& c : cases) {
    int16_t result = 99;
    driver.ComOpen(c.port, c.speed, c.parity, c.stopBits, c.dataBits, result);
    EXPECT_EQ(result, c.expected) << "port " << c.port << " parity " << c.parity << " stop "
                                  << c.stopBits << " data " << c.dataBits;
    EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));
  }
}

TEST_F(SerialDriverTest, PseudoTerminalTakesAnySpeedCode) {
  for (int speed : {28800, 0, -7936, 38400, -576}) {
    EXPECT_EQ(Open(speed), 0) << speed;
    int16_t result = 99;
    driver.ComClose(kPort, result);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(SerialDriverTest, EveryOperationOfANeverOpenedPortSaysNotOpen) {
  int count = 0, sent = 0, queued = 0;
  ModemStatus status;
  const std::vector<std::function<int16_t()>> operations = {
      [&] {
        int16_t r;
        driver.ComClose(kPort, r);
        return r;
      },
      [&] {
        int16_t r;
        driver.ComSend(kPort, "x", r);
        return r;
      },
      [&] {
        int16_t r;
        EXPECT_EQ(driver.ComRead(kPort, 5, r), "");
        return r;
      },
      [&] {
        int16_t r;
        driver.ComWaiting(kPort, count, r);
        return r;
      },
      [&] {
        int16_t r;
        driver.ComTxStatus(kPort, sent, queued, r);
        return r;
      },
      [&] {
        int16_t r;
        driver.ComModemStatus(kPort, status, r);
        return r;
      },
      [&] {
        int16_t r;
        driver.ComSuspend(kPort, r);
        return r;
      },
      [&] {
        int16_t r;
        driver.ComResume(kPort, r);
        return r;
      },
  };
  for (size_t i = 0; i < operations.size(); ++i)
    EXPECT_EQ(operations[i](), kComNotOpen) << "operation " << i;
  EXPECT_FALSE(driver.ComCarrierDetect(kPort));
}

TEST(SerialDriverLines, DeviceThatIsNotATerminalHasNoUartAndTakesNoChannel) {
  SerialDriver driver;
  driver.SetLine(1, LineSetting::Device("/nonexistent/caller-line"));
  driver.SetLine(2, LineSetting::Device("/dev/null"));
  PtyPair first, second, third;
  driver.SetLine(3, LineSetting::Device(first.path));
  driver.SetLine(4, LineSetting::Device(second.path));
  driver.SetLine(5, LineSetting::Device(third.path));

  int16_t result = 99;
  driver.ComOpen(1, 19200, 0, 1, 8, result);
  EXPECT_EQ(result, kComNoUart);
  driver.ComOpen(2, 19200, 0, 1, 8, result);
  EXPECT_EQ(result, kComNoUart);
  driver.ComOpen(3, 19200, 0, 1, 8, result);
  EXPECT_EQ(result, 0);
  driver.ComOpen(4, 19200, 0, 1, 8, result);
  EXPECT_EQ(result, 0);
  driver.ComOpen(5, 19200, 0, 1, 8, result);
  EXPECT_EQ(result, kComNoChannel);
}

TEST(SerialDriverLines, ComSetAddressChecksPortThenInterruptLine) {
  struct Case {
    int port, address, irq;
    int16_t expected;
  };
  const Case cases[] = {
      {17, 0x2E8, 16, kComBadPort}, {0, 0x2E8, 5, kComBadPort}, {2, 0x2E8, 16, kComBadIrq},
      {2, 0x2E8, -1, kComBadIrq},   {2, 0x2E8, 5, 0},           {16, 0xFFFF, 15, 0},
  };
  SerialDriver driver;
  for (const Case& c : cases) {
    int16_t result = 99;
    driver.ComSetAddress(c.port, c.address, c.irq, result);
    EXPECT_EQ(result, c.expected) << c.port << " " << c.irq;
  }
}

// A driver whose port 1 is a line handed over as descriptors or named as a
// device path, with waits on the driver's wake descriptor.
class HandedLine {
 public:
  int16_t Open() {
    int16_t result = 99;
    driver.ComOpen(kPort, 57600, 0, 1, 8, result);
    return result;
  }
  int16_t Send(const std::string& text) {
    int16_t result = 99;
    driver.ComSend(kPort, text, result);
    return result;
  }
  // Send, and once more after waiting as the door does when the queue was
  // full; kComQueueFull when no room came before the deadline.
  int16_t SendWhenRoom(const std::string& text) {
    const int16_t result = Send(text);
    if (result != kComQueueFull) return result;
    if (!WaitForRoom(driver, static_cast<int>(text.size()), testing::kDeadline))
      return kComQueueFull;
    return Send(text);
  }
  int Waiting() {
    int count = 0;
    int16_t result = 0;
    driver.ComWaiting(kPort, count, result);
    return count;
  }
  bool WaitFor(const std::function<bool()>& condition, int recheckMilliseconds = -1) {
    return WaitForNews(driver, condition, testing::kDeadline, recheckMilliseconds);
  }
  // Waits until exactly count bytes wait and takes them all.
  std::string Received(size_t count) {
    EXPECT_TRUE(WaitFor([&] { return Waiting() >= static_cast<int>(count); }));
    std::string text;
    int16_t result = 0;
    while (Waiting() > 0) text += driver.ComRead(kPort, kMaxReadCount, result);
    return text;
  }
  ModemStatus Modem() {
    ModemStatus status;
    int16_t result = 0;
    driver.ComModemStatus(kPort, status, result);
    return status;
  }
  bool WaitForCarrierLoss() {
    return WaitFor([&] { return Modem().carrierDetect == 0; });
  }
  int Sent() {
    int sent = 0, queued = 0;
    int16_t result = 0;
    driver.ComTxStatus(kPort, sent, queued, result);
    return sent;
  }

  SerialDriver driver;
};

bool IsBlocking(int descriptor) { return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) == 0; }

struct SocketPair {
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
  ~SocketPair() {
    for (int end : ends)
      if (end >= 0) close(end);
  }
  int door() const { return ends[0]; }
  int caller() const { return ends[1]; }
  void CloseCaller() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

struct PipePair {
  PipePair() {
    if (pipe(toDoor) == 0 && pipe(fromDoor) == 0)
      fcntl(fromDoor[0], F_SETFL, fcntl(fromDoor[0], F_GETFL) | O_NONBLOCK);
  }
  ~PipePair() {
    for (int end : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
      if (end >= 0) close(end);
  }
  void CloseCallerOutput() {
    close(toDoor[1]);
    toDoor[1] = -1;
  }
  int toDoor[2] = {-1, -1};
  int fromDoor[2] = {-1, -1};
};

// Both ends of a TCP connection on the loopback, as a telnet caller's.
struct TcpConnection {
  TcpConnection() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      caller = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        door = accept(listener, nullptr, nullptr);
        fcntl(caller, F_SETFL, O_NONBLOCK);
      }
    }
    close(listener);
  }
  ~TcpConnection() {
    close(door);
    close(caller);
  }
  int NoDelay() const {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
  }
  int door = -1;
  int caller = -1;
};

// A socket or a pipe pair stands where a device stands, with the same rings.
TEST(SerialDriverLines, SocketLineWithTheSameRingsAndHangUp) {
  SocketPair socket;
  fcntl(socket.caller(), F_SETFL, O_NONBLOCK);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(socket.door(), socket.door()));
  ASSERT_EQ(line.Open(), 0);
  EXPECT_TRUE(IsBlocking(socket.door())) << "the board's socket keeps its flags";

  ASSERT_EQ(line.Send(AllByteValues()), 0);
  EXPECT_EQ(ReadBytes(socket.caller(), 256), AllByteValues());

  // Fill the receive ring and go past it: the excess is dropped, not queued.
  const std::string sent = Pattern(kQueueSize + 100);
  ASSERT_TRUE(WriteBytes(socket.caller(), sent));
  auto allTaken = [&] {
    int unread = 0;
    ioctl(socket.door(), FIONREAD, &unread);
    return line.Waiting() == kQueueSize && unread == 0;
  };
  // Dropping wakes nobody, so the socket is looked at again every few ms.
  ASSERT_TRUE(line.WaitFor(allTaken, 5));
  EXPECT_EQ(line.Received(kQueueSize), sent.substr(0, kQueueSize));
  ASSERT_TRUE(WriteBytes(socket.caller(), "Z"));
  EXPECT_EQ(line.Received(1), "Z");

  socket.CloseCaller();
  EXPECT_TRUE(line.WaitForCarrierLoss());
  line.driver.ShutdownAll();
  EXPECT_EQ(DescribeDescriptor(socket.door()), DescriptorKind::Socket) << "never closed";
}

TEST(SerialDriverLines, PipePairLineLosesCarrierWhenTheWriterCloses) {
  PipePair pipes;
  const int foundFlags = fcntl(pipes.toDoor[0], F_GETFL);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(pipes.toDoor[0], pipes.fromDoor[1]));
  ASSERT_EQ(line.Open(), 0);
  ASSERT_EQ(line.Send("hello"), 0);
  EXPECT_EQ(ReadBytes(pipes.fromDoor[0], 5), "hello");
  ASSERT_TRUE(WriteBytes(pipes.toDoor[1], "typed"));
  EXPECT_EQ(line.Received(5), "typed");
  EXPECT_TRUE(IsBlocking(pipes.toDoor[0]) && IsBlocking(pipes.fromDoor[1]))
      << "the door works on descriptions of its own";

  pipes.CloseCallerOutput();
  EXPECT_TRUE(line.WaitForCarrierLoss());
  line.driver.ShutdownAll();
  EXPECT_EQ(fcntl(pipes.toDoor[0], F_GETFL), foundFlags);
}

// A write the line refuses (the caller stopped reading for good) is a
// hang-up, and kills nothing.
TEST(SerialDriverLines, FailedWriteIsCarrierLost) {
  SocketPair socket;
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(socket.door(), socket.door()));
  ASSERT_EQ(line.Open(), 0);
  ASSERT_EQ(shutdown(socket.caller(), SHUT_RD), 0);
  ASSERT_EQ(line.Send("into the void"), 0);
  EXPECT_TRUE(line.WaitForCarrierLoss());
}

// A terminal handed over as standard input and output is put in raw mode
// and back exactly, as a device path is.
TEST(SerialDriverLines, HandedTerminalIsRawAndPutBack) {
  PtyPair pty;
  GiveBoardSettings(pty.slave);
  const termios found = SettingsOf(pty.slave);
  const int foundFlags = fcntl(pty.slave, F_GETFL);
  const int output = dup(pty.slave);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(pty.slave, output));
  ASSERT_EQ(line.Open(), 0);
  EXPECT_EQ(SettingsOf(pty.slave).c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), foundFlags);

  ASSERT_EQ(line.Send(AllByteValues()), 0);
  EXPECT_EQ(ReadBytes(pty.master, 256), AllByteValues());
  ASSERT_TRUE(WriteBytes(pty.master, "\r\x03\x1A"));
  EXPECT_EQ(line.Received(3), "\r\x03\x1A");

  int16_t result = 99;
  line.driver.ComClose(kPort, result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));
  ASSERT_EQ(line.Open(), 0);
  // A hung-up terminal has no settings left to put back.
  pty.CloseMaster();
  EXPECT_TRUE(line.WaitForCarrierLoss());
  close(output);
}

// A device path that leads to a socket or a pipe of the door's own is taken
// as such a line, with no terminal settings.
TEST(SerialDriverLines, DevicePathToASocketOrPipe) {
  SocketPair socket;
  HandedLine onSocket;
  onSocket.driver.SetLine(kPort,
                          LineSetting::Device("/proc/self/fd/" + std::to_string(socket.door())));
  ASSERT_EQ(onSocket.Open(), 0);
  ASSERT_EQ(onSocket.Send("over a socket"), 0);
  EXPECT_EQ(ReadBytes(socket.caller(), 13), "over a socket");
  ASSERT_TRUE(WriteBytes(socket.caller(), "back"));
  EXPECT_EQ(onSocket.Received(4), "back");
  onSocket.driver.ShutdownAll();
  EXPECT_EQ(DescribeDescriptor(socket.door()), DescriptorKind::Socket);

  PipePair pipes;
  HandedLine onPipe;
  onPipe.driver.SetLine(kPort, LineSetting::Device("/dev/fd/" + std::to_string(pipes.toDoor[0])));
  ASSERT_EQ(onPipe.Open(), 0);
  ASSERT_TRUE(WriteBytes(pipes.toDoor[1], "piped"));
  EXPECT_EQ(onPipe.Received(5), "piped");
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// What the driver opens or duplicates for a line it closes when the line
// ends, whichever way the line came; what the board handed over stays open.
TEST(SerialDriverLines, DescriptorsOpenedForALineCloseWithIt) {
  SocketPair socket;
  PipePair pipes;
  PtyPair pty;
  struct Case {
    const char* name;
    std::function<void(SerialDriver&)> attach;
  };
  const std::vector<Case> cases = {
      {"handed socket",
       [&](SerialDriver& driver) {
         driver.SetLine(kPort, LineSetting::Descriptors(socket.door(), socket.door()));
       }},
      {"handed pipes",
       [&](SerialDriver& driver) {
         driver.SetLine(kPort, LineSetting::Descriptors(pipes.toDoor[0], pipes.fromDoor[1]));
       }},
      {"socket by path",
       [&](SerialDriver& driver) {
         driver.SetLine(kPort,
                        LineSetting::Device("/proc/self/fd/" + std::to_string(socket.door())));
       }},
      {"pipe by path",
       [&](SerialDriver& driver) {
         driver.SetLine(kPort, LineSetting::Device("/dev/fd/" + std::to_string(pipes.toDoor[0])));
       }},
      {"terminal by path",
       [&](SerialDriver& driver) { driver.SetLine(kPort, LineSetting::Device(pty.path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandedLine line;
    c.attach(line.driver);
    const int before = OpenDescriptorCount();
    ASSERT_EQ(line.Open(), 0);
    line.driver.ShutdownAll();
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  EXPECT_EQ(DescribeDescriptor(socket.door()), DescriptorKind::Socket);
  EXPECT_EQ(DescribeDescriptor(pipes.toDoor[0]), DescriptorKind::Pipe);
  EXPECT_EQ(DescribeDescriptor(pipes.fromDoor[1]), DescriptorKind::Pipe);
}

// The door's small writes leave at once instead of waiting for the
// acknowledgement of the last (which holds a streaming list back and delays
// echoes), and the board finds its own setting again.
TEST(SerialDriverLines, TcpCallerWithoutDelayWhileTheDoorRuns) {
  TcpConnection tcp;
  ASSERT_GE(tcp.door, 0);
  ASSERT_EQ(tcp.NoDelay(), 0);
  HandedLine line;
  LineSetting setting = LineSetting::Descriptors(tcp.door, tcp.door);
  setting.telnet = true;
  line.driver.SetLine(kPort, std::move(setting));
  ASSERT_EQ(line.Open(), 0);
  EXPECT_NE(tcp.NoDelay(), 0);
  ASSERT_EQ(line.Send("menu\xFF"), 0);
  EXPECT_EQ(ReadBytes(tcp.caller, 6), "menu\xFF\xFF");
  ASSERT_TRUE(WriteBytes(tcp.caller, "S\r\n"));
  EXPECT_EQ(line.Received(2), "S\r");
  line.driver.ShutdownAll();
  EXPECT_EQ(tcp.NoDelay(), 0);
}

// A caller whose connection is reset (the client killed, a router gone)
// leaves with a read error instead of an end of stream.
TEST(SerialDriverLines, ResetConnectionIsCarrierLost) {
  TcpConnection tcp;
  ASSERT_GE(tcp.door, 0);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(tcp.door, tcp.door));
  ASSERT_EQ(line.Open(), 0);
  const linger reset{1, 0};
  ASSERT_EQ(setsockopt(tcp.caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  close(tcp.caller);
  tcp.caller = -1;
  EXPECT_TRUE(line.WaitForCarrierLoss());
}

// Port 1 as a telnet socket whose caller's end does not block.
int16_t OpenTelnetSocket(SocketPair& socket, HandedLine& line) {
  fcntl(socket.caller(), F_SETFL, O_NONBLOCK);
  LineSetting setting = LineSetting::Descriptors(socket.door(), socket.door());
  setting.telnet = true;
  line.driver.SetLine(kPort, std::move(setting));
  return line.Open();
}

TEST(SerialDriverLines, TelnetSocketEscapesAndFiltersTheProtocol) {
  SocketPair socket;
  HandedLine line;
  ASSERT_EQ(OpenTelnetSocket(socket, line), 0);

  const std::string signOff = "\xFF\xFF\xFF bye \xFF\r\n";
  ASSERT_EQ(line.Send(signOff), 0);
  EXPECT_EQ(ReadBytes(socket.caller(), 16), "\xFF\xFF\xFF\xFF\xFF\xFF bye \xFF\xFF\r\n");
  int sent = 0;
  ASSERT_TRUE(line.WaitFor(
      [&] {
        sent += line.Sent();
        return sent >= static_cast<int>(signOff.size());
      },
      5));
  EXPECT_EQ(sent, static_cast<int>(signOff.size())) << "the count is of the door's bytes";

  // Negotiation cut between two reads, an escaped 255 and CR LF.
  ASSERT_TRUE(WriteBytes(socket.caller(), "A\xFF\xFB"));
  ASSERT_TRUE(line.WaitFor(
      [&] {
        int unread = 0;
        ioctl(socket.door(), FIONREAD, &unread);
        return unread == 0;
      },
      5));
  ASSERT_TRUE(WriteBytes(socket.caller(),
                         "\x1F"
                         "B\xFF\xFF\r\n\xFF\xFA\x18xterm\xFF\xF0"
                         "C"));
  EXPECT_EQ(line.Received(5), "AB\xFF\rC");
  EXPECT_TRUE(NothingReadable(socket.caller())) << "the door answers no negotiation";

  // Closing the door leaves the connection to the board.
  line.driver.ShutdownAll();
  ASSERT_TRUE(WriteBytes(socket.door(), "board"));
  EXPECT_EQ(ReadBytes(socket.caller(), 5), "board");
}

TEST(SerialDriverLines, Utf8LineCarriesPcCharacters) {
  PipePair pipes;
  HandedLine line;
  LineSetting setting = LineSetting::Descriptors(pipes.toDoor[0], pipes.fromDoor[1]);
  setting.utf8 = true;
  line.driver.SetLine(kPort, std::move(setting));
  ASSERT_EQ(line.Open(), 0);

  ASSERT_EQ(line.Send("\xC4\xC4 caf\x82\xFF\r\n"), 0);
  const std::string utf8 = "\u2500\u2500 caf\u00E9\u00A0\r\n";
  EXPECT_EQ(ReadBytes(pipes.fromDoor[0], utf8.size()), utf8);

  // A character cut between writes, one the PC set lacks, and plain keys.
  ASSERT_TRUE(WriteBytes(pipes.toDoor[1], "x\xC3"));
  ASSERT_TRUE(line.WaitFor(
      [&] {
        int unread = 0;
        ioctl(pipes.toDoor[0], FIONREAD, &unread);
        return unread == 0;
      },
      5));
  ASSERT_TRUE(WriteBytes(pipes.toDoor[1], "\xA9\u20AC\u2588y\r"));
  EXPECT_EQ(line.Received(5), "x\x82\xDBy\r");
}

// Closing the port lets what is queued reach the caller first, also where
// the line is slow to take it and the bytes grow on the way out.
TEST(SerialDriverLines, QueuedBytesGoOutBeforeThePortCloses) {
  constexpr int kSmallPipe = 4096;
  PipePair pipes;
  ASSERT_GE(fcntl(pipes.fromDoor[1], F_SETPIPE_SZ, kSmallPipe), kSmallPipe);
  HandedLine line;
  LineSetting setting = LineSetting::Descriptors(pipes.toDoor[0], pipes.fromDoor[1]);
  setting.telnet = true;
  line.driver.SetLine(kPort, std::move(setting));
  ASSERT_EQ(line.Open(), 0);
  const std::string queued(kQueueSize, '\xFF');
  ASSERT_EQ(line.Send(queued), 0);

  std::string arrived;
  std::thread caller([&] { arrived = ReadBytes(pipes.fromDoor[0], 2 * queued.size()); });
  int16_t result = 99;
  line.driver.ComClose(kPort, result);
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(arrived.size(), 2 * queued.size());
  EXPECT_EQ(arrived, std::string(2 * queued.size(), '\xFF'));
}

// A long stream to a caller who keeps reading goes out in writes larger
// than the queue: it still arrives whole and in order, its 255s doubled
// where the rings' bytes were joined, with every text taken or waited for
// as the kit does.
TEST(SerialDriverLines, LongStreamToATelnetSocketArrivesWholeAndInOrder) {
  SocketPair socket;
  HandedLine line;
  ASSERT_EQ(OpenTelnetSocket(socket, line), 0);

  std::string expected;
  std::vector<std::string> texts;
  for (int text = 0; text < 3000; ++text) {
    const std::string body = std::to_string(text) + Pattern(static_cast<size_t>(text % 250)) +
                             (text % 9 == 0 ? "\xFF" : "") + "\r\n";
    texts.push_back(body);
    for (const char byte : body)
      expected += byte == '\xFF' ? std::string(2, byte) : std::string(1, byte);
  }
  std::string arrived;
  std::thread caller([&] { arrived = ReadBytes(socket.caller(), expected.size()); });
  for (const std::string& text : texts) ASSERT_EQ(line.SendWhenRoom(text), 0);
  ASSERT_TRUE(WaitForNews(line.driver, [] { return true; }));
  caller.join();
  EXPECT_EQ(arrived.size(), expected.size());
  EXPECT_EQ(arrived, expected);
}

// A stream the door's thread writes out itself (the full rings it writes or
// holds for larger writes) needs no door's wait to end it: when the door
// works on without printing or waiting, the service thread writes what is
// left, and output after a pause follows without one either.
TEST(SerialDriverLines, AStreamTheDoorWritesItselfArrivesWithoutAWait) {
  SocketPair socket;
  HandedLine line;
  fcntl(socket.caller(), F_SETFL, O_NONBLOCK);  // reads that give up at their deadline
  line.driver.SetLine(kPort, LineSetting::Descriptors(socket.door(), socket.door()));
  ASSERT_EQ(line.Open(), 0);
  std::vector<std::string> texts;
  std::string expected;
  for (int text = 0; text < 4000; ++text) {
    texts.push_back(std::to_string(text) + Pattern(60) + "\r\n");
    expected += texts.back();
  }
  std::string arrived;
  std::thread caller([&] { arrived = ReadBytes(socket.caller(), expected.size()); });
  for (const std::string& text : texts) ASSERT_EQ(line.SendWhenRoom(text), 0);
  caller.join();
  EXPECT_EQ(arrived.size(), expected.size());
  EXPECT_EQ(arrived, expected);

  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string afterPause = "after a pause\r\n";
  ASSERT_EQ(line.Send(afterPause), 0);
  ASSERT_EQ(line.Send(afterPause), 0);
  EXPECT_EQ(ReadBytes(socket.caller(), 2 * afterPause.size()), afterPause + afterPause);
}

// A caller who reads slowly, through socket buffers made small, makes the
// line refuse the door's writes again and again. The door sends in bursts
// with pauses between them, so that each burst finds the service thread
// asleep with nothing to write, as after a door's wait: whatever the door
// queued still goes out as the caller reads on, whole and in order, and
// every wait for room ends.
TEST(SerialDriverLines, BurstsToACallerWhoFallsBehindArriveWholeAndInOrder) {
  constexpr int kSmallBuffer = 4096;
  constexpr size_t kSlowRead = 1024;
  constexpr int kBursts = 10;
  constexpr int kTextsPerBurst = 500;
  SocketPair socket;
  setsockopt(socket.door(), SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof kSmallBuffer);
  setsockopt(socket.caller(), SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof kSmallBuffer);
  fcntl(socket.caller(), F_SETFL, O_NONBLOCK);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(socket.door(), socket.door()));
  ASSERT_EQ(line.Open(), 0);

  std::string expected;
  std::vector<std::string> texts;
  for (int text = 0; text < kBursts * kTextsPerBurst; ++text) {
    texts.push_back(std::to_string(text) + Pattern(static_cast<size_t>(text % 120)) + "\r\n");
    expected += texts.back();
  }
  std::string arrived;
  std::thread caller([&] {
    while (arrived.size() < expected.size()) {
      const std::string part =
          ReadBytes(socket.caller(), std::min(kSlowRead, expected.size() - arrived.size()));
      if (part.empty()) return;
      arrived += part;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int refused = 0;
  bool allTaken = true;
  for (size_t text = 0; text < texts.size() && allTaken; ++text) {
    if (text % kTextsPerBurst == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int16_t result = line.Send(texts[text]);
    if (result == kComQueueFull) {
      ++refused;
      const int size = static_cast<int>(texts[text].size());
      if (WaitForRoom(line.driver, size, testing::kDeadline)) result = line.Send(texts[text]);
    }
    allTaken = result == 0;
  }
  caller.join();
  ASSERT_TRUE(allTaken) << "a wait for room never ended, or the queue refused a text after it";
  EXPECT_GE(refused, kBursts) << "the caller fell behind in every burst";
  EXPECT_EQ(arrived.size(), expected.size());
  EXPECT_EQ(arrived, expected);
}

// A line that stops taking bytes holds nothing back for larger writes: the
// door can queue little more than the queue and what the line itself took
// or proved to take, before it is told the queue is full.
TEST(SerialDriverLines, StalledLineTakesLittleMoreThanTheQueue) {
  constexpr int kSmallPipe = 4096;
  PipePair pipes;
  ASSERT_GE(fcntl(pipes.fromDoor[1], F_SETPIPE_SZ, kSmallPipe), kSmallPipe);
  const int pipeSize = fcntl(pipes.fromDoor[1], F_GETPIPE_SZ);
  HandedLine line;
  line.driver.SetLine(kPort, LineSetting::Descriptors(pipes.toDoor[0], pipes.fromDoor[1]));
  ASSERT_EQ(line.Open(), 0);
  ASSERT_EQ(line.Send("hello\r\n"), 0);
  ASSERT_EQ(ReadBytes(pipes.fromDoor[0], 7), "hello\r\n") << "the line kept up so far";

  const std::string text = Pattern(100);
  size_t accepted = 0;
  while (accepted < 64 * static_cast<size_t>(kQueueSize) && line.Send(text) == 0)
    accepted += text.size();
  EXPECT_LE(accepted, static_cast<size_t>(pipeSize + 3 * kQueueSize));
}

// A crash still puts the caller's line back: the child opens the line and
// aborts; the parent finds the settings as they were.
TEST(SerialDriverLines, FatalSignalPutsTheLineBack) {
  PtyPair pty;
  GiveBoardSettings(pty.slave);
  const termios found = SettingsOf(pty.slave);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    SerialDriver driver;
    driver.SetLine(1, LineSetting::Device(pty.path));
    int16_t result = 99;
    driver.ComOpen(1, 19200, 0, 1, 8, result);
    if (result != 0) _exit(1);
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), found));
}

}  // namespace
}  // namespace harrow
