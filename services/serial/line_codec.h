// What stands between a channel's rings and its descriptor: the telnet
// protocol on a telnet socket and UTF-8 for a caller whose terminal uses it.
// The rings always hold PC bytes, so their counts and the driver's result
// codes do not depend on either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/serial/telnet_filter.h"
#include "services/serial/utf8_codec.h"

namespace harrow {

struct LineTranslation {
  bool telnet = false;
  bool utf8 = false;
};

// Bytes for the line made from queued PC bytes.
struct EncodedBytes {
  std::span<const uint8_t> line;
  size_t taken = 0;  // PC bytes they stand for
};

class LineCodec {
 public:
  // PC bytes taken from one queue at a time by Encode.
  static constexpr size_t kEncodeChunk = 1024;

  // Sets what is translated and forgets any sequence under way.
  void Configure(LineTranslation translation);

  // The line's bytes of a leading part of pcBytes: pcBytes itself where
  // nothing needs translating, else a chunk translated into the codec's own
  // buffer, valid until the next call.
  EncodedBytes Encode(std::span<const uint8_t> pcBytes);
  // Turns bytes read from the line into PC bytes in place; returns how many
  // are left at its start.
  size_t Decode(std::span<uint8_t> lineBytes);

 private:
  LineTranslation translation_;
  TelnetInput telnetInput_;
  Utf8Input utf8Input_;
  std::array<uint8_t, kEncodeChunk * kUtf8Growth> utf8Buffer_{};
  std::array<uint8_t, kEncodeChunk * kUtf8Growth * kTelnetEscapeGrowth> escapeBuffer_{};
};

}  // namespace harrow
