#include "services/watch/watch_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "services/screen/console_renderer.h"
#include "services/signals.h"
#include "services/watch/run_directory.h"
#include "support/cp437.h"

namespace harrow {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 8192;
// A door whose queue of connections is full refuses a connection at once;
// it is asked again this often until its time is up.
constexpr int kConnectRetryMilliseconds = 50;
constexpr uid_t kRootUid = 0;
constexpr const char* kUserOption = "-u";
constexpr const char* kUsage = "Usage: harrowfile WATCH [-u user] [node]\n";

// A run directory of the trusted user, open and checked.
struct WatchedFolder {
  std::string path;
  UniqueFd descriptor;
};

// One door being asked who its caller is.
struct Greeting {
  int node = 0;
  std::string path;  // for messages only: the address goes through the folder
  std::optional<sockaddr_un> address;
  UniqueFd socket;
  FrameReader reader;
  std::optional<Hello> hello;
  std::string refusal;
  bool done = false;  // answered, refused or not there
};

std::vector<WatchedFolder> OpenFolders(uid_t owner, std::vector<std::string>& notes) {
  std::vector<WatchedFolder> folders;
  for (const std::string& path : WatcherRunDirectories(owner)) {
    std::string problem;
    UniqueFd descriptor = OpenWatchedDirectory(path, owner, problem);
    if (descriptor.IsOpen()) {
      folders.push_back({path, std::move(descriptor)});
    } else if (!problem.empty()) {
      notes.push_back("Not watched: " + problem + ".");
    }
  }
  return folders;
}

// The node's socket in the folder when it is a socket of the owner's;
// anything else at that name is left alone.
std::optional<Greeting> SocketToAsk(const WatchedFolder& folder, int node, uid_t owner,
                                    std::vector<std::string>& notes) {
  const std::string name = NodeSocketName(node);
  Greeting door;
  door.node = node;
  door.path = folder.path + "/" + name;
  struct stat info {};
  if (fstatat(folder.descriptor.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISSOCK(info.st_mode) || info.st_uid != owner) {
    notes.push_back("Not watched: " + door.path + " is not a socket of " + DescribeUser(owner) +
                    ".");
    return {};
  }
  door.address = SocketAddressIn(folder.descriptor.Get(), name);
  return door;
}

// Connects without waiting. Only a socket that a process of the owner (or
// root) listens on is kept: the keys typed here go to nobody else.
void TryConnect(Greeting& door, uid_t owner) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.IsOpen() || !door.address) {
    door.done = true;
    return;
  }
  if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&*door.address),
              sizeof *door.address) != 0) {
    // A full queue is asked again; a socket nobody listens on is a killed
    // door's.
    if (errno != EAGAIN && errno != EINTR) door.done = true;
    return;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != owner && peer.uid != kRootUid)) {
    door.refusal = "Not watched: " + door.path + " is answered by " + DescribeUser(peer.uid) +
                   ", not by " + DescribeUser(owner) + ".";
    door.done = true;
    return;
  }
  door.socket = std::move(socket);
}

void ReadGreeting(Greeting& door) {
  char chunk[kReadChunk];
  const ssize_t got = recv(door.socket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    door.done = true;
    return;
  }
  door.reader.Feed(std::string_view(chunk, static_cast<size_t>(got)));
  Frame frame;
  const FrameReader::Result result = door.reader.Next(frame);
  if (result == FrameReader::Result::kNeedMore) return;
  door.done = true;
  if (result == FrameReader::Result::kFrame) door.hello = DecodeHello(frame);
}

int MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// Connects to every door at once and waits for their hellos together, so
// that the whole wait is bounded by one answer time however many doors
// there are and whichever of them never answers.
void GreetAll(std::vector<Greeting>& doors, uid_t owner) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kDoorAnswerMilliseconds);
  for (;;) {
    std::vector<pollfd> watched;
    std::vector<Greeting*> whose;
    bool connecting = false;
    for (Greeting& door : doors) {
      if (!door.done && !door.socket.IsOpen()) TryConnect(door, owner);
      if (door.done) continue;
      if (!door.socket.IsOpen()) {
        connecting = true;
        continue;
      }
      watched.push_back(pollfd{door.socket.Get(), POLLIN, 0});
      whose.push_back(&door);
    }
    const int left = MillisecondsUntil(deadline);
    if ((watched.empty() && !connecting) || left == 0) return;
    poll(watched.data(), watched.size(),
         connecting ? std::min(left, kConnectRetryMilliseconds) : left);
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents != 0) ReadGreeting(*whose[i]);
    }
  }
}

// What a door that is not listed left to say.
void NoteUnanswered(const Greeting& door, std::vector<std::string>& notes) {
  if (!door.refusal.empty()) {
    notes.push_back(door.refusal);
  } else if (!door.done) {
    notes.push_back("Node " + std::to_string(door.node) + " (" + door.path + ") does not answer.");
  }
}

DoorConnection ConnectionOf(Greeting& door) {
  return DoorConnection{std::move(door.socket), *door.hello, std::move(door.reader)};
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Root's own run directories seldom hold a door: boards run theirs as a
// user of their own.
std::string HintForRoot(uid_t owner) {
  if (owner != kRootUid || std::getenv(kRunDirectoryVariable) != nullptr) return {};
  return "Root watches only doors run as root; name the board's user: harrowfile WATCH -u "
         "<user>.\n";
}

std::string ListNodes(uid_t owner) {
  std::vector<std::string> notes;
  const std::vector<std::string> nodes = RunningNodes(owner, notes);
  std::string listing = Lines(nodes) + Lines(notes);
  if (nodes.empty()) listing += "No node is running the door.\n" + HintForRoot(owner);
  return listing;
}

std::string Attach(int node, uid_t owner) {
  std::string problem;
  std::optional<DoorConnection> door = ConnectToNode(node, owner, problem);
  if (!door) return problem + "\n" + HintForRoot(owner);
  std::unique_ptr<Console> console = OpenTerminalConsole();
  if (!console) return "WATCH needs a terminal it knows how to draw on.\n";
  Console& terminal = *console;
  WatchSession session(
      std::move(*door), terminal, [&terminal] { terminal.RunShell(); }, SignalDescriptor());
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

std::optional<uid_t> UserNamed(const std::string& text) {
  if (const passwd* user = getpwnam(text.c_str())) return user->pw_uid;
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  errno = 0;
  const unsigned long uid = std::strtoul(text.c_str(), nullptr, 10);
  if (errno != 0 || uid != static_cast<uid_t>(uid)) return {};
  return static_cast<uid_t>(uid);
}

// The user whose doors are trusted when none is named. Root that names the
// board's run directory means the board's user, the directory's owner; the
// directory is then checked for that user like any other.
uid_t DefaultOwner() {
  const uid_t self = geteuid();
  const char* named = std::getenv(kRunDirectoryVariable);
  struct stat info {};
  if (self == kRootUid && named != nullptr && *named != '\0' && stat(named, &info) == 0) {
    return info.st_uid;
  }
  return self;
}

}  // namespace

std::optional<DoorConnection> AwaitHello(UniqueFd socket) {
  std::vector<Greeting> doors(1);
  doors[0].socket = std::move(socket);
  GreetAll(doors, geteuid());
  if (!doors[0].hello) return {};
  return ConnectionOf(doors[0]);
}

WatchSession::WatchSession(DoorConnection door, Console& console, std::function<void()> runShell,
                           int stopDescriptor)
    : socket_(std::move(door.socket)),
      console_(console),
      runShell_(std::move(runShell)),
      stopDescriptor_(stopDescriptor),
      reader_(std::move(door.reader)),
      hello_(std::move(door.hello)) {}

WatchSession::State WatchSession::Step(int timeoutMilliseconds) {
  // What arrived with the hello is shown before anything is waited for.
  if (const State state = TakeFrames(); state != State::kRunning) return state;
  // The last place: a watcher's terminal that stopped reading and can take
  // the rest of the screen again is brought up to date.
  pollfd watched[4] = {{socket_.Get(), POLLIN, 0},
                       {console_.KeyDescriptor(), POLLIN, 0},
                       {stopDescriptor_, POLLIN, 0},
                       {console_.DrawDescriptor(), POLLOUT, 0}};
  if (poll(watched, 4, timeoutMilliseconds) < 0 && errno != EINTR) return State::kBroken;
  if ((watched[2].revents & POLLIN) != 0) return State::kDetached;
  if (watched[3].revents != 0) console_.Show(screen_);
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
  return TakeFrames();
}

WatchSession::State WatchSession::TakeFrames() {
  Frame frame;
  FrameReader::Result result;
  bool taken = false;
  while ((result = reader_.Next(frame)) == FrameReader::Result::kFrame) {
    const State state = TakeFrame(frame);
    if (state != State::kRunning) return state;
    taken = true;
  }
  if (result == FrameReader::Result::kBad) return State::kBroken;
  if (taken) console_.Show(screen_);
  return State::kRunning;
}

WatchSession::State WatchSession::TakeFrame(const Frame& frame) {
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

// A shell runs here only in answer to the sysop's own shell key: a request
// nobody asked for is a door gone wrong, and the watch ends. A door that
// ended while the shell ran (its caller hung up) no longer takes the
// answer.
WatchSession::State WatchSession::RunShellForDoor() {
  if (shellsAsked_ == 0) return State::kBroken;
  --shellsAsked_;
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
    if (key == kShellKey) ++shellsAsked_;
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

std::optional<DoorConnection> ConnectToNode(int node, uid_t owner, std::string& problem) {
  std::vector<std::string> notes;
  std::vector<Greeting> doors;
  // Held open until the doors are connected: their addresses go through them.
  const std::vector<WatchedFolder> folders = OpenFolders(owner, notes);
  for (const WatchedFolder& folder : folders) {
    if (std::optional<Greeting> door = SocketToAsk(folder, node, owner, notes)) {
      doors.push_back(std::move(*door));
    }
  }
  GreetAll(doors, owner);
  for (Greeting& door : doors) {
    if (door.hello) return ConnectionOf(door);
  }
  for (const Greeting& door : doors) NoteUnanswered(door, notes);
  notes.push_back("No door is running on node " + std::to_string(node) + ".");
  problem = Lines(notes);
  problem.pop_back();
  return {};
}

std::vector<std::string> RunningNodes(uid_t owner, std::vector<std::string>& notes) {
  std::vector<Greeting> doors;
  const std::vector<WatchedFolder> folders = OpenFolders(owner, notes);
  for (const WatchedFolder& folder : folders) {
    for (int node : NodesIn(folder.descriptor.Get())) {
      if (std::optional<Greeting> door = SocketToAsk(folder, node, owner, notes)) {
        doors.push_back(std::move(*door));
      }
    }
  }
  GreetAll(doors, owner);
  std::vector<std::string> lines;
  for (const Greeting& door : doors) {
    if (door.hello) {
      lines.push_back("Node " + std::to_string(door.node) + ": " +
                      Cp437ToUtf8(door.hello->callerName));
    } else {
      NoteUnanswered(door, notes);
    }
  }
  return lines;
}

std::string RunWatch(const std::vector<std::string>& arguments) {
  size_t next = 0;
  uid_t owner = 0;
  if (next < arguments.size() && strcasecmp(arguments[next].c_str(), kUserOption) == 0) {
    if (next + 1 >= arguments.size()) return kUsage;
    const std::optional<uid_t> named = UserNamed(arguments[next + 1]);
    if (!named) return "No user is called " + arguments[next + 1] + ".\n";
    owner = *named;
    next += 2;
  } else {
    owner = DefaultOwner();
  }
  if (next == arguments.size()) return ListNodes(owner);
  const std::optional<int> node = ParseNodeNumber(arguments[next]);
  if (!node || next + 1 != arguments.size()) return kUsage;
  return Attach(*node, owner);
}

}  // namespace harrow
