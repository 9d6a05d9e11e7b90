/*
 * Tests the translation between the PC character set (code page 437) and UTF-8 in both directions.
 * Encode turns PC bytes into line bytes in one call, while Decode feeds line bytes to a Utf8Input
 * in pieces of a chosen size. The decoder keeps a half-read character between calls, so the same
 * input must give the same result however it is cut.
 */
#include "services/serial/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrow {
namespace {

// The buffer allows kUtf8Growth bytes for each PC byte, then is trimmed to the length returned;
// "\xB0\xDB\xFE" takes nine, three for each character.
std::string Encode(const std::string& pc) {
  std::vector<uint8_t> line(pc.size() * kUtf8Growth);
  const size_t length =
      EncodeCp437AsUtf8({reinterpret_cast<const uint8_t*>(pc.data()), pc.size()}, line.data());
  return std::string(line.begin(), line.begin() + static_cast<long>(length));
}

// The piece size must not be 0, or start would never advance. The last piece may be shorter, as
// substr stops at the end.
std::string DecodeInPieces(Utf8Input& decoder, const std::string& line, size_t pieceSize) {
  std::string pc;
  for (size_t start = 0; start < line.size(); start += pieceSize) {
    std::string piece = line.substr(start, pieceSize);
    pc.append(piece, 0, decoder.Decode({reinterpret_cast<uint8_t*>(piece.data()), piece.size()}));
  }
  return pc;
}

std::string Decode(const std::string& line, size_t pieceSize = SIZE_MAX) {
  Utf8Input decoder;
  // The default size is cut down to the whole line, and an empty line still gets a piece size of
  // 1.
  return DecodeInPieces(decoder, line, std::max<size_t>(1, std::min(pieceSize, line.size())));
}

TEST(Utf8Codec, PcBytesGoOutAsTheirCharacters) {
  const struct {
    std::string pc, line;
  } cases[] = {
      {"plain \x1B[1m\r\n\x07\x7F", "plain \x1B[1m\r\n\x07\x7F"},
      {"\xC4\xC4", "\u2500\u2500"},
      {"\xFF", "\u00A0"},
      {"caf\x82 \x9A\xE1", "caf\u00E9 \u00DC\u00DF"},
      {"\xB0\xDB\xFE", "\u2591\u2588\u25A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.pc), c.line);
}

// Every PC byte comes back as itself, whole or one byte at a time.
TEST(Utf8Codec, EveryPcByteRoundTrips) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string line = Encode(all);
  EXPECT_EQ(Decode(line), all);
  EXPECT_EQ(Decode(line, 1), all);
  // A three-byte character is cut after its first or second byte, depending on where it starts.
  EXPECT_EQ(Decode(line, 2), all);
}

// The a and b around the bad bytes show that nothing next to them is lost. The overlong rows would
// spell "/" if their bits were simply joined, and the surrogate row would give U+D800.
TEST(Utf8Codec, WhatThePcSetLacksArrivesAsNothing) {
  const struct {
    const char* what;
    std::string line, pc;
  } cases[] = {
      {"a character outside the PC set", "a\u20ACb", "ab"},
      {"a four-byte character", "a\U0001F600b", "ab"},
      {"the glyph of a control code", "a\u2190\u263Ab", "ab"},
      {"a stray continuation byte",
       "a\x80\xBF"
       "b",
       "ab"},
      {"a lead byte without its continuation",
       "a\xC3"
       "b",
       "ab"},
      {"a three-byte form cut short",
       "a\xE2\x94"
       "b",
       "ab"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b",
       "ab"},
      {"an overlong three-byte form",
       "a\xE0\x80\xAF"
       "b",
       "ab"},
      {"a surrogate",
       "a\xED\xA0\x80"
       "b",
       "ab"},
      {"beyond U+10FFFF",
       "a\xF4\x90\x80\x80"
       "b",
       "ab"},
      {"bytes no UTF-8 has",
       "a\xFE\xFF\xF5"
       "b",
       "ab"},
      {"a new lead ends a cut-short one", "\xC3\xC3\xA9", "\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.line), c.pc) << c.what;
    // Here the decoder has to reject a bad form whose bytes come in separate calls.
    EXPECT_EQ(Decode(c.line, 1), c.pc) << c.what << ", a byte at a time";
  }
}

TEST(Utf8Codec, CharacterCutBetweenReadsIsFinishedByTheNext) {
  Utf8Input decoder;
  EXPECT_EQ(DecodeInPieces(decoder, "x\xE2\x94", 3), "x");
  // E2 94 from the call before and 80 from this one make U+2500, which is PC byte C4.
  EXPECT_EQ(DecodeInPieces(decoder, "\x80y", 2), "\xC4y");
  decoder.Reset();
  EXPECT_EQ(DecodeInPieces(decoder, "\xC3", 1), "");
  decoder.Reset();
  // Without the reset, C3 and A9 would join into U+00E9 and give "\x82z".
  EXPECT_EQ(DecodeInPieces(decoder, "\xA9z", 2), "z") << "a reset forgets the half character";
}

}  // namespace
}  // namespace harrow
