#include "services/serial/line_codec.h"

#include <algorithm>
#include <cstring>

namespace harrow {

void LineCodec::Configure(LineTranslation translation) {
  translation_ = translation;
  telnetInput_.Reset();
  utf8Input_.Reset();
}

// A list of plain text holds no 255, so on a telnet socket most output is
// written as it is queued, without a copy.
EncodedBytes LineCodec::Encode(std::span<const uint8_t> pcBytes) {
  if (pcBytes.empty()) return {pcBytes, 0};
  const bool hasIac =
      translation_.telnet && std::memchr(pcBytes.data(), kTelnetIac, pcBytes.size()) != nullptr;
  if (!translation_.utf8 && !hasIac) return {pcBytes, pcBytes.size()};

  const std::span<const uint8_t> chunk = pcBytes.first(std::min(pcBytes.size(), kEncodeChunk));
  std::span<const uint8_t> line = chunk;
  if (translation_.utf8) line = {utf8Buffer_.data(), EncodeCp437AsUtf8(line, utf8Buffer_.data())};
  if (translation_.telnet) line = {escapeBuffer_.data(), TelnetEscape(line, escapeBuffer_.data())};
  return {line, chunk.size()};
}

// Telnet first: its commands frame the bytes, UTF-8 or not, that they carry.
size_t LineCodec::Decode(std::span<uint8_t> lineBytes) {
  size_t kept = lineBytes.size();
  if (translation_.telnet) kept = telnetInput_.Filter(lineBytes.first(kept));
  if (translation_.utf8) kept = utf8Input_.Decode(lineBytes.first(kept));
  return kept;
}

}  // namespace harrow
