/*
 * Converts between PC bytes and UTF-8, one direction per half. Encoding looks each high byte up in
 * a table built on first use and keeps no state between calls. Decoding is a state machine: Start
 * classifies a byte that begins a character, Decode feeds it the continuations, and the fields of
 * Utf8Input carry an unfinished character over to the next call, so one stream's reads must go
 * through one object in order.
 */
#include "services/serial/utf8_codec.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "support/cp437.h"

namespace harrow {

namespace {

constexpr uint8_t kFirstNonAscii = 0x80;
constexpr uint8_t kLowestContinuation = 0x80;
constexpr uint8_t kHighestContinuation = 0xBF;
constexpr uint8_t kContinuationPayload = 0x3F;
constexpr int kContinuationBits = 6;

// Lead bytes of two-, three- and four-byte forms; C0, C1 and F5 to FF only
// begin overlong forms or code points beyond Unicode.
constexpr uint8_t kFirstTwoByteLead = 0xC2;
constexpr uint8_t kFirstThreeByteLead = 0xE0;
constexpr uint8_t kFirstFourByteLead = 0xF0;
constexpr uint8_t kLastFourByteLead = 0xF4;
constexpr uint8_t kTwoBytePayload = 0x1F;
constexpr uint8_t kThreeBytePayload = 0x0F;
constexpr uint8_t kFourBytePayload = 0x07;
// Second bytes that keep three- and four-byte forms short, free of the
// surrogates and within U+10FFFF.
constexpr uint8_t kLeadOfShortestThree = 0xE0;
constexpr uint8_t kLowestAfterShortestThree = 0xA0;
constexpr uint8_t kLeadOfSurrogates = 0xED;
constexpr uint8_t kHighestBeforeSurrogates = 0x9F;
constexpr uint8_t kLowestAfterShortestFour = 0x90;
constexpr uint8_t kHighestAfterLastFour = 0x8F;

struct LineForm {
  std::array<uint8_t, kUtf8Growth> bytes{};
  uint8_t length = 0;
};

// The UTF-8 form of every PC byte, built once.
const std::array<LineForm, 256>& LineForms() {
  static const std::array<LineForm, 256> forms = [] {
    std::array<LineForm, 256> built{};
    for (int byte = 0; byte < static_cast<int>(built.size()); ++byte) {
      std::string text;
      AppendUtf8(text, Cp437TextCharacter(static_cast<uint8_t>(byte)));
      built[byte].length = static_cast<uint8_t>(text.size());
      // Unchecked copy: a form longer than kUtf8Growth bytes would overrun the array.
      std::memcpy(built[byte].bytes.data(), text.data(), text.size());
    }
    return built;
  }();
  return forms;
}

}  // namespace

// The caller provides room in line for the longest output, kUtf8Growth bytes for each input byte,
// as nothing here checks it.
size_t EncodeCp437AsUtf8(std::span<const uint8_t> pcBytes, uint8_t* line) {
  const std::array<LineForm, 256>& forms = LineForms();
  size_t written = 0;
  for (const uint8_t byte : pcBytes) {
    // ASCII bypasses the table, so control codes such as CR and ESC go out unchanged.
    if (byte < kFirstNonAscii) {
      line[written++] = byte;
      continue;
    }
    const LineForm& form = forms[byte];
    std::memcpy(line + written, form.bytes.data(), form.length);
    written += form.length;
  }
  return written;
}

// Returns true only for ASCII, which is complete by itself. A stray continuation or invalid lead
// leaves continuationsLeft_ at 0 and so vanishes.
bool Utf8Input::Start(uint8_t byte) {
  continuationsLeft_ = 0;
  if (byte < kFirstNonAscii) return true;
  lowest_ = kLowestContinuation;
  highest_ = kHighestContinuation;
  if (byte >= kFirstTwoByteLead && byte < kFirstThreeByteLead) {
    character_ = byte & kTwoBytePayload;
    continuationsLeft_ = 1;
  } else if (byte >= kFirstThreeByteLead && byte < kFirstFourByteLead) {
    character_ = byte & kThreeBytePayload;
    continuationsLeft_ = 2;
    // The narrowed range applies to the second byte only: after E0, an 80 is refused because E0 80
    // 80 would be an overlong zero.
    if (byte == kLeadOfShortestThree) lowest_ = kLowestAfterShortestThree;
    if (byte == kLeadOfSurrogates) highest_ = kHighestBeforeSurrogates;
  } else if (byte >= kFirstFourByteLead && byte <= kLastFourByteLead) {
    character_ = byte & kFourBytePayload;
    continuationsLeft_ = 3;
    if (byte == kFirstFourByteLead) lowest_ = kLowestAfterShortestFour;
    if (byte == kLastFourByteLead) highest_ = kHighestAfterLastFour;
  }
  return false;
}

// Writing in place is sound because each byte read yields at most one byte, so kept never passes
// the read position.
size_t Utf8Input::Decode(std::span<uint8_t> bytes) {
  size_t kept = 0;
  for (const uint8_t byte : bytes) {
    if (continuationsLeft_ > 0 && byte >= lowest_ && byte <= highest_) {
      // C3 A9 gives 3 from the lead, then (3 << 6) | 29 hex = E9 hex.
      character_ = (character_ << kContinuationBits) | (byte & kContinuationPayload);
      lowest_ = kLowestContinuation;
      highest_ = kHighestContinuation;
      if (--continuationsLeft_ > 0) continue;
      const std::optional<uint8_t> code = Cp437TextCode(character_);
      if (code) bytes[kept++] = *code;
      continue;
    }
    // Not the continuation awaited: what was begun is dropped and this byte
    // counts on its own.
    if (Start(byte)) bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace harrow
