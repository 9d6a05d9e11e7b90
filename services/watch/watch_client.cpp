#include "services/watch/watch_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

#include "services/screen/console_renderer.h"
#include "services/signals.h"
#include "services/watch/run_directory.h"
#include "support/cp437.h"

namespace harrow {

namespace {

constexpr size_t kReadChunk = 8192;
// How long a listing waits for a door to say who its caller is.
constexpr int kHelloWaitMilliseconds = 1000;

UniqueFd ConnectTo(const std::string& path) {
  const std::optional<sockaddr_un> address = SocketAddress(path);
  if (!address) return {};
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return {};
  if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return {};
  }
  return socket;
}

// Only a socket owned by the directory's owner is the door's: keys typed by
// the watcher must not go to anything somebody else put there.
bool IsDoorSocket(const std::string& directory, const std::string& path) {
  struct stat folder {};
  struct stat socket {};
  if (lstat(directory.c_str(), &folder) != 0 || lstat(path.c_str(), &socket) != 0) return false;
  return S_ISSOCK(socket.st_mode) && socket.st_uid == folder.st_uid;
}

UniqueFd ConnectIn(const std::string& directory, int node) {
  if (!CheckWatchedDirectory(directory).empty()) return {};
  const std::string path = NodeSocketPath(directory, node);
  if (!IsDoorSocket(directory, path)) return {};
  return ConnectTo(path);
}

// The door's hello, read with a deadline so a door that does not answer
// cannot hold the listing.
std::optional<Hello> ReadHello(int socket) {
  FrameReader reader;
  Frame frame;
  char chunk[kReadChunk];
  while (reader.Next(frame) == FrameReader::Result::kNeedMore) {
    pollfd waiting{socket, POLLIN, 0};
    if (poll(&waiting, 1, kHelloWaitMilliseconds) <= 0) return {};
    const ssize_t got = recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0) return {};
    reader.Feed(std::string_view(chunk, static_cast<size_t>(got)));
  }
  return DecodeHello(frame);
}

std::string ListNodes() {
  const std::vector<std::string> nodes = RunningNodes();
  if (nodes.empty()) return "No node is running the door.\n";
  std::string listing;
  for (const std::string& line : nodes) listing += line + "\n";
  return listing;
}

std::string Attach(int node) {
  std::string problem;
  UniqueFd socket = ConnectToNode(node, problem);
  if (!socket.IsOpen()) return problem + "\n";
  std::unique_ptr<Console> console = OpenTerminalConsole();
  if (!console) return "WATCH needs a terminal it knows how to draw on.\n";
  Console& terminal = *console;
  WatchSession session(
      std::move(socket), terminal, [&terminal] { terminal.RunShell(); }, SignalDescriptor());
  WatchSession::State state = WatchSession::State::kRunning;
  while (state == WatchSession::State::kRunning) {
    state = session.Step(-1);
    if (HangupReceived() || TerminateReceived()) state = WatchSession::State::kDetached;
  }
  console.reset();
  const std::string which = "node " + std::to_string(node);
  switch (state) {
    case WatchSession::State::kDetached:
      return "Detached from " + which + "; the call goes on.\n";
    case WatchSession::State::kDoorEnded:
      return "The door on " + which + " has ended.\n";
    default:
      return "The door on " + which + " sent something unexpected; detached.\n";
  }
}

}  // namespace

WatchSession::WatchSession(UniqueFd socket, Console& console, std::function<void()> runShell,
                           int stopDescriptor)
    : socket_(std::move(socket)),
      console_(console),
      runShell_(std::move(runShell)),
      stopDescriptor_(stopDescriptor) {}

WatchSession::State WatchSession::Step(int timeoutMilliseconds) {
  pollfd watched[3] = {{socket_.Get(), POLLIN, 0},
                       {console_.KeyDescriptor(), POLLIN, 0},
                       {stopDescriptor_, POLLIN, 0}};
  if (poll(watched, 3, timeoutMilliseconds) < 0 && errno != EINTR) return State::kBroken;
  if ((watched[2].revents & POLLIN) != 0) return State::kDetached;
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const State state = ReadFromDoor();
    if (state != State::kRunning) return state;
  }
  return SendKeys();
}

WatchSession::State WatchSession::ReadFromDoor() {
  char chunk[kReadChunk];
  const ssize_t got = recv(socket_.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return State::kRunning;
  }
  if (got <= 0) return State::kDoorEnded;
  reader_.Feed(std::string_view(chunk, static_cast<size_t>(got)));
  Frame frame;
  FrameReader::Result result;
  while ((result = reader_.Next(frame)) == FrameReader::Result::kFrame) {
    const State state = TakeFrame(frame);
    if (state != State::kRunning) return state;
  }
  if (result == FrameReader::Result::kBad) return State::kBroken;
  console_.Show(screen_);
  return State::kRunning;
}

// The door's first frame says who it is; only then is its screen taken.
WatchSession::State WatchSession::TakeFrame(const Frame& frame) {
  if (!hello_) {
    hello_ = DecodeHello(frame);
    return hello_ ? State::kRunning : State::kBroken;
  }
  switch (frame.type) {
    case FrameType::kRow:
    case FrameType::kCursor:
      return ApplyToScreen(frame, screen_) ? State::kRunning : State::kBroken;
    case FrameType::kBell:
      console_.Beep();
      return State::kRunning;
    case FrameType::kShell:
      return RunShellForDoor();
    default:
      return State::kBroken;
  }
}

// A door that ended while the shell ran (its caller hung up) no longer
// takes the answer.
WatchSession::State WatchSession::RunShellForDoor() {
  runShell_();
  std::string done;
  AppendFrame(done, FrameType::kShellDone);
  return SendToDoor(done) ? State::kRunning : State::kDoorEnded;
}

WatchSession::State WatchSession::SendKeys() {
  std::string frames;
  for (std::string key = console_.LocalKey(); !key.empty(); key = console_.LocalKey()) {
    if (key.size() == 1 && key[0] == kDetachKey) {
      SendToDoor(frames);
      return State::kDetached;
    }
    AppendKey(frames, key);
  }
  if (!SendToDoor(frames)) return State::kDoorEnded;
  return State::kRunning;
}

bool WatchSession::SendToDoor(const std::string& frames) {
  size_t done = 0;
  while (done < frames.size()) {
    const ssize_t sent =
        send(socket_.Get(), frames.data() + done, frames.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

UniqueFd ConnectToNode(int node, std::string& problem) {
  for (const std::string& directory : WatcherRunDirectories()) {
    UniqueFd socket = ConnectIn(directory, node);
    if (socket.IsOpen()) return socket;
  }
  problem = "No door is running on node " + std::to_string(node) + ".";
  return {};
}

std::vector<std::string> RunningNodes() {
  std::vector<std::string> lines;
  for (const std::string& directory : WatcherRunDirectories()) {
    for (int node : NodesIn(directory)) {
      const UniqueFd socket = ConnectIn(directory, node);
      if (!socket.IsOpen()) continue;
      const std::optional<Hello> hello = ReadHello(socket.Get());
      if (!hello) continue;
      lines.push_back("Node " + std::to_string(node) + ": " + Cp437ToUtf8(hello->callerName));
    }
  }
  return lines;
}

std::string RunWatch(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return ListNodes();
  const std::optional<int> node = ParseNodeNumber(arguments[0]);
  if (!node || arguments.size() > 1) return "Usage: harrowfile WATCH [node]\n";
  return Attach(*node);
}

}  // namespace harrow
