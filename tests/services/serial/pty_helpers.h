// Pseudo-terminal fixtures for tests of the caller's line: a pty pair whose
// slave stands for the caller's device and whose master plays the caller,
// and waits that block on descriptors up to a deadline instead of sleeping.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace harrow::testing {

constexpr std::chrono::milliseconds kDeadline{3000};

struct PtyPair {
  PtyPair() {
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      path = name;
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~PtyPair() {
    CloseMaster();
    if (slave >= 0) close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Bytes the kernel holds for the slave side that nobody has read yet.
  int PendingForSlave() const {
    int pending = 0;
    ioctl(slave, FIONREAD, &pending);
    return pending;
  }

  int master = -1;
  int slave = -1;
  std::string path;
};

inline int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Re-checks condition each time descriptor becomes readable (its readiness
// is consumed by drain), until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition, int descriptor,
                      const std::function<void()>& drain,
                      std::chrono::milliseconds limit = kDeadline, int recheckMilliseconds = -1) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    int wait = MillisecondsLeft(deadline);
    if (wait == 0) return false;
    if (recheckMilliseconds >= 0 && recheckMilliseconds < wait) wait = recheckMilliseconds;
    pollfd watched{descriptor, POLLIN, 0};
    if (poll(&watched, 1, wait) > 0 && drain) drain();
  }
  return true;
}

// Reads exactly count bytes from a nonblocking descriptor, or fewer when the
// deadline passes first.
inline std::string ReadBytes(int descriptor, size_t count,
                             std::chrono::milliseconds limit = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string got;
  char buffer[4096];
  while (got.size() < count) {
    const ssize_t n = read(descriptor, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
      continue;
    }
    const int wait = MillisecondsLeft(deadline);
    if (wait == 0) break;
    pollfd watched{descriptor, POLLIN, 0};
    poll(&watched, 1, wait);
  }
  return got;
}

// Writes all of text to a nonblocking descriptor, waiting for room.
inline bool WriteBytes(int descriptor, const std::string& text,
                       std::chrono::milliseconds limit = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(descriptor, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int wait = MillisecondsLeft(deadline);
    if (wait == 0) return false;
    pollfd watched{descriptor, POLLOUT, 0};
    poll(&watched, 1, wait);
  }
  return true;
}

// Nothing readable on descriptor right now.
inline bool NothingReadable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) == 0;
}

}  // namespace harrow::testing
