// Feeds a caller's bytes to the escape sequence reader, with pauses, cut
// into reads anywhere.
//
// Input: the first byte is the pause marker; every later byte equal to it is
// a pause longer than an Escape's wait instead of a byte of the stream.
//
// Invariants: the keys are the same however the stream is cut into reads
// and whenever the door asks for them; every byte that can continue no
// sequence (a control code other than Escape, DEL, a byte above 127) comes
// out as a key, so no Enter is lost; there are never more keys than bytes;
// an Escape comes out exactly when the byte after it begins no sequence or
// comes after a pause; and after a last pause nothing waits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/escape_sequences.h"

namespace {

using harrow::EscapeSequenceReader;

constexpr double kPauseSeconds = 2 * harrow::kLoneEscapeSeconds;
constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kFirstPrintable = 0x20;

struct TimedByte {
  unsigned char byte;
  double at;
};

bool PassesThrough(unsigned char byte) {
  return (byte < kFirstPrintable && byte != kEscape) || byte >= kDelete;
}

// An Escape is a key of its own exactly when the next byte does not come at
// once or is neither of the bytes that begin a sequence after it.
std::ptrdiff_t LoneEscapes(const std::vector<TimedByte>& stream) {
  std::ptrdiff_t lone = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i].byte != kEscape) continue;
    const bool begins = i + 1 < stream.size() && stream[i + 1].at == stream[i].at &&
                        (stream[i + 1].byte == '[' || stream[i + 1].byte == 'O');
    if (!begins) ++lone;
  }
  return lone;
}

void Drain(EscapeSequenceReader& reader, double now, std::string& keys) {
  while (const std::optional<char> key = reader.NextKey(now)) keys += *key;
}

// The keys of the stream read byte by byte, asking after each byte, or only
// at the cuts that the stream's bytes choose.
std::string Read(const std::vector<TimedByte>& stream, bool askAfterEveryByte, double end) {
  EscapeSequenceReader reader;
  std::string keys;
  for (const TimedByte& b : stream) {
    reader.Take(b.byte, b.at);
    if (askAfterEveryByte || b.byte % 3 == 0) Drain(reader, b.at, keys);
  }
  Drain(reader, end, keys);
  if (reader.EscapeDeadline()) std::abort();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t marker = data[0];
  std::vector<TimedByte> stream;
  double now = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == marker) {
      now += kPauseSeconds;
      continue;
    }
    stream.push_back({data[i], now});
  }
  const double end = now + kPauseSeconds;

  const std::string keys = Read(stream, true, end);
  if (Read(stream, false, end) != keys) std::abort();
  if (keys.size() > stream.size()) std::abort();

  std::size_t passing = 0;
  for (const TimedByte& b : stream) passing += PassesThrough(b.byte) ? 1 : 0;
  std::size_t passed = 0;
  for (const char key : keys) passed += PassesThrough(static_cast<unsigned char>(key)) ? 1 : 0;
  if (passed != passing) std::abort();

  if (std::ranges::count(keys, static_cast<char>(kEscape)) != LoneEscapes(stream)) std::abort();
  return 0;
}
