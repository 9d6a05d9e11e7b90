/*
 * Sorts a byte stream into keys and dropped escape sequences with a four-stage machine. Take moves
 * the stage on and queues finished keys, and NextKey hands them out from the front. Both first
 * settle an Escape whose wait is over, so the times passed in must not run backwards.
 */
#include "doorkit/escape_sequences.h"

namespace harrow {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kCsiIntroducer = '[';
constexpr unsigned char kSs3Introducer = 'O';
// Parameter and intermediate bytes of a CSI sequence.
constexpr unsigned char kFirstCsiMiddle = 0x20, kLastCsiMiddle = 0x3f;
// Final bytes of both kinds of sequence.
constexpr unsigned char kFirstFinal = 0x40, kLastFinal = 0x7e;

bool IsCsiMiddle(unsigned char byte) { return byte >= kFirstCsiMiddle && byte <= kLastCsiMiddle; }
bool IsFinal(unsigned char byte) { return byte >= kFirstFinal && byte <= kLastFinal; }

}  // namespace

void EscapeSequenceReader::Take(unsigned char byte, double now) {
  // Must come before the switch: a "[" arriving 0.1 seconds or more after an Escape is then a
  // typed key, not the start of a sequence.
  EndLoneEscape(now);
  switch (stage_) {
    case Stage::Text:
      TakeOutsideSequence(byte, now);
      break;
    case Stage::Escape:
      TakeAfterEscape(byte, now);
      break;
    case Stage::Csi:
      TakeInCsi(byte, now);
      break;
    case Stage::Ss3:
      TakeInSs3(byte, now);
      break;
  }
}

std::optional<char> EscapeSequenceReader::NextKey(double now) {
  // Without this a lone Escape would stay held until another byte came.
  EndLoneEscape(now);
  if (keys_.empty()) return std::nullopt;
  const char key = keys_.front();
  keys_.erase(0, 1);
  return key;
}

std::optional<double> EscapeSequenceReader::EscapeDeadline() const {
  if (stage_ != Stage::Escape) return std::nullopt;
  return escapeAt_ + kLoneEscapeSeconds;
}

void EscapeSequenceReader::BeginEscape(double now) {
  stage_ = Stage::Escape;
  escapeAt_ = now;
}

void EscapeSequenceReader::EndLoneEscape(double now) {
  const std::optional<double> deadline = EscapeDeadline();
  if (!deadline || now < *deadline) return;
  keys_.push_back(static_cast<char>(kEscape));
  stage_ = Stage::Text;
}

void EscapeSequenceReader::TakeAfterEscape(unsigned char byte, double now) {
  if (byte == kCsiIntroducer) {
    stage_ = Stage::Csi;
    return;
  }
  if (byte == kSs3Introducer) {
    stage_ = Stage::Ss3;
    return;
  }
  // Escape followed by "a" gives two keys in that order; after a second Escape the first is a key
  // and the second starts its own wait.
  keys_.push_back(static_cast<char>(kEscape));
  stage_ = Stage::Text;
  TakeOutsideSequence(byte, now);
}

void EscapeSequenceReader::TakeInCsi(unsigned char byte, double now) {
  if (IsCsiMiddle(byte)) return;
  // Reset before the byte is passed on, because an Escape here sets the stage anew.
  stage_ = Stage::Text;
  if (!IsFinal(byte)) TakeOutsideSequence(byte, now);
}

void EscapeSequenceReader::TakeInSs3(unsigned char byte, double now) {
  stage_ = Stage::Text;
  if (!IsFinal(byte)) TakeOutsideSequence(byte, now);
}

void EscapeSequenceReader::TakeOutsideSequence(unsigned char byte, double now) {
  if (byte == kEscape) {
    BeginEscape(now);
    return;
  }
  keys_.push_back(static_cast<char>(byte));
}

}  // namespace harrow
