/*
 * Turns key codes and raw input bytes into PC key strings and queues them for the caller. Key
 * codes enter through Take and bytes through TakeByte, which gathers UTF-8 sequences first; both
 * paths meet in TakeKey, where a pending ESC is paired with what follows, and Next hands the
 * results out in order. A lone ESC or half a sequence stays in the decoder until more input or
 * EndOfInput settles it, so the caller has to mark the end of each batch. The table functions keep
 * no state and answer "" for a key without a PC equivalent, which Add then discards.
 */
#include "services/screen/key_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <array>
#include <utility>

#include "support/cp437.h"

namespace harrow {

namespace {

constexpr char kEscape = 27;
constexpr char kBackspace = 8;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kDelete = 127;

// PC scan codes.
constexpr int kScanF1 = 59;  // F1 to F10 are 59 to 68
constexpr int kFunctionKeys = 10;
constexpr int kScanF11 = 133;
constexpr int kScanF12 = 134;
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPageUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPageDown = 81;
constexpr int kScanInsert = 82;
constexpr int kScanDeleteKey = 83;
constexpr int kScanShiftTab = 15;
constexpr int kScanAltDigit1 = 120;  // Alt-1 to Alt-9 are 120 to 128, Alt-0 129
constexpr int kScanAltDigit0 = 129;

// Alt-letter scan codes, A to Z: the letter keys' positions on the PC board.
constexpr std::array<int, 26> kAltLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
};

struct KeyCodeScan {
  int keyCode;
  int scan;
};

// Cursor and editing keys, also from the keypad's corners.
const KeyCodeScan kCursorKeys[] = {
    {KEY_UP, kScanUp},        {KEY_DOWN, kScanDown},      {KEY_LEFT, kScanLeft},
    {KEY_RIGHT, kScanRight},  {KEY_HOME, kScanHome},      {KEY_END, kScanEnd},
    {KEY_PPAGE, kScanPageUp}, {KEY_NPAGE, kScanPageDown}, {KEY_IC, kScanInsert},
    {KEY_DC, kScanDeleteKey}, {KEY_A1, kScanHome},        {KEY_A3, kScanPageUp},
    {KEY_C1, kScanEnd},       {KEY_C3, kScanPageDown},    {KEY_BTAB, kScanShiftTab},
};

// Built from a character list because a C string would end at the leading 0. Scan codes above 127,
// such as 133 for F11, keep their bit pattern in the char.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

std::string PcKeyForKeyCode(int keyCode) {
  for (int n = 1; n <= kFunctionKeys; ++n) {
    if (keyCode == KEY_F(n)) return Extended(kScanF1 + n - 1);
  }
  // F11 and F12 do not continue the run: 59 + 11 - 1 would give 69, not 133.
  if (keyCode == KEY_F(11)) return Extended(kScanF11);
  if (keyCode == KEY_F(12)) return Extended(kScanF12);
  for (const KeyCodeScan& key : kCursorKeys) {
    if (key.keyCode == keyCode) return Extended(key.scan);
  }
  if (keyCode == KEY_BACKSPACE) return std::string(1, kBackspace);
  if (keyCode == KEY_ENTER) return std::string(1, kCarriageReturn);
  return {};
}

// Enter may arrive as a line feed and Backspace as DEL; the PC gives 13 and 8.
// Character 0 would read as the start of an extended key, so it is dropped.
std::string PcKeyForCharacter(char32_t character) {
  if (character == U'\0') return {};
  if (character == static_cast<char32_t>(kLineFeed)) return std::string(1, kCarriageReturn);
  if (character == static_cast<char32_t>(kDelete)) return std::string(1, kBackspace);
  // Control characters keep their own code, Ctrl-A giving 1, and never reach the glyph lookup.
  if (character < U' ') return std::string(1, static_cast<char>(character));
  const auto byte = UnicodeToCp437(character);
  if (!byte) return {};
  return std::string(1, static_cast<char>(*byte));
}

// Both cases of a letter give one scan code: 'c' and 'C' are index 2, so 46. Alt-3 is 120 + 2 =
// 122; the 0 is apart because its code follows that of 9.
std::string PcAltKey(char32_t character) {
  if (character >= U'a' && character <= U'z') return Extended(kAltLetterScan[character - U'a']);
  if (character >= U'A' && character <= U'Z') return Extended(kAltLetterScan[character - U'A']);
  if (character == U'0') return Extended(kScanAltDigit0);
  if (character >= U'1' && character <= U'9') return Extended(kScanAltDigit1 + (character - U'1'));
  return {};
}

// 0xE1 less 0x80 is 0x61, 'a', and so Alt-A. Digits are left out although PcAltKey knows them:
// 0xB1 gives "" and is then taken as a character.
std::string PcEighthBitAltKey(uint8_t byte) {
  constexpr uint8_t kEighthBit = 0x80;
  if (byte < kEighthBit) return {};
  const auto letter = static_cast<char32_t>(byte - kEighthBit);
  const bool isLetter = (letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z');
  return isLetter ? PcAltKey(letter) : std::string();
}

void KeyDecoder::Take(TerminalKey key) { TakeKey(key, false); }

void KeyDecoder::TakeKey(TerminalKey key, bool bareByte) {
  if (escapePending_) {
    escapePending_ = false;
    // A key code never pairs with ESC, so ESC and then Up gives Escape followed by Up.
    if (!key.isKeyCode) {
      std::string alt = PcAltKey(static_cast<char32_t>(key.value));
      if (!alt.empty()) {
        Add(std::move(alt));
        return;
      }
    }
    // The ESC was no Alt prefix, so it is queued ahead of the key that disproved it. A second ESC
    // lands here too: the first becomes Escape and the second waits in its turn.
    Add(std::string(1, kEscape));
  }
  if (key.isKeyCode) {
    Add(PcKeyForKeyCode(key.value));
    return;
  }
  if (key.value == kEscape) {
    escapePending_ = true;
    return;
  }
  const auto character = static_cast<char32_t>(key.value);
  std::string alt = bareByte ? PcEighthBitAltKey(static_cast<uint8_t>(key.value)) : std::string();
  Add(alt.empty() ? PcKeyForCharacter(character) : std::move(alt));
}

namespace {

// UTF-8 lead bytes of two-, three- and four-byte sequences (C0, C1 and F5
// to FF lead none), and the payload bits of each byte.
constexpr uint8_t kFirstNonAscii = 0x80;
constexpr uint8_t kFirstTwoByteLead = 0xC2;
constexpr uint8_t kFirstThreeByteLead = 0xE0;
constexpr uint8_t kFirstFourByteLead = 0xF0;
constexpr uint8_t kLastFourByteLead = 0xF4;
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuationMark = 0x80;
constexpr uint8_t kContinuationPayload = 0x3F;
constexpr int kContinuationBits = 6;
// Entry 0 only fills the place of a length that does not occur.
constexpr uint8_t kLeadPayload[] = {0, 0x7F, 0x1F, 0x0F, 0x07};  // by sequence length

// The length of the UTF-8 sequence a byte starts: 1 for a plain byte, 0 for
// one that starts none.
size_t SequenceLength(uint8_t byte) {
  if (byte < kFirstNonAscii) return 1;
  if (byte >= kFirstTwoByteLead && byte < kFirstThreeByteLead) return 2;
  if (byte >= kFirstThreeByteLead && byte < kFirstFourByteLead) return 3;
  if (byte >= kFirstFourByteLead && byte <= kLastFourByteLead) return 4;
  return 0;
}

bool IsContinuation(uint8_t byte) { return (byte & kContinuationMask) == kContinuationMark; }

// Needs one to four bytes, since the length indexes kLeadPayload. C3 A9 gives 3 from the lead,
// shifted to 192, plus 0x29 (41): 233, U+00E9.
char32_t DecodeSequence(const std::string& bytes) {
  auto character =
      static_cast<char32_t>(static_cast<uint8_t>(bytes[0]) & kLeadPayload[bytes.size()]);
  for (size_t i = 1; i < bytes.size(); ++i) {
    character =
        (character << kContinuationBits) | (static_cast<uint8_t>(bytes[i]) & kContinuationPayload);
  }
  return character;
}

}  // namespace

void KeyDecoder::TakeByte(uint8_t byte) {
  if (!sequence_.empty()) {
    if (IsContinuation(byte)) {
      sequence_.push_back(static_cast<char>(byte));
      if (sequence_.size() < sequenceLength_) return;
      const char32_t character = DecodeSequence(sequence_);
      sequence_.clear();
      TakeCharacter(character);
      return;
    }
    // The byte that breaks a sequence is not lost: those before it go out as bare bytes, then it
    // is read afresh. C3 and then 'a' gives Alt-C and 'a'.
    TakeUnfinishedBytes();
  }
  const size_t length = SequenceLength(byte);
  if (length > 1) {
    sequence_.assign(1, static_cast<char>(byte));
    sequenceLength_ = length;
    return;
  }
  if (length == 1) {
    TakeCharacter(static_cast<char32_t>(byte));
  } else {
    TakeBareByte(byte);
  }
}

void KeyDecoder::TakeCharacter(char32_t character) {
  TakeKey(TerminalKey{false, static_cast<int>(character)}, false);
}

void KeyDecoder::TakeBareByte(uint8_t byte) { TakeKey(TerminalKey{false, byte}, true); }

void KeyDecoder::TakeUnfinishedBytes() {
  // Moved out and cleared, since a moved-from string has no guaranteed content and TakeByte reads
  // a non-empty one as a sequence under way. The bytes skip TakeByte, where a lead byte would only
  // start another sequence.
  const std::string bytes = std::move(sequence_);
  sequence_.clear();
  for (char byte : bytes) TakeBareByte(static_cast<uint8_t>(byte));
}

void KeyDecoder::EndOfInput() {
  // With ESC and C3 waiting, the bare C3 releases Escape and then gives Alt-C, leaving no ESC
  // pending for the check below.
  TakeUnfinishedBytes();
  if (!escapePending_) return;
  escapePending_ = false;
  Add(std::string(1, kEscape));
}

std::string KeyDecoder::Next() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// Dropping empty keys here keeps "" from Next meaning only that the queue is empty, and HasKey
// true only for a real key.
void KeyDecoder::Add(std::string key) {
  if (!key.empty()) keys_.push_back(std::move(key));
}

}  // namespace harrow
