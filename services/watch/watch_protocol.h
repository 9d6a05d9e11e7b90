// The frames a door and its watchers exchange over the watch socket. Each
// frame is a type byte, a 16-bit little-endian payload length and the
// payload; a reader never trusts a length beyond kMaxFramePayload, so a
// peer that sends garbage is noticed instead of being waited for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harrow {

class ScreenBuffer;

constexpr uint8_t kWatchProtocolVersion = 1;
constexpr size_t kFrameHeaderSize = 3;
constexpr size_t kMaxFramePayload = 256;
constexpr size_t kMaxCallerNameBytes = 80;
// The hello carries the node in 16 bits, so no node above this is watched.
constexpr int kHighestWatchedNode = 65535;

// The PC key (0, then F5's scan code) with which the sysop asks the door for
// a shell: a watcher runs one only in answer to it.
constexpr std::string_view kShellKey{"\0\x3F", 2};

enum class FrameType : uint8_t {
  // Door to watcher.
  kHello = 'H',   // version, node (16-bit), the caller's name
  kRow = 'R',     // row number, then (character, attribute) for each column
  kCursor = 'C',  // row, column, shown (0 or 1)
  kBell = 'B',    // the local screen rang its bell
  kShell = 'S',   // run the sysop's shell on the watcher's terminal now
  // Watcher to door.
  kKey = 'K',        // one PC key: a character, or 0 and a scan code
  kShellDone = 'D',  // the watcher's shell has ended
};

struct Frame {
  FrameType type{};
  std::string payload;
};

struct Hello {
  int node = 0;
  std::string callerName;
};

// Encoders append one frame to out.
void AppendFrame(std::string& out, FrameType type, std::string_view payload = {});
void AppendHello(std::string& out, const Hello& hello);
void AppendRow(std::string& out, const ScreenBuffer& screen, int row);
void AppendCursor(std::string& out, const ScreenBuffer& screen);
void AppendKey(std::string& out, std::string_view key);

// The hello's fields; none when the payload is no hello of this version.
std::optional<Hello> DecodeHello(const Frame& frame);
// A row or cursor frame put into the screen; false when the frame is
// malformed (the screen is then left as it was).
bool ApplyToScreen(const Frame& frame, ScreenBuffer& screen);
// The key a key frame carries; none when it is not a well-formed PC key.
std::optional<std::string> DecodeKey(const Frame& frame);

// Collects bytes from a stream and cuts them into frames. A frame cut
// between reads is kept until its rest arrives.
class FrameReader {
 public:
  enum class Result { kFrame, kNeedMore, kBad };

  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // The next whole frame; kBad when the header announces more than a frame
  // may hold (nothing further can be trusted from that stream).
  Result Next(Frame& frame);

 private:
  std::string pending_;
  size_t consumed_ = 0;
};

}  // namespace harrow
