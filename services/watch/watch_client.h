// The watcher's side of the watch socket: finds a running node, draws the
// door's local screen on this terminal with the local console's renderer and
// sends the keys typed here as the sysop's keys.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/console.h"
#include "services/screen/screen_buffer.h"
#include "services/watch/watch_protocol.h"
#include "support/unique_fd.h"

namespace harrow {

// Ctrl-] leaves the door running and ends the watch; it is no key a door
// or a chat needs.
constexpr char kDetachKey = 0x1D;

// One watcher attached to one door.
class WatchSession {
 public:
  enum class State { kRunning, kDetached, kDoorEnded, kBroken };

  // The session owns the connected socket. runShell runs the sysop's shell
  // on this terminal when the door asks for it; stopDescriptor (or -1)
  // ends the session when it becomes readable.
  WatchSession(UniqueFd socket, Console& console, std::function<void()> runShell,
               int stopDescriptor = -1);

  // Waits up to the time-out (negative: no limit) for the door or a key and
  // handles what came.
  State Step(int timeoutMilliseconds);
  const ScreenBuffer& Screen() const { return screen_; }
  const std::optional<Hello>& DoorHello() const { return hello_; }

 private:
  State ReadFromDoor();
  State TakeFrame(const Frame& frame);
  State RunShellForDoor();
  State SendKeys();
  bool SendToDoor(const std::string& frames);

  UniqueFd socket_;
  Console& console_;
  std::function<void()> runShell_;
  int stopDescriptor_;  // borrowed: whoever passed it closes it
  FrameReader reader_;
  ScreenBuffer screen_;
  std::optional<Hello> hello_;
};

// A connected socket to the node's door, found in the watcher's run
// directories; none held, with the reason in problem, when there is none.
UniqueFd ConnectToNode(int node, std::string& problem);

// One line per running node: its number and the caller's name.
std::vector<std::string> RunningNodes();

// The WATCH command: without a node, lists the running nodes; with one,
// attaches to it until the detach key or the door's end. Returns what to
// print when the terminal is given back.
std::string RunWatch(const std::vector<std::string>& arguments);

}  // namespace harrow
