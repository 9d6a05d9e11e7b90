// The watcher's side of the watch socket: finds a running node of the one
// user it trusts, draws the door's local screen on this terminal with the
// local console's renderer and sends the keys typed here as the sysop's
// keys.
#pragma once

#include <sys/types.h>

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

// How long a watcher gives a door to take its connection and say who its
// caller is, for the listing and for one node alike.
constexpr int kDoorAnswerMilliseconds = 1000;

// A door that has taken the connection and said who it is.
struct DoorConnection {
  UniqueFd socket;
  Hello hello;
  // Holds what the door sent after its hello, read while waiting for it.
  FrameReader reader;
};

// Waits up to kDoorAnswerMilliseconds for the hello of a connected door.
std::optional<DoorConnection> AwaitHello(UniqueFd socket);

// One watcher attached to one door.
class WatchSession {
 public:
  enum class State { kRunning, kDetached, kDoorEnded, kBroken };

  // runShell runs the sysop's shell on this terminal when the door asks for
  // it in answer to the sysop's shell key; stopDescriptor (or -1) ends the
  // session when it becomes readable.
  WatchSession(DoorConnection door, Console& console, std::function<void()> runShell,
               int stopDescriptor = -1);

  // Waits up to the time-out (negative: no limit) for the door or a key and
  // handles what came.
  State Step(int timeoutMilliseconds);
  const ScreenBuffer& Screen() const { return screen_; }
  const Hello& DoorHello() const { return hello_; }

 private:
  State ReadFromDoor();
  State TakeFrames();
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
  Hello hello_;
  // Shell keys sent that no shell has answered yet.
  int shellsAsked_ = 0;
};

// The door on the node among the owner's, connected and greeted within
// about a second; none, with the reason in problem, when there is none.
std::optional<DoorConnection> ConnectToNode(int node, uid_t owner, std::string& problem);

// One line per running node of the owner: its number and the caller's
// name. notes gets a line for each folder or socket refused and each door
// that did not answer.
std::vector<std::string> RunningNodes(uid_t owner, std::vector<std::string>& notes);

// The WATCH command: "[-u user] [node]". Without a node, lists the running
// nodes; with one, attaches to it until the detach key or the door's end.
// Only the doors of one user are trusted: the one named, else for root the
// owner of HARROW_RUN_DIR when that is set, else the user running it.
// Returns what to print when the terminal is given back.
std::string RunWatch(const std::vector<std::string>& arguments);

}  // namespace harrow
