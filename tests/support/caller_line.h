// A remote caller on a pseudo-terminal, for tests of what a door sends down
// the line: the door's port opened on the pty's slave, the master read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "doorkit/door.h"
#include "doorkit/door_wait.h"
#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"

namespace harrow::testing {

// Sent after the door's own output, so that a read knows where it ends.
inline const std::string kEndOfOutput = "\x01<end>";

constexpr int kNoParity = 0, kOneStopBit = 1, kEightDataBits = 8;

// Puts a caller at speed on port, the line being the pty's slave.
inline void ConnectCaller(Door& door, const PtyPair& line, int port, int speed) {
  door.caller.BaudRate = speed;
  door.caller.CommPort = port;
  door.serial.SetLine(port, LineSetting::Device(line.path));
  int16_t result = 0;
  door.serial.ComOpen(port, speed, kNoParity, kOneStopBit, kEightDataBits, result);
  ASSERT_EQ(result, 0);
}

// Everything the door has queued for the caller on port so far.
inline std::string CallerReceives(Door& door, const PtyPair& line, int port) {
  int16_t result = 0;
  door.serial.ComSend(port, kEndOfOutput, result);
  std::string got;
  while (got.find(kEndOfOutput) == std::string::npos) {
    const std::string more = ReadBytes(line.master, 1);
    if (more.empty()) break;
    got += more;
  }
  const auto end = got.find(kEndOfOutput);
  return end == std::string::npos ? got : got.substr(0, end);
}

// Waits in the door's waiting room for news from the caller's line until
// condition holds, looking again at least every recheckMilliseconds when
// that is given; false when the limit passed first.
inline bool WaitForLine(Door& door, const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = kDeadline, int recheckMilliseconds = -1) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  WaitFor wait;
  wait.line = true;
  wait.draw = ScreenDraw::kNot;
  while (!condition()) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    if (recheckMilliseconds >= 0 && recheckMilliseconds < left) left = recheckMilliseconds;
    wait.milliseconds = left;
    DoorWait(door, wait);
  }
  return true;
}

}  // namespace harrow::testing
