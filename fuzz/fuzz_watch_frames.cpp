// Feeds arbitrary bytes to both ends of the watch socket: as a watcher's
// stream to the door's server, over a real socket in a scratch run
// directory, and as a door's stream to the watcher's frame reader and
// screen.
//
// The first byte sets the size of the pieces the watcher's bytes are sent in,
// so that frames are cut at every place.
//
// Invariants: the server stays open and never gives out a key that is not one
// character or the character 0 and a scan code; a watcher arriving after the
// bytes gets the whole screen; the watcher's screen keeps its cursor inside
// the 80 x 25 cells.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/screen/screen_buffer.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_protocol.h"
#include "services/watch/watch_server.h"

namespace {

using harrow::Frame;
using harrow::FrameReader;
using harrow::ScreenBuffer;

constexpr int kNode = 1;
constexpr size_t kExtendedKeySize = 2;

// A scratch folder of this run's own, removed again when the fuzzer exits.
std::filesystem::path scratch;

void RemoveScratch() { std::filesystem::remove_all(scratch); }

const std::string& RunDirectory() {
  static const std::string directory = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "harrow-fuzz-watch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch = pattern;
    std::atexit(RemoveScratch);
    return pattern + "/run";
  }();
  return directory;
}

int Connect(const std::string& path) {
  const std::optional<sockaddr_un> address = harrow::SocketAddress(path);
  const int watcher = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!address ||
      connect(watcher, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    std::abort();
  }
  return watcher;
}

void CheckKeys(harrow::WatchServer& server) {
  while (std::optional<harrow::WatcherKey> key = server.NextKey()) {
    const bool normal = key->key.size() == 1;
    const bool extended = key->key.size() == kExtendedKeySize && key->key[0] == '\0';
    if (!normal && !extended) std::abort();
  }
}

// A watcher arriving now must get the whole screen the door offered.
void CheckFreshWatcher(harrow::WatchServer& server, const ScreenBuffer& offered) {
  const int watcher = Connect(server.SocketPath());
  server.Service();
  FrameReader reader;
  char chunk[8192];
  ssize_t got;
  while ((got = recv(watcher, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
    reader.Feed(std::string_view(chunk, static_cast<size_t>(got)));
  }
  close(watcher);
  ScreenBuffer seen;
  Frame frame;
  while (reader.Next(frame) == FrameReader::Result::kFrame) harrow::ApplyToScreen(frame, seen);
  if (!(seen == offered)) std::abort();
}

void WatcherBytesToTheDoor(const uint8_t* data, size_t size) {
  harrow::WatchServer server;
  if (!server.Open(RunDirectory(), harrow::Hello{kNode, "Fuzz Caller"}).empty()) std::abort();
  ScreenBuffer screen;
  screen.PutText(0, 0, "Which one?", 0x0F);
  server.Offer(screen);
  const int watcher = Connect(server.SocketPath());
  server.Service();
  const size_t piece = size == 0 ? 1 : data[0] % 16 + 1;
  for (size_t at = 1; at < size; at += piece) {
    const size_t length = std::min(piece, size - at);
    if (send(watcher, data + at, length, MSG_NOSIGNAL) < 0) break;
    server.Service();
    CheckKeys(server);
  }
  close(watcher);
  server.Service();
  if (!server.IsOpen() || server.WatcherCount() != 0) std::abort();
  CheckFreshWatcher(server, screen);
}

void DoorBytesToTheWatcher(const uint8_t* data, size_t size) {
  FrameReader reader;
  reader.Feed(std::string_view(reinterpret_cast<const char*>(data), size));
  ScreenBuffer screen;
  Frame frame;
  while (reader.Next(frame) == FrameReader::Result::kFrame) {
    harrow::ApplyToScreen(frame, screen);
    harrow::DecodeHello(frame);
    if (screen.CursorRow() >= harrow::kScreenRows) std::abort();
    if (screen.CursorColumn() >= harrow::kScreenColumns) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WatcherBytesToTheDoor(data, size);
  DoorBytesToTheWatcher(data, size);
  return 0;
}
