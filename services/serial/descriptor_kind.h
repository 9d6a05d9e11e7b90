// What an inherited descriptor is, for a start-up that is handed the
// caller's connection (a socket, standard input and output, a handle named
// in a drop file) and must refuse one that cannot be it.
#pragma once

namespace harrow {

enum class DescriptorKind {
  Closed,  // not an open descriptor
  Socket,
  Pipe,      // a pipe or FIFO
  Terminal,  // a serial device or pseudo-terminal
  File,      // anything else: a file, a device that is not a terminal
};

DescriptorKind DescribeDescriptor(int descriptor);

// A stream socket with a peer: one a telnet caller can be on. A listening or
// unconnected socket is not.
bool IsConnectedStreamSocket(int descriptor);

}  // namespace harrow
