// The door's side of the watch socket: offers the local screen to watchers
// of the same user (or root) on a Unix-domain socket named for the node, and
// takes their keys as the sysop's. Nothing here ever waits on a watcher: a
// watcher that cannot take what is sent misses it and is sent the whole
// screen once it can take data again, so a stalled watcher never slows the
// door.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/screen/screen_buffer.h"
#include "services/shell_runner.h"
#include "services/watch/watch_protocol.h"
#include "support/unique_fd.h"

namespace harrow {

// Same user, or root.
bool PeerMayWatch(const ucred& peer, uid_t ownUid);

// A key one watcher typed.
struct WatcherKey {
  int watcher = 0;
  std::string key;
};

class WatchServer {
 public:
  WatchServer() = default;
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  // Prepares the run directory and listens on the node's socket in it. A
  // socket left there by a door that is gone is replaced; anything else at
  // that name (a link, a file, the socket of a door still running) is left
  // alone. "" when the screen is offered; otherwise why not.
  std::string Open(const std::string& directory, const Hello& hello);
  // Drops every watcher and removes the socket, if it is still the one this
  // server made.
  void Close();
  bool IsOpen() const { return listener_.IsOpen(); }
  const std::string& SocketPath() const { return path_; }

  // Readable (for poll) when a watcher connects, sends something or can
  // take output it could not take before; -1 when the server is not open.
  int WakeDescriptor() const { return wake_.Get(); }
  // Accepts, reads and writes whatever is ready, without waiting.
  void Service();
  // Takes in the screen as it is now and sends what changed to every
  // watcher that keeps up.
  void Offer(const ScreenBuffer& screen);
  void Bell();
  // The oldest key typed by any watcher, if one waits.
  std::optional<WatcherKey> NextKey();
  bool HasKey() const { return !keys_.empty(); }

  size_t WatcherCount() const { return watchers_.size(); }
  bool HasWatcher(int watcher) const;
  // Asks the watcher to run the sysop's shell on its own terminal and waits
  // until it reports the shell ended (true), or it goes away or the watch
  // ends the wait (false). The watch's wait is used, as during a local
  // shell, with the watcher's socket for its descriptor, and the watch is
  // asked after every wait. Other watchers are left waiting meanwhile.
  bool RunShellOn(int watcher, const ShellWatch& watch);

 private:
  struct Watcher {
    int id = 0;
    UniqueFd socket;
    FrameReader reader;
    // The rest of a batch the socket took only in part; sent before anything
    // else, so a frame is never cut.
    std::string unsent;
    // Missed a batch: gets the whole screen once unsent is gone.
    bool behind = false;
    std::array<uint64_t, kScreenRows> sentRows{};
    uint64_t sentCursor = 0;
    bool shellDone = false;
  };

  std::string ReplaceStaleSocket() const;
  std::string Listen();
  void AcceptWaiting();
  void Admit(UniqueFd socket);
  void Read(Watcher& watcher);
  bool TakeFrame(Watcher& watcher, const Frame& frame);
  void SendUpdate(Watcher& watcher);
  bool Flush(Watcher& watcher);
  void Send(Watcher& watcher, const std::string& batch);
  void WantWritable(const Watcher& watcher, bool writable) const;
  void Drop(int watcher);
  bool Dropped(int watcher) const;
  void DropClosed();
  Watcher* Find(int watcher);
  const Watcher* Find(int watcher) const;
  void TakeInScreen(const ScreenBuffer& screen);

  std::string path_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  UniqueFd listener_;
  UniqueFd wake_;
  Hello hello_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::vector<int> closed_;
  int nextId_ = 1;
  std::deque<WatcherKey> keys_;

  // The screen as last offered, with a version for each row and for the
  // cursor, so each watcher is sent only what it has not seen.
  ScreenBuffer snapshot_;
  std::array<RowStamp, kScreenRows> offeredStamps_{};
  std::array<uint64_t, kScreenRows> rowVersions_{};
  uint64_t cursorVersion_ = 0;
  uint64_t versionCounter_ = 0;
};

}  // namespace harrow
