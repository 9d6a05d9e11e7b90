// The local console with the watch socket beside it: everything shown on the
// local console is offered to the node's watchers too, and their keys arrive
// as if typed on the local keyboard. The door sees one console either way.
#pragma once

#include <string>
#include <string_view>

#include "services/console.h"
#include "services/watch/watch_server.h"
#include "support/unique_fd.h"

namespace harrow {

class WatchedConsole : public Console {
 public:
  explicit WatchedConsole(Console& local);
  WatchedConsole(const WatchedConsole&) = delete;
  WatchedConsole& operator=(const WatchedConsole&) = delete;

  // Starts offering the screen in the directory; "" when it is offered,
  // otherwise why not (the console then works as the local one alone).
  std::string StartWatch(const std::string& directory, const Hello& hello);

  // A local key first, then the oldest key of any watcher.
  std::string LocalKey() override;
  // One descriptor for both: readable when the local keyboard or a watcher
  // may have something.
  int KeyDescriptor() const override;
  void Show(const ScreenBuffer& screen) override;
  int DrawDescriptor() const override { return local_.DrawDescriptor(); }
  void Beep() override;
  void Release() override { local_.Release(); }
  void Reclaim() override { local_.Reclaim(); }
  bool WaitForKey(int timeoutMilliseconds) override;
  // The sysop's shell where the last key came from: on the watcher's own
  // terminal when a watcher typed it, else on the local one.
  ShellRun RunShell(const ShellWatch& watch = {}) override;
  void Report(std::string_view message) override { local_.Report(message); }

  WatchServer& Server() { return server_; }

 private:
  void Tend();
  void FollowLocalDescriptor();

  Console& local_;
  WatchServer server_;
  // Holds the local keyboard's descriptor and the server's wake-up.
  UniqueFd wake_;
  // Borrowed: the local console's keyboard, which that console closes.
  int localDescriptor_ = -1;
  // A keyboard whose terminal hung up would wake every wait at once; it is
  // left out of the wake-up from then on.
  bool localHungUp_ = false;
  int lastKeyWatcher_ = 0;  // 0: the last key was local
};

}  // namespace harrow
