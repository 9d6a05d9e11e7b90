/*
 * Packs hellos, screen rows, cursor states and keys into length-prefixed frames and unpacks them
 * on the other side. Each encoder builds its payload first and hands it to AppendFrame, which puts
 * the header in front. FrameReader cuts the incoming stream back into frames but checks only their
 * length, so the decoders and ApplyToScreen test type, size and ranges before they use a payload.
 */
#include "services/watch/watch_protocol.h"

#include "services/screen/screen_buffer.h"

namespace harrow {

namespace {

constexpr size_t kHelloFixedBytes = 3;  // version, node low, node high
constexpr size_t kRowPayloadSize = 1 + kScreenColumns * 2;
constexpr size_t kCursorPayloadSize = 3;
constexpr size_t kExtendedKeySize = 2;
constexpr unsigned kByteBits = 8;
constexpr unsigned kByteMask = 0xFF;
// Cut the buffer's consumed front once it is this long, not at every frame.
constexpr size_t kCompactThreshold = 4096;

// Goes through uint8_t because char may be signed: a length byte of 0xFF would otherwise turn into
// -1. Nothing is bounds-checked here, so callers test the size first.
uint8_t ByteAt(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

void AppendByte(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & kByteMask));
}

}  // namespace

// The length goes out low byte first: 256 becomes 0, 1. A payload longer than kMaxFramePayload
// would be refused by the reader as kBad.
void AppendFrame(std::string& out, FrameType type, std::string_view payload) {
  AppendByte(out, static_cast<uint8_t>(type));
  AppendByte(out, payload.size());
  AppendByte(out, payload.size() >> kByteBits);
  out.append(payload);
}

void AppendHello(std::string& out, const Hello& hello) {
  std::string payload;
  AppendByte(payload, kWatchProtocolVersion);
  // Node 300 is sent as 44 and 1, and DecodeHello joins them again as 44 | (1 << 8).
  AppendByte(payload, static_cast<unsigned>(hello.node));
  AppendByte(payload, static_cast<unsigned>(hello.node) >> kByteBits);
  payload += hello.callerName.substr(0, kMaxCallerNameBytes);
  AppendFrame(out, FrameType::kHello, payload);
}

void AppendRow(std::string& out, const ScreenBuffer& screen, int row) {
  std::string payload;
  payload.reserve(kRowPayloadSize);
  AppendByte(payload, static_cast<unsigned>(row));
  for (int column = 0; column < kScreenColumns; ++column) {
    const Cell& cell = screen.At(row, column);
    AppendByte(payload, cell.character);
    AppendByte(payload, cell.attribute);
  }
  AppendFrame(out, FrameType::kRow, payload);
}

void AppendCursor(std::string& out, const ScreenBuffer& screen) {
  std::string payload;
  AppendByte(payload, static_cast<unsigned>(screen.CursorRow()));
  AppendByte(payload, static_cast<unsigned>(screen.CursorColumn()));
  AppendByte(payload, screen.CursorVisible() ? 1 : 0);
  AppendFrame(out, FrameType::kCursor, payload);
}

void AppendKey(std::string& out, std::string_view key) { AppendFrame(out, FrameType::kKey, key); }

std::optional<Hello> DecodeHello(const Frame& frame) {
  // A payload of just the fixed bytes passes and gives an empty name.
  if (frame.type != FrameType::kHello || frame.payload.size() < kHelloFixedBytes) return {};
  if (ByteAt(frame.payload, 0) != kWatchProtocolVersion) return {};
  Hello hello;
  hello.node = ByteAt(frame.payload, 1) | (ByteAt(frame.payload, 2) << kByteBits);
  hello.callerName = frame.payload.substr(kHelloFixedBytes);
  return hello;
}

bool ApplyToScreen(const Frame& frame, ScreenBuffer& screen) {
  const std::string& payload = frame.payload;
  if (frame.type == FrameType::kRow) {
    // Both checks come before the first Put, so a refused row changes no cell, and the exact size
    // keeps every index below inside the payload.
    if (payload.size() != kRowPayloadSize || ByteAt(payload, 0) >= kScreenRows) return false;
    const int row = ByteAt(payload, 0);
    for (int column = 0; column < kScreenColumns; ++column) {
      // Skips the row byte, then two bytes per column: column 3 is read from 7 and 8.
      const size_t at = 1 + static_cast<size_t>(column) * 2;
      screen.Put(row, column, Cell{ByteAt(payload, at), ByteAt(payload, at + 1)});
    }
    return true;
  }
  if (frame.type == FrameType::kCursor) {
    if (payload.size() != kCursorPayloadSize) return false;
    const int row = ByteAt(payload, 0), column = ByteAt(payload, 1);
    if (row >= kScreenRows || column >= kScreenColumns) return false;
    screen.MoveCursor(row, column);
    screen.SetCursorVisible(ByteAt(payload, 2) != 0);
    return true;
  }
  return false;
}

std::optional<std::string> DecodeKey(const Frame& frame) {
  if (frame.type != FrameType::kKey) return {};
  const std::string& key = frame.payload;
  const bool normal = key.size() == 1;
  // Two ordinary characters in one frame are refused; a second byte is accepted only after a zero.
  const bool extended = key.size() == kExtendedKeySize && key[0] == '\0';
  if (!normal && !extended) return {};
  return key;
}

FrameReader::Result FrameReader::Next(Frame& frame) {
  const std::string_view waiting = std::string_view(pending_).substr(consumed_);
  if (waiting.size() < kFrameHeaderSize) return Result::kNeedMore;
  const size_t length = ByteAt(waiting, 1) | (ByteAt(waiting, 2) << kByteBits);
  // Tested before waiting for the payload. Nothing is consumed, so later calls meet the same
  // header and return kBad again.
  if (length > kMaxFramePayload) return Result::kBad;
  if (waiting.size() < kFrameHeaderSize + length) return Result::kNeedMore;
  // An unknown type byte passes here; the decoders turn it down.
  frame.type = static_cast<FrameType>(ByteAt(waiting, 0));
  // Copied out before the buffer is cleared or cut below, which would leave the view dangling.
  frame.payload.assign(waiting.substr(kFrameHeaderSize, length));
  consumed_ += kFrameHeaderSize + length;
  if (consumed_ == pending_.size()) {
    pending_.clear();
    consumed_ = 0;
  } else if (consumed_ >= kCompactThreshold) {
    pending_.erase(0, consumed_);
    consumed_ = 0;
  }
  return Result::kFrame;
}

}  // namespace harrow
