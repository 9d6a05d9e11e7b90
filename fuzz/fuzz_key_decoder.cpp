// Feeds the key decoder arbitrary keys as the terminal library hands them
// over: key codes and typed characters of any value, ends of the waiting
// input, and the door taking keys in between.
//
// Each step is one byte saying what comes, then (for a key) four bytes of its
// value, little-endian.
//
// Invariants: every key given out is one character or the character 0 and a
// scan code; an Escape never stays pending past the end of the input; the
// single-key tables answer any value without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/screen/key_decoder.h"

namespace {

using harrow::KeyDecoder;
using harrow::TerminalKey;

enum Step { kKeyCode, kCharacter, kEndOfInput, kTakeKey };
constexpr int kSteps = 4;
constexpr std::size_t kValueBytes = 4;
constexpr int kBitsPerByte = 8;

void CheckKey(const std::string& key) {
  if (key.empty() || key.size() > 2) std::abort();
  if (key.size() == 2 && key[0] != '\0') std::abort();
}

void DrainAndCheck(KeyDecoder& decoder) {
  while (decoder.HasKey()) CheckKey(decoder.Next());
  if (!decoder.Next().empty()) std::abort();
}

int ValueAt(const uint8_t* bytes) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < kValueBytes; ++i)
    value |= static_cast<uint32_t>(bytes[i]) << (kBitsPerByte * i);
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  std::size_t position = 0;
  while (position < size) {
    const int step = data[position++] % kSteps;
    if (step == kEndOfInput) {
      decoder.EndOfInput();
      continue;
    }
    if (step == kTakeKey) {
      if (decoder.HasKey()) CheckKey(decoder.Next());
      continue;
    }
    if (size - position < kValueBytes) break;
    const int value = ValueAt(data + position);
    position += kValueBytes;
    const TerminalKey key{step == kKeyCode, value};
    if (key.isKeyCode) {
      const std::string pc = harrow::PcKeyForKeyCode(value);
      if (!pc.empty()) CheckKey(pc);
    } else {
      const auto character = static_cast<char32_t>(value);
      const std::string pc = harrow::PcKeyForCharacter(character);
      if (!pc.empty()) CheckKey(pc);
      const std::string alt = harrow::PcAltKey(character);
      if (!alt.empty() && (alt.size() != 2 || alt[0] != '\0')) std::abort();
    }
    decoder.Take(key);
  }
  decoder.EndOfInput();
  DrainAndCheck(decoder);
  // Nothing was held back at the end of the input: a letter now is itself,
  // not an Alt-letter.
  decoder.Take(TerminalKey{false, 'a'});
  if (decoder.Next() != "a" || decoder.HasKey()) std::abort();
  return 0;
}
