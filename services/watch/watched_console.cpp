#include "services/watch/watched_console.h"

#include <poll.h>
#include <sys/epoll.h>

#include "services/signals.h"

namespace harrow {

namespace {

constexpr uint32_t kLocalTag = 0;
constexpr uint32_t kServerTag = 1;
constexpr int kWakeEvents = 2;

bool Register(int wake, int descriptor, uint32_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u32 = tag;
  return epoll_ctl(wake, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

}  // namespace

WatchedConsole::WatchedConsole(Console& local) : local_(local) {}

std::string WatchedConsole::StartWatch(const std::string& directory, const Hello& hello) {
  if (std::string problem = server_.Open(directory, hello); !problem.empty()) return problem;
  wake_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  // On failure both are closed again, so the other methods fall back to the local console alone.
  if (!wake_.IsOpen() || !Register(wake_.Get(), server_.WakeDescriptor(), kServerTag)) {
    server_.Close();
    wake_.Close();
    return "no wake-up descriptor for the watchers";
  }
  FollowLocalDescriptor();
  return {};
}

std::string WatchedConsole::LocalKey() {
  std::string key = local_.LocalKey();
  if (!key.empty()) {
    // Zero stands for the local keyboard; watcher ids start at 1.
    lastKeyWatcher_ = 0;
    return key;
  }
  if (!server_.IsOpen()) return {};
  // Moves keys that have reached the sockets into the queue before it is asked.
  Tend();
  if (std::optional<WatcherKey> watcherKey = server_.NextKey()) {
    lastKeyWatcher_ = watcherKey->watcher;
    return std::move(watcherKey->key);
  }
  return {};
}

int WatchedConsole::KeyDescriptor() const {
  return wake_.IsOpen() ? wake_.Get() : local_.KeyDescriptor();
}

void WatchedConsole::Show(const ScreenBuffer& screen) {
  local_.Show(screen);
  server_.Offer(screen);
}

void WatchedConsole::Beep() {
  local_.Beep();
  server_.Bell();
}

bool WatchedConsole::WaitForKey(int timeoutMilliseconds) {
  if (!server_.IsOpen()) return local_.WaitForKey(timeoutMilliseconds);
  if (local_.WaitForKey(0)) return true;
  Tend();
  if (server_.HasKey()) return true;
  pollfd watched[2] = {{wake_.Get(), POLLIN, 0}, {SignalDescriptor(), POLLIN, 0}};
  return poll(watched, 2, timeoutMilliseconds) > 0 && watched[0].revents != 0;
}

ShellRun WatchedConsole::RunShell(const ShellWatch& watch) {
  if (lastKeyWatcher_ != 0 && server_.HasWatcher(lastKeyWatcher_)) {
    // The watcher reports failures on its own terminal; for the door the
    // shell is over when the watcher says so or goes away.
    server_.RunShellOn(lastKeyWatcher_, watch);
    ShellRun run;
    run.started = true;
    return run;
  }
  return local_.RunShell(watch);
}

// Serves the watchers and notices a local keyboard whose terminal is gone.
void WatchedConsole::Tend() {
  epoll_event events[kWakeEvents];
  const int ready = epoll_wait(wake_.Get(), events, kWakeEvents, 0);
  for (int i = 0; i < ready; ++i) {
    // A hang-up is reported for as long as the descriptor stays in the set, which would end every
    // wait at once, so it is taken out below.
    if (events[i].data.u32 == kLocalTag && (events[i].events & (EPOLLHUP | EPOLLERR)) != 0) {
      localHungUp_ = true;
    }
  }
  FollowLocalDescriptor();
  server_.Service();
}

void WatchedConsole::FollowLocalDescriptor() {
  const int descriptor = localHungUp_ ? -1 : local_.KeyDescriptor();
  if (descriptor == localDescriptor_) return;
  if (localDescriptor_ >= 0) epoll_ctl(wake_.Get(), EPOLL_CTL_DEL, localDescriptor_, nullptr);
  // A failed registration leaves -1, so the next call sees a difference and tries again.
  localDescriptor_ =
      descriptor >= 0 && Register(wake_.Get(), descriptor, kLocalTag) ? descriptor : -1;
}

}  // namespace harrow
