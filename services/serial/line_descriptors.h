// The descriptors of a caller's line as the driver's service thread uses
// them: never blocking, and left as they were found for whoever handed them
// over. A socket is read and written with calls that do not wait, so the
// status flags it shares with the board are never touched; any other handed
// descriptor is reopened for a description of the driver's own where the
// system allows, so even a door killed outright leaves the board's
// descriptors blocking as they were. On a TCP socket the door's small writes
// go out at once while it runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "support/unique_fd.h"

namespace harrow {

class LineDescriptors {
 public:
  LineDescriptors() = default;
  ~LineDescriptors() { Release(); }
  LineDescriptors(const LineDescriptors&) = delete;
  LineDescriptors& operator=(const LineDescriptors&) = delete;

  // Takes over descriptors the board handed to the door (they may be one
  // and the same). Fails when one is not open.
  bool Adopt(int readDescriptor, int writeDescriptor);
  // Opens a device path: a terminal, a pipe or FIFO, or a socket named
  // through the process's own descriptors (/proc/self/fd/N, /dev/stdin), which
  // cannot be opened as a file. Fails for anything else.
  bool OpenPath(const std::string& path);
  // Closes what the driver opened and puts back what it changed; never shuts
  // a socket down, so the board can take its caller back on it.
  void Release();

  bool IsOpen() const { return read_.Descriptor() >= 0; }
  int ReadDescriptor() const { return read_.Descriptor(); }
  int WriteDescriptor() const { return WriteEnd().Descriptor(); }

  // read() and write() that never wait and never raise SIGPIPE.
  ssize_t Read(std::span<uint8_t> into) const;
  ssize_t Write(std::span<const uint8_t> bytes) const;
  // How many bytes the kernel holds for the line's output: a socket's send
  // buffer or a pipe's size; 0 for a terminal or when the system does not say.
  size_t WriteBufferSize() const;

 private:
  // One end holds either a descriptor of its own or one of the board's.
  struct End {
    UniqueFd owned;     // opened or duplicated here, closed at release
    int borrowed = -1;  // the board's own, used in place and never closed here
    bool socket = false;
    int foundFlags = -1;    // status flags changed on a shared description, to put back
    int foundNoDelay = -1;  // TCP_NODELAY of a TCP socket as found, to put back

    int Descriptor() const { return owned.IsOpen() ? owned.Get() : borrowed; }
  };
  static bool AdoptEnd(int descriptor, int accessMode, End& end);
  static void TakeAsSocket(End& end);
  static void ReleaseEnd(End& end);
  const End& WriteEnd() const { return oneDescriptor_ ? read_ : write_; }

  End read_;
  End write_;
  bool oneDescriptor_ = false;
};

}  // namespace harrow
