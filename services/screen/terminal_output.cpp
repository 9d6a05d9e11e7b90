#include "services/screen/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace harrow {

namespace {

// A file of the process's own on the terminal the descriptor is open on,
// non-blocking, so that no other holder of the descriptor's file (the shell
// that started the door) sees its mode change; closed again unless it is
// the same device as the descriptor.
UniqueFd OpenOwnFile(int descriptor) {
  struct stat shared {};
  if (fstat(descriptor, &shared) != 0 || !S_ISCHR(shared.st_mode)) return UniqueFd();
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  UniqueFd own(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!own.IsOpen() || fstat(own.Get(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
      opened.st_rdev != shared.st_rdev)
    return UniqueFd();
  return own;
}

}  // namespace

ptrdiff_t WriteWithoutWaiting(int descriptor, bool sharedFile, const char* bytes, size_t count) {
  const int flags = sharedFile ? fcntl(descriptor, F_GETFL) : -1;
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  ssize_t written = 0;
  do {
    written = write(descriptor, bytes, count);
  } while (written < 0 && errno == EINTR);
  if (flags >= 0) {
    const int saved = errno;
    fcntl(descriptor, F_SETFL, flags);
    errno = saved;
  }
  return written;
}

TerminalOutput::TerminalOutput(int descriptor) : ownFile_(OpenOwnFile(descriptor)) {
  descriptor_ = ownFile_.IsOpen() ? ownFile_.Get() : descriptor;
}

bool TerminalOutput::Flush() {
  while (!Idle()) {
    const ptrdiff_t written = WriteWithoutWaiting(descriptor_, SharedFile(), queued_.data() + sent_,
                                                  queued_.size() - sent_);
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (written <= 0) break;  // the terminal has gone: nobody takes the rest
    sent_ += static_cast<size_t>(written);
  }
  Drop();
  return true;
}

bool TerminalOutput::Drain(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!Flush()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd room{descriptor_, POLLOUT, 0};
    if (left <= 0 || poll(&room, 1, static_cast<int>(left)) <= 0) return false;
  }
  return true;
}

void TerminalOutput::Drop() {
  queued_.clear();
  sent_ = 0;
}

}  // namespace harrow
