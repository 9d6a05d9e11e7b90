#include "services/serial/line_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "services/serial/descriptor_kind.h"

namespace harrow {

namespace {

constexpr const char* kOwnDescriptors = "/proc/self/fd";

// A new open file description of what descriptor refers to, non-blocking;
// -1 where the system has no /proc or refuses (a socket always does).
int Reopen(int descriptor, int accessMode) {
  const std::string path = std::string(kOwnDescriptors) + "/" + std::to_string(descriptor);
  return open(path.c_str(), accessMode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// The process's own descriptor of the socket path leads to, duplicated; -1
// when path is no socket of this process.
int DuplicateOwnSocket(const std::string& path) {
  struct stat wanted;
  if (stat(path.c_str(), &wanted) != 0 || !S_ISSOCK(wanted.st_mode)) return -1;
  DIR* directory = opendir(kOwnDescriptors);
  if (directory == nullptr) return -1;
  int duplicate = -1;
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    struct stat status;
    const int descriptor = static_cast<int>(number);
    if (fstat(descriptor, &status) == 0 && status.st_dev == wanted.st_dev &&
        status.st_ino == wanted.st_ino) {
      duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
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
LineDescriptors::End LineDescriptors::SocketEnd(int descriptor, bool owned) {
  End end{descriptor, true, owned, -1, -1};
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  if (getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0 && noDelay == 0) {
    const int on = 1;
    if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
      end.foundNoDelay = noDelay;
  }
  return end;
}

bool LineDescriptors::AdoptEnd(int descriptor, int accessMode, End& end) {
  const DescriptorKind kind = DescribeDescriptor(descriptor);
  if (kind == DescriptorKind::Closed) return false;
  if (kind == DescriptorKind::Socket) {
    end = SocketEnd(descriptor, false);
    return true;
  }
  const int reopened = Reopen(descriptor, accessMode);
  if (reopened >= 0) {
    end = End{reopened, false, true, -1, -1};
    return true;
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  end = End{descriptor, false, false, flags, -1};
  return true;
}

void LineDescriptors::ReleaseEnd(End& end) {
  if (end.foundNoDelay >= 0)
    setsockopt(end.descriptor, IPPROTO_TCP, TCP_NODELAY, &end.foundNoDelay,
               sizeof end.foundNoDelay);
  if (end.owned) {
    close(end.descriptor);
  } else if (end.foundFlags >= 0) {
    fcntl(end.descriptor, F_SETFL, end.foundFlags);
  }
  end = End{};
}

bool LineDescriptors::Adopt(int readDescriptor, int writeDescriptor) {
  Release();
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
  const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    const int socket = errno == ENXIO ? DuplicateOwnSocket(path) : -1;
    if (socket < 0) return false;
    read_ = SocketEnd(socket, true);
    return true;
  }
  const DescriptorKind kind = DescribeDescriptor(descriptor);
  if (kind != DescriptorKind::Terminal && kind != DescriptorKind::Pipe) {
    close(descriptor);
    return false;
  }
  read_ = End{descriptor, false, true, -1, -1};
  return true;
}

void LineDescriptors::Release() {
  if (!oneDescriptor_) ReleaseEnd(write_);
  ReleaseEnd(read_);
  write_ = End{};
  oneDescriptor_ = false;
}

ssize_t LineDescriptors::Read(std::span<uint8_t> into) const {
  if (read_.socket) return recv(read_.descriptor, into.data(), into.size(), MSG_DONTWAIT);
  return read(read_.descriptor, into.data(), into.size());
}

ssize_t LineDescriptors::Write(std::span<const uint8_t> bytes) const {
  const End& end = WriteEnd();
  if (end.socket)
    return send(end.descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return write(end.descriptor, bytes.data(), bytes.size());
}

}  // namespace harrow
