// A run directory of a test's own and a hand-driven watcher, for the watch
// socket tests. The door's server is single-threaded and never waits, so a
// test steps it by hand between the watcher's reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/screen/screen_buffer.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_protocol.h"

namespace harrow::testing {

// A fresh directory under the system's temporary directory; the run
// directory is a folder inside it that the code under test makes itself.
class ScratchRunDirectory {
 public:
  ScratchRunDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harrow-watch-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) base_ = pattern;
  }
  ~ScratchRunDirectory() { std::filesystem::remove_all(base_); }
  ScratchRunDirectory(const ScratchRunDirectory&) = delete;
  ScratchRunDirectory& operator=(const ScratchRunDirectory&) = delete;

  const std::string& Base() const { return base_; }
  std::string Run() const { return base_ + "/run"; }

 private:
  std::string base_;
};

inline int ConnectUnix(const std::string& path) {
  const std::optional<sockaddr_un> address = SocketAddress(path);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!address || (socket >= 0 && connect(socket, reinterpret_cast<const sockaddr*>(&*address),
                                          sizeof *address) != 0)) {
    close(socket);
    return -1;
  }
  return socket;
}

// A watcher's end of the socket that reads only when told to.
class TestWatcher {
 public:
  explicit TestWatcher(const std::string& path) : socket_(ConnectUnix(path)) {}
  ~TestWatcher() { Hangup(); }
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  bool Connected() const { return socket_ >= 0; }
  void Hangup() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }

  // Reads what waits now and applies it; returns the frames read.
  std::vector<Frame> ReadWaiting() {
    std::vector<Frame> frames;
    char chunk[8192];
    ssize_t got;
    while ((got = recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      reader_.Feed(std::string_view(chunk, static_cast<size_t>(got)));
    }
    if (got == 0) ended_ = true;
    Frame frame;
    while (reader_.Next(frame) == FrameReader::Result::kFrame) {
      if (frame.type == FrameType::kHello) hello_ = DecodeHello(frame);
      ApplyToScreen(frame, screen_);
      frames.push_back(frame);
    }
    return frames;
  }
  // True once the door has closed this watcher's connection.
  bool Ended() {
    ReadWaiting();
    return ended_;
  }

  void SendBytes(const std::string& bytes) {
    ASSERT_EQ(send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void SendKey(const std::string& key) {
    std::string frame;
    AppendKey(frame, key);
    SendBytes(frame);
  }
  int Socket() const { return socket_; }

  const ScreenBuffer& Screen() const { return screen_; }
  const std::optional<Hello>& DoorHello() const { return hello_; }

 private:
  int socket_;
  FrameReader reader_;
  ScreenBuffer screen_;
  std::optional<Hello> hello_;
  bool ended_ = false;
};

inline int CountFrames(const std::vector<Frame>& frames, FrameType type) {
  int count = 0;
  for (const Frame& frame : frames) count += frame.type == type ? 1 : 0;
  return count;
}

// Plays a watcher's part in the exit to a shell, on a thread of its own
// while the door waits: waits for the door's request, then says the shell
// has ended. asked tells whether the request came.
inline std::thread AnswerShellRequest(TestWatcher& watcher, bool& asked) {
  return std::thread([&watcher, &asked] {
    pollfd readable{watcher.Socket(), POLLIN, 0};
    while (!asked && poll(&readable, 1, 5000) > 0) {
      asked = CountFrames(watcher.ReadWaiting(), FrameType::kShell) == 1;
    }
    std::string done;
    AppendFrame(done, FrameType::kShellDone);
    watcher.SendBytes(done);
  });
}

}  // namespace harrow::testing
