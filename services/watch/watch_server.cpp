#include "services/watch/watch_server.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/signals.h"
#include "services/watch/run_directory.h"

namespace harrow {

namespace {

constexpr int kListenBacklog = 8;
constexpr size_t kMaxWatchers = 8;
// Connections taken in per service; a stream of connections cannot keep the
// door from its caller, the rest wait for the next service.
constexpr int kAcceptsPerService = kListenBacklog + static_cast<int>(kMaxWatchers);
// Keys beyond this many, not yet taken by the door, are dropped: a watcher
// cannot make the door hold an unbounded queue.
constexpr size_t kMaxQueuedKeys = 256;
// A watcher is read at most this much per service, so a flood of frames
// cannot keep the door from its caller.
constexpr size_t kReadChunk = 4096;
constexpr int kChunksPerService = 4;
constexpr int kMaxEvents = 16;
constexpr mode_t kSocketMode = 0600;
// The longest single sleep of a shell relay: the watcher, a signal and the
// door's news wake it before.
constexpr int kShellSliceMilliseconds = 1000;
constexpr uid_t kRootUid = 0;
// The wake-up set tells its descriptors apart by this tag: 0 for the
// listening socket, a watcher's id (from 1 on) for that watcher.
constexpr uint32_t kListenerTag = 0;

// Whether a door listens on the socket now: a door that was killed leaves
// the file but nobody answers it.
bool SomebodyListens(const sockaddr_un& address) {
  const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.IsOpen()) return true;
  const int result =
      connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return result == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

// Asked before each wait, so that what woke the last one is acted on.
bool ShellWaitEnds(const ShellWatch& watch) {
  if (watch.shouldEnd && watch.shouldEnd()) return true;
  return watch.callerGone && watch.callerGone();
}

// Without the door's own wait: the watcher's socket and the signals, a
// slice at a time. A seen signal is emptied from its descriptor (the flags
// keep it), so the wait never spins on it.
short WaitForWatcher(int socket, short events) {
  pollfd watched[2] = {{socket, events, 0}, {SignalDescriptor(), POLLIN, 0}};
  poll(watched, 2, kShellSliceMilliseconds);
  ClearSignalWake();
  return watched[0].revents;
}

bool PeerAllowed(int socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return PeerMayWatch(peer, geteuid());
}

}  // namespace

bool PeerMayWatch(const ucred& peer, uid_t ownUid) {
  return peer.uid == ownUid || peer.uid == kRootUid;
}

WatchServer::~WatchServer() { Close(); }

std::string WatchServer::Open(const std::string& directory, const Hello& hello) {
  Close();
  if (std::string problem = PrepareRunDirectory(directory); !problem.empty()) return problem;
  path_ = NodeSocketPath(directory, hello.node);
  hello_ = hello;
  std::string problem = ReplaceStaleSocket();
  if (problem.empty()) problem = Listen();
  if (!problem.empty()) {
    Close();
    return problem;
  }
  for (uint64_t& version : rowVersions_) version = ++versionCounter_;
  cursorVersion_ = ++versionCounter_;
  return {};
}

// Only a socket of this user that nobody answers is removed: lstat sees a
// link as a link, so nothing a link points to is ever touched.
std::string WatchServer::ReplaceStaleSocket() const {
  struct stat info {};
  if (lstat(path_.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return path_ + " cannot be examined: " + std::strerror(errno);
  }
  if (!S_ISSOCK(info.st_mode)) return path_ + " is not a socket; it is left alone";
  if (info.st_uid != geteuid()) return path_ + " belongs to another user; it is left alone";
  const std::optional<sockaddr_un> address = SocketAddress(path_);
  if (!address) return path_ + " is too long a socket name";
  if (SomebodyListens(*address)) return "another door offers this node's screen at " + path_;
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return "the stale socket " + path_ + " cannot be removed: " + std::strerror(errno);
  }
  return {};
}

std::string WatchServer::Listen() {
  const std::optional<sockaddr_un> address = SocketAddress(path_);
  if (!address) return path_ + " is too long a socket name";
  listener_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener_.IsOpen()) return std::string("no socket: ") + std::strerror(errno);
  if (bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return "cannot bind " + path_ + ": " + std::strerror(errno);
  }
  // The directory admits nobody else, so the moment between bind and chmod
  // exposes nothing.
  struct stat info {};
  if (chmod(path_.c_str(), kSocketMode) != 0 || lstat(path_.c_str(), &info) != 0) {
    const std::string problem = "cannot secure " + path_ + ": " + std::strerror(errno);
    unlink(path_.c_str());
    return problem;
  }
  socketDevice_ = info.st_dev;
  socketInode_ = info.st_ino;
  if (listen(listener_.Get(), kListenBacklog) != 0)
    return std::string("cannot listen: ") + std::strerror(errno);
  wake_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (!wake_.IsOpen()) return std::string("no wake-up descriptor: ") + std::strerror(errno);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = kListenerTag;
  if (epoll_ctl(wake_.Get(), EPOLL_CTL_ADD, listener_.Get(), &event) != 0) {
    return std::string("cannot watch the socket: ") + std::strerror(errno);
  }
  return {};
}

void WatchServer::Close() {
  watchers_.clear();
  closed_.clear();
  keys_.clear();
  if (listener_.IsOpen()) {
    struct stat info {};
    // A later door of the same node may have replaced a socket it found
    // stale; that one is not ours to remove.
    if (lstat(path_.c_str(), &info) == 0 && info.st_dev == socketDevice_ &&
        info.st_ino == socketInode_) {
      unlink(path_.c_str());
    }
  }
  listener_.Close();
  wake_.Close();
  socketInode_ = 0;
}

void WatchServer::Service() {
  if (!IsOpen()) return;
  epoll_event events[kMaxEvents];
  const int ready = epoll_wait(wake_.Get(), events, kMaxEvents, 0);
  for (int i = 0; i < ready; ++i) {
    if (events[i].data.u32 == kListenerTag) {
      AcceptWaiting();
      continue;
    }
    Watcher* watcher = Find(static_cast<int>(events[i].data.u32));
    if (watcher == nullptr) continue;
    if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Read(*watcher);
    if ((events[i].events & EPOLLOUT) != 0 && Flush(*watcher)) SendUpdate(*watcher);
  }
  DropClosed();
}

void WatchServer::AcceptWaiting() {
  for (int accepted = 0; accepted < kAcceptsPerService; ++accepted) {
    UniqueFd socket(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.IsOpen()) return;
    if (!PeerAllowed(socket.Get()) || watchers_.size() >= kMaxWatchers) continue;
    Admit(std::move(socket));
  }
}

// A new watcher is told which node and caller it sees, then the whole screen.
void WatchServer::Admit(UniqueFd socket) {
  auto watcher = std::make_unique<Watcher>();
  watcher->id = nextId_++;
  watcher->socket = std::move(socket);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = static_cast<uint32_t>(watcher->id);
  if (epoll_ctl(wake_.Get(), EPOLL_CTL_ADD, watcher->socket.Get(), &event) != 0) return;
  std::string greeting;
  AppendHello(greeting, hello_);
  watchers_.push_back(std::move(watcher));
  Send(*watchers_.back(), greeting);
  SendUpdate(*watchers_.back());
}

void WatchServer::Read(Watcher& watcher) {
  char chunk[kReadChunk];
  for (int pass = 0; pass < kChunksPerService; ++pass) {
    const ssize_t got = recv(watcher.socket.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Drop(watcher.id);
      return;
    }
    watcher.reader.Feed(std::string_view(chunk, static_cast<size_t>(got)));
    Frame frame;
    FrameReader::Result result;
    while ((result = watcher.reader.Next(frame)) == FrameReader::Result::kFrame) {
      if (!TakeFrame(watcher, frame)) result = FrameReader::Result::kBad;
      if (result == FrameReader::Result::kBad) break;
    }
    if (result == FrameReader::Result::kBad) {
      Drop(watcher.id);
      return;
    }
  }
}

// False for anything a watcher has no business sending.
bool WatchServer::TakeFrame(Watcher& watcher, const Frame& frame) {
  if (frame.type == FrameType::kShellDone && frame.payload.empty()) {
    watcher.shellDone = true;
    return true;
  }
  const std::optional<std::string> key = DecodeKey(frame);
  if (!key) return false;
  if (keys_.size() < kMaxQueuedKeys) keys_.push_back(WatcherKey{watcher.id, *key});
  return true;
}

void WatchServer::Offer(const ScreenBuffer& screen) {
  if (!IsOpen()) return;
  TakeInScreen(screen);
  for (auto& watcher : watchers_) SendUpdate(*watcher);
  DropClosed();
}

void WatchServer::TakeInScreen(const ScreenBuffer& screen) {
  bool changed = false;
  for (int row = 0; row < kScreenRows; ++row) {
    if (screen.StampOf(row) == offeredStamps_[row]) continue;
    offeredStamps_[row] = screen.StampOf(row);
    rowVersions_[row] = ++versionCounter_;
    changed = true;
  }
  const bool cursorMoved = screen.CursorRow() != snapshot_.CursorRow() ||
                           screen.CursorColumn() != snapshot_.CursorColumn() ||
                           screen.CursorVisible() != snapshot_.CursorVisible();
  if (cursorMoved) cursorVersion_ = ++versionCounter_;
  if (changed || cursorMoved) snapshot_ = screen;
}

// Sends the rows and cursor the watcher has not seen, unless it is still
// taking an earlier batch; then it misses this one, at no cost to the door:
// the rest of that batch goes out only once the socket says it has room.
void WatchServer::SendUpdate(Watcher& watcher) {
  if (!watcher.unsent.empty()) {
    watcher.behind = true;
    return;
  }
  if (watcher.behind) {
    watcher.sentRows.fill(0);
    watcher.sentCursor = 0;
    watcher.behind = false;
  }
  std::string batch;
  for (int row = 0; row < kScreenRows; ++row) {
    if (watcher.sentRows[row] == rowVersions_[row]) continue;
    AppendRow(batch, snapshot_, row);
    watcher.sentRows[row] = rowVersions_[row];
  }
  if (watcher.sentCursor != cursorVersion_) {
    AppendCursor(batch, snapshot_);
    watcher.sentCursor = cursorVersion_;
  }
  if (!batch.empty()) Send(watcher, batch);
}

// Sends what is left of an earlier batch; true when nothing is left.
bool WatchServer::Flush(Watcher& watcher) {
  if (watcher.unsent.empty()) return true;
  const std::string rest = std::move(watcher.unsent);
  watcher.unsent.clear();
  Send(watcher, rest);
  return watcher.unsent.empty();
}

// Whatever the socket does not take now stays in unsent, and the watcher is
// woken for when it can take more.
void WatchServer::Send(Watcher& watcher, const std::string& batch) {
  size_t done = 0;
  while (done < batch.size()) {
    const ssize_t sent = send(watcher.socket.Get(), batch.data() + done, batch.size() - done,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent < 0) {
      Drop(watcher.id);
      return;
    }
    done += static_cast<size_t>(sent);
  }
  watcher.unsent.append(batch, done);
  WantWritable(watcher, !watcher.unsent.empty());
}

void WatchServer::WantWritable(const Watcher& watcher, bool writable) const {
  epoll_event event{};
  event.events = writable ? EPOLLIN | EPOLLOUT : EPOLLIN;
  event.data.u32 = static_cast<uint32_t>(watcher.id);
  epoll_ctl(wake_.Get(), EPOLL_CTL_MOD, watcher.socket.Get(), &event);
}

void WatchServer::Bell() {
  if (!IsOpen()) return;
  std::string bell;
  AppendFrame(bell, FrameType::kBell);
  for (auto& watcher : watchers_) {
    if (watcher->unsent.empty() && !watcher->behind) Send(*watcher, bell);
  }
  DropClosed();
}

std::optional<WatcherKey> WatchServer::NextKey() {
  if (keys_.empty()) return {};
  WatcherKey key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool WatchServer::HasWatcher(int watcher) const { return Find(watcher) != nullptr; }

bool WatchServer::RunShellOn(int id, const ShellWatch& watch) {
  Watcher* watcher = Find(id);
  if (watcher == nullptr) return false;
  std::string request;
  AppendFrame(request, FrameType::kShell);
  watcher->unsent += request;
  watcher->shellDone = false;
  while (!watcher->shellDone && !Dropped(id) && !ShellWaitEnds(watch)) {
    const short events = static_cast<short>(POLLIN | (watcher->unsent.empty() ? 0 : POLLOUT));
    const short ready = watch.wait
                            ? watch.wait(watcher->socket.Get(), events, kShellSliceMilliseconds)
                            : WaitForWatcher(watcher->socket.Get(), events);
    if ((ready & POLLOUT) != 0) Flush(*watcher);
    if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0) Read(*watcher);
  }
  const bool ended = watcher->shellDone && !Dropped(id);
  DropClosed();
  return ended;
}

void WatchServer::Drop(int watcher) {
  if (!Dropped(watcher)) closed_.push_back(watcher);
}

bool WatchServer::Dropped(int watcher) const {
  return std::find(closed_.begin(), closed_.end(), watcher) != closed_.end();
}

// Watchers are removed only here, so that no loop over them loses its place.
void WatchServer::DropClosed() {
  for (int id : closed_) {
    auto found = std::find_if(watchers_.begin(), watchers_.end(),
                              [id](const auto& watcher) { return watcher->id == id; });
    if (found == watchers_.end()) continue;
    epoll_ctl(wake_.Get(), EPOLL_CTL_DEL, (*found)->socket.Get(), nullptr);
    watchers_.erase(found);  // closes its socket
  }
  closed_.clear();
}

WatchServer::Watcher* WatchServer::Find(int watcher) {
  for (auto& candidate : watchers_) {
    if (candidate->id == watcher) return candidate.get();
  }
  return nullptr;
}

const WatchServer::Watcher* WatchServer::Find(int watcher) const {
  for (const auto& candidate : watchers_) {
    if (candidate->id == watcher) return candidate.get();
  }
  return nullptr;
}

}  // namespace harrow
