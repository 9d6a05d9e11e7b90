#include "services/serial/line_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace harrow {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Text(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Encodes all of pc, piece after piece, as the service thread does.
std::string EncodeAll(LineCodec& codec, const std::string& pc) {
  std::string line;
  std::span<const uint8_t> left = Bytes(pc);
  while (!left.empty()) {
    const EncodedBytes encoded = codec.Encode(left);
    EXPECT_GT(encoded.taken, 0u);
    line += Text(encoded.line);
    left = left.subspan(encoded.taken);
  }
  return line;
}

std::string Decode(LineCodec& codec, std::string line) {
  const size_t kept = codec.Decode({reinterpret_cast<uint8_t*>(line.data()), line.size()});
  return line.substr(0, kept);
}

TEST(LineCodec, EncodesEachTranslation) {
  const struct {
    const char* what;
    LineTranslation translation;
    std::string pc, line;
  } cases[] = {
      {"none", {false, false}, "\xFF\xC4\r\n", "\xFF\xC4\r\n"},
      {"telnet", {true, false}, "a\xFF\xC4", "a\xFF\xFF\xC4"},
      {"UTF-8", {false, true}, "a\xFF\xC4", "a\u00A0\u2500"},
      {"both: UTF-8 has no 255 to escape", {true, true}, "a\xFF\xC4", "a\u00A0\u2500"},
  };
  for (const auto& c : cases) {
    LineCodec codec;
    codec.Configure(c.translation);
    EXPECT_EQ(EncodeAll(codec, c.pc), c.line) << c.what;
  }
}

// Untranslated bytes are handed on as they are, whole; translated ones a
// chunk at a time from the codec's own buffer.
TEST(LineCodec, PlainTextIsWrittenWithoutACopy) {
  LineCodec codec;
  codec.Configure({true, false});
  const std::string list(3 * LineCodec::kEncodeChunk, 'x');
  const EncodedBytes plain = codec.Encode(Bytes(list));
  EXPECT_EQ(plain.taken, list.size());
  EXPECT_EQ(plain.line.data(), Bytes(list).data());

  const std::string withIac = list + "\xFF";
  const EncodedBytes escaped = codec.Encode(Bytes(withIac));
  EXPECT_EQ(escaped.taken, LineCodec::kEncodeChunk);
  EXPECT_EQ(EncodeAll(codec, withIac), list + "\xFF\xFF");
}

// Telnet commands frame whatever they carry, so they come out first, also
// from the middle of a UTF-8 character; the next Configure forgets a
// sequence under way.
TEST(LineCodec, DecodesTelnetAroundUtf8) {
  LineCodec codec;
  codec.Configure({true, true});
  EXPECT_EQ(Decode(codec, "\xE2\x94\xFF\xFB\x01\x80\r\n"), "\xC4\r");
  EXPECT_EQ(Decode(codec, "\xFF\xFA\x18\xC3"), "");
  EXPECT_EQ(Decode(codec, "\xA9\xFF\xF0\xC3"), "");
  EXPECT_EQ(Decode(codec, "\xA9"), "\x82");

  EXPECT_EQ(Decode(codec, "\xFF\xFA"), "");
  codec.Configure({true, true});
  EXPECT_EQ(Decode(codec, "ok"), "ok");
  codec.Configure({false, false});
  EXPECT_EQ(Decode(codec, "\xFF\xFB\x01"), "\xFF\xFB\x01");
}

}  // namespace
}  // namespace harrow
