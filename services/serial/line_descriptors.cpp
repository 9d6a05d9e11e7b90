/*
 * Holds a connection's descriptors so that reads and writes on them don't wait, and puts back the
 * settings it changed when it lets go. Adopt and OpenPath both release what was held before
 * filling an end. An end either owns a descriptor made here or borrows the caller's, and remembers
 * what it found there. When one descriptor serves both directions, only read_ is filled. Read,
 * Write and WriteBufferSize choose their system call by the end's socket mark.
 */
#include "services/serial/line_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "services/serial/descriptor_kind.h"

namespace harrow {

namespace {

constexpr const char* kOwnDescriptors = "/proc/self/fd";

// A new open file description of what descriptor refers to, non-blocking;
// none where the system has no /proc or refuses (a socket always does).
UniqueFd Reopen(int descriptor, int accessMode) {
  const std::string path = std::string(kOwnDescriptors) + "/" + std::to_string(descriptor);
  return UniqueFd(open(path.c_str(), accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// The process's own descriptor of the socket path leads to, duplicated;
// none when path is no socket of this process.
UniqueFd DuplicateOwnSocket(const std::string& path) {
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0 || !S_ISSOCK(wanted.st_mode)) return {};
  DIR* directory = opendir(kOwnDescriptors);
  if (directory == nullptr) return {};
  UniqueFd duplicate;
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", where strtol converts nothing.
    if (end == entry->d_name || *end != '\0') continue;
    struct stat status;
    const int descriptor = static_cast<int>(number);
    // Device and inode together identify the socket, whatever descriptor number it has here.
    if (fstat(descriptor, &status) == 0 && status.st_dev == wanted.st_dev &&
        status.st_ino == wanted.st_ino) {
      // The duplicate shares the original's open file, so setting O_NONBLOCK on it would change
      // the original too.
      duplicate = UniqueFd(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
      break;
    }
  }
  closedir(directory);
  return duplicate;
}

}  // namespace

// Without TCP_NODELAY the kernel holds each small write back until the
// previous one is acknowledged, which on a fast link slows a streaming list
// several times over and delays a key's echo. The board gets its own
// setting back at release.
void LineDescriptors::TakeAsSocket(End& end) {
  end.socket = true;
  const int descriptor = end.Descriptor();
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  // Only a setting found off is changed and remembered, so foundNoDelay becomes 0 and ReleaseEnd,
  // testing for >= 0, restores it. A socket without this option fails the call and stays as it is.
  if (getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0 && noDelay == 0) {
    const int on = 1;
    if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
      end.foundNoDelay = noDelay;
  }
}

bool LineDescriptors::AdoptEnd(int descriptor, int accessMode, End& end) {
  const DescriptorKind kind = DescribeDescriptor(descriptor);
  if (kind == DescriptorKind::Closed) return false;
  if (kind == DescriptorKind::Socket) {
    end.borrowed = descriptor;
    TakeAsSocket(end);
    return true;
  }
  end.owned = Reopen(descriptor, accessMode);
  if (end.owned.IsOpen()) return true;
  // With no file of its own, the end must change the flags every holder of this open file sees, so
  // the old ones are kept for ReleaseEnd.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  end.borrowed = descriptor;
  end.foundFlags = flags;
  return true;
}

void LineDescriptors::ReleaseEnd(End& end) {
  if (end.foundNoDelay >= 0)
    setsockopt(end.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &end.foundNoDelay,
               sizeof end.foundNoDelay);
  if (end.foundFlags >= 0) fcntl(end.borrowed, F_SETFL, end.foundFlags);
  end = End{};  // closes what was opened here
}

bool LineDescriptors::Adopt(int readDescriptor, int writeDescriptor) {
  Release();
  // Set before any end is adopted, because Release reads it to decide whether write_ needs undoing
  // when the second end fails.
  oneDescriptor_ = readDescriptor == writeDescriptor;
  if (oneDescriptor_) {
    if (AdoptEnd(readDescriptor, O_RDWR, read_)) return true;
  } else if (AdoptEnd(readDescriptor, O_RDONLY, read_) &&
             AdoptEnd(writeDescriptor, O_WRONLY, write_)) {
    return true;
  }
  Release();
  return false;
}

bool LineDescriptors::OpenPath(const std::string& path) {
  Release();
  oneDescriptor_ = true;
  UniqueFd descriptor(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!descriptor.IsOpen()) {
    // Opening a socket through a path fails with ENXIO, so only that error leads to the search
    // among the process's own descriptors.
    if (errno != ENXIO) return false;
    read_.owned = DuplicateOwnSocket(path);
    if (!read_.owned.IsOpen()) return false;
    TakeAsSocket(read_);
    return true;
  }
  const DescriptorKind kind = DescribeDescriptor(descriptor.Get());
  if (kind != DescriptorKind::Terminal && kind != DescriptorKind::Pipe) return false;
  read_.owned = std::move(descriptor);
  return true;
}

void LineDescriptors::Release() {
  // The reverse of the order of adoption. If both ends borrow one open file, write_ found
  // O_NONBLOCK already set by read_, so read_'s flags must be put back last.
  if (!oneDescriptor_) ReleaseEnd(write_);
  ReleaseEnd(read_);
  write_ = End{};
  oneDescriptor_ = false;
}

ssize_t LineDescriptors::Read(std::span<uint8_t> into) const {
  // A socket's own flags are never changed here, so each call asks not to wait.
  if (read_.socket) return recv(read_.Descriptor(), into.data(), into.size(), MSG_DONTWAIT);
  return read(read_.Descriptor(), into.data(), into.size());
}

ssize_t LineDescriptors::Write(std::span<const uint8_t> bytes) const {
  const End& end = WriteEnd();
  if (end.socket)
    return send(end.Descriptor(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(end.Descriptor(), bytes.data(), bytes.size());
}

size_t LineDescriptors::WriteBufferSize() const {
  const End& end = WriteEnd();
  int size = 0;
  if (end.socket) {
    socklen_t length = sizeof size;
    if (getsockopt(end.Descriptor(), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) size = 0;
  } else if (DescribeDescriptor(end.Descriptor()) == DescriptorKind::Pipe) {
    size = fcntl(end.Descriptor(), F_GETPIPE_SZ);
  }
  // A failed pipe query gives -1, which becomes 0, the same answer as for a terminal.
  return static_cast<size_t>(std::max(size, 0));
}

}  // namespace harrow
