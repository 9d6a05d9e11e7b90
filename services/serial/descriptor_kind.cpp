/*
 * Classifies a descriptor by its fstat mode, then by isatty, and for a connection also asks the
 * socket for its type and peer.
 */
#include "services/serial/descriptor_kind.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harrow {

DescriptorKind DescribeDescriptor(int descriptor) {
  struct stat status;
  // Any fstat failure counts as Closed, not just a bad descriptor number.
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return DescriptorKind::Closed;
  if (S_ISSOCK(status.st_mode)) return DescriptorKind::Socket;
  if (S_ISFIFO(status.st_mode)) return DescriptorKind::Pipe;
  if (isatty(descriptor)) return DescriptorKind::Terminal;
  return DescriptorKind::File;
}

bool IsConnectedStreamSocket(int descriptor) {
  if (DescribeDescriptor(descriptor) != DescriptorKind::Socket) return false;
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
    return false;
  sockaddr_storage peer;
  socklen_t peerLength = sizeof peer;
  // Only success matters: getpeername fails while the socket has no peer, and the address is
  // discarded.
  return getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

}  // namespace harrow
