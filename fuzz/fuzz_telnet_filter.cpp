// Feeds the telnet filter what a client might send, cut into reads at
// points the fuzzer picks. The first byte picks one of two ways:
//
// - Raw: the rest is a few read lengths (a count, then that many lengths)
//   and then the bytes off the wire, as they come.
// - Built: the rest is a program of steps that builds a wire stream of the
//   caller's data among well-formed commands (negotiation, subnegotiation
//   with escaped 255s, two-byte commands), marks read cuts and line ends, and
//   notes the data the caller typed.
// - Line: as raw, through the whole codec of a telnet caller whose terminal
//   uses UTF-8.
//
// Invariants: a stream cut anywhere reads as the same stream whole; nothing
// grows (the data is never longer than the wire, and a 255 in it takes two
// on the wire); whatever came before, a run longer than any subnegotiation
// brings the caller's keys back; what the door sends reads back as itself;
// of a built stream exactly the caller's data arrives, CR LF and CR NUL as
// one CR; through the whole codec, too, a stream cut anywhere reads as it
// does whole, and never grows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "services/serial/line_codec.h"
#include "services/serial/telnet_filter.h"

namespace {

using harrow::kTelnetIac;
using harrow::TelnetInput;

enum Way { kRaw, kBuilt, kLine };
constexpr int kWays = 3;
enum Step { kData, kNegotiation, kSubnegotiation, kCommand, kCut, kLineEnd };
constexpr int kSteps = 6;
constexpr size_t kMaxCutLengths = 16;
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr int kNegotiationVerbs = 4;  // WILL, WONT, DO, DONT
// Two-byte commands: SE outside a subnegotiation, NOP ... GA.
constexpr int kTwoByteCommands = 10;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr int kLineEndKinds = 3;  // CR LF, CR NUL, CR alone

std::string Filter(TelnetInput& filter, std::string bytes) {
  const size_t kept = filter.Filter({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  bytes.resize(kept);
  return bytes;
}

std::string Decode(harrow::LineCodec& codec, std::string bytes) {
  const size_t kept = codec.Decode({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  bytes.resize(kept);
  return bytes;
}

// The stream read in pieces ending at cuts.
template <typename Reader, typename Read>
std::string ReadInPieces(Reader& reader, const std::string& wire, const std::vector<size_t>& cuts,
                         Read read) {
  std::string data;
  size_t start = 0;
  for (size_t cut : cuts) {
    data += read(reader, wire.substr(start, cut - start));
    start = cut;
  }
  return data + read(reader, wire.substr(start));
}

std::string FilterInReads(const std::string& wire, const std::vector<size_t>& cuts) {
  TelnetInput filter;
  return ReadInPieces(filter, wire, cuts, Filter);
}

harrow::LineCodec TelnetUtf8Codec() {
  harrow::LineCodec codec;
  codec.Configure({true, true});
  return codec;
}

// Bytes off the wire and the read cuts the fuzzer chose for them.
struct CutStream {
  std::string wire;
  std::vector<size_t> cuts;
};

// A count, that many read lengths, then the wire.
CutStream ReadCutStream(const uint8_t* data, size_t size) {
  CutStream stream;
  if (size == 0) return stream;
  const size_t lengthCount = std::min<size_t>(data[0] % kMaxCutLengths, size - 1);
  const std::span<const uint8_t> lengths(data + 1, lengthCount);
  stream.wire.assign(reinterpret_cast<const char*>(data + 1 + lengthCount), size - 1 - lengthCount);
  for (size_t cut = 0, i = 0; !lengths.empty(); ++i) {
    cut += lengths[i % lengths.size()] + 1;
    if (cut >= stream.wire.size()) break;
    stream.cuts.push_back(cut);
  }
  return stream;
}

size_t Count255(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), static_cast<char>(kTelnetIac)));
}

std::string Escape(const std::string& pc) {
  std::string line(pc.size() * harrow::kTelnetEscapeGrowth, '\0');
  const size_t length =
      harrow::TelnetEscape({reinterpret_cast<const uint8_t*>(pc.data()), pc.size()},
                           reinterpret_cast<uint8_t*>(line.data()));
  line.resize(length);
  return line;
}

void CheckRaw(const uint8_t* data, size_t size) {
  const auto [wire, cuts] = ReadCutStream(data, size);
  TelnetInput whole;
  const std::string data1 = Filter(whole, wire);
  if (FilterInReads(wire, cuts) != data1) std::abort();
  if (data1.size() > wire.size() || 2 * Count255(data1) > Count255(wire)) std::abort();

  const std::string run(harrow::kTelnetMaxSubnegotiation + 1, 'a');
  const std::string after = Filter(whole, run + "\r\nok");
  if (after.size() < 3 || after.substr(after.size() - 3) != "\rok") std::abort();

  std::string sent = wire;
  sent.erase(std::remove(sent.begin(), sent.end(), kCr), sent.end());
  TelnetInput reader;
  if (Filter(reader, Escape(sent)) != sent) std::abort();
}

void CheckLine(const uint8_t* data, size_t size) {
  const auto [wire, cuts] = ReadCutStream(data, size);
  harrow::LineCodec whole = TelnetUtf8Codec();
  const std::string pc = Decode(whole, wire);
  harrow::LineCodec pieces = TelnetUtf8Codec();
  if (ReadInPieces(pieces, wire, cuts, Decode) != pc || pc.size() > wire.size()) std::abort();
}

// The caller's data as it arrives: a LF or NUL right after a CR belongs to
// that CR.
std::string FoldLineEnds(const std::string& typed) {
  std::string folded;
  for (size_t i = 0; i < typed.size(); ++i) {
    const bool partOfCr = i > 0 && typed[i - 1] == kCr && (typed[i] == kLf || typed[i] == kNul);
    if (!partOfCr) folded.push_back(typed[i]);
  }
  return folded;
}

void CheckBuilt(const uint8_t* data, size_t size) {
  std::string wire, typed;
  std::vector<size_t> cuts;
  const auto next = [&](size_t& position) { return position < size ? data[position++] : 0; };
  size_t position = 0;
  while (position < size) {
    const int step = data[position++] % kSteps;
    switch (step) {
      case kData: {
        const char byte = static_cast<char>(next(position));
        typed.push_back(byte);
        wire += Escape(std::string(1, byte));
        break;
      }
      case kNegotiation:
        wire.push_back(static_cast<char>(kTelnetIac));
        wire.push_back(static_cast<char>(kWill + next(position) % kNegotiationVerbs));
        wire.push_back(static_cast<char>(next(position)));
        break;
      case kSubnegotiation: {
        const size_t length = std::min<size_t>(next(position), size - position);
        const std::string payload(reinterpret_cast<const char*>(data + position), length);
        position += length;
        wire += std::string{static_cast<char>(kTelnetIac), static_cast<char>(kSb)};
        wire += Escape(payload);
        wire += std::string{static_cast<char>(kTelnetIac), static_cast<char>(kSe)};
        break;
      }
      case kCommand:
        wire.push_back(static_cast<char>(kTelnetIac));
        wire.push_back(static_cast<char>(kSe + next(position) % kTwoByteCommands));
        break;
      case kCut:
        cuts.push_back(wire.size());
        break;
      case kLineEnd: {
        const int kind = next(position) % kLineEndKinds;
        const std::string end = kind == 0 ? "\r\n" : kind == 1 ? std::string{kCr, kNul} : "\r";
        typed += end;
        wire += end;
        break;
      }
    }
  }
  const std::string expected = FoldLineEnds(typed);
  if (FilterInReads(wire, cuts) != expected) std::abort();
  if (FilterInReads(wire, {}) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % kWays) {
    case kRaw:
      CheckRaw(data + 1, size - 1);
      break;
    case kBuilt:
      CheckBuilt(data + 1, size - 1);
      break;
    case kLine:
      CheckLine(data + 1, size - 1);
      break;
  }
  return 0;
}
