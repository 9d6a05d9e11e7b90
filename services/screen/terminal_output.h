// Bytes for a terminal that may stop reading at any moment (a session on
// hold, a stalled link): what it does not take now is kept, in order, for
// the next try, and nothing ever waits for it but the bounded drain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/unique_fd.h"

namespace harrow {

// A write that never waits. With sharedFile set the descriptor's open file
// is one that others share and that waits: it is made non-blocking for the
// one write and put back. Safe in a signal handler. The bytes written, or
// -1 with errno.
ptrdiff_t WriteWithoutWaiting(int descriptor, bool sharedFile, const char* bytes, size_t count);

class TerminalOutput {
 public:
  // The terminal on the descriptor, written through a non-blocking file of
  // its own where one can be opened on the same device, else through the
  // descriptor itself made non-blocking for each write.
  explicit TerminalOutput(int descriptor);

  // Where bytes are added for the next Flush.
  std::string& Queue() { return queued_; }
  void Add(std::string_view bytes) { queued_.append(bytes); }
  // Writes what the terminal takes now; true when nothing is left. A
  // terminal that has gone takes everything.
  bool Flush();
  bool Idle() const { return sent_ == queued_.size(); }
  // Waits up to the time for the terminal to take the rest, without using
  // the processor; a signal ends the wait. True when nothing is left.
  bool Drain(int milliseconds);
  // Forgets what the terminal did not take.
  void Drop();

  // For a signal handler that writes on its own.
  int Descriptor() const { return descriptor_; }
  bool SharedFile() const { return !ownFile_.IsOpen(); }

 private:
  UniqueFd ownFile_;
  int descriptor_;
  std::string queued_;
  size_t sent_ = 0;
};

}  // namespace harrow
