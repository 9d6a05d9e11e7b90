// Turns the keys that the terminal library decodes into what the PC keyboard
// gives: a normal key's character, or the character 0 followed by the PC scan
// code for a function key, an Alt-letter or a cursor key. Kept apart from the
// terminal so that the table can be tested without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace harrow {

// One key as the terminal library decoded it: a key code (function key,
// cursor key, keypad) or a typed Unicode character.
struct TerminalKey {
  bool isKeyCode = false;
  int value = 0;
};

// The PC key for a key code; "" for a key the PC keyboard has no code for.
std::string PcKeyForKeyCode(int keyCode);
// The PC key for a typed character; "" when the PC character set lacks it.
std::string PcKeyForCharacter(char32_t character);
// The PC key for ESC followed by the character (Alt and a letter or digit);
// "" when that is no Alt key.
std::string PcAltKey(char32_t character);

// The PC key for a byte that is a letter with the eighth bit set, as a
// terminal whose Alt key sets that bit sends Alt and the letter; "" for any
// other byte. Only a bare byte is taken so: a character typed on a UTF-8
// terminal arrives as its sequence and stays the character it is.
std::string PcEighthBitAltKey(uint8_t byte);

// Pairs an ESC with the key after it: ESC and a letter is an Alt-letter, an
// ESC with nothing after it in the waiting input is the Escape key.
class KeyDecoder {
 public:
  void Take(TerminalKey key);
  // One byte of typed text: a UTF-8 sequence gives its character; a byte
  // that starts or continues no complete sequence is a bare byte from a
  // terminal that is not UTF-8: an Alt-letter when its Alt key sets the
  // eighth bit, else the character of its own code.
  void TakeByte(uint8_t byte);
  // Marks the end of the input waiting now.
  void EndOfInput();
  // The next PC key, "" when none is decoded.
  std::string Next();
  bool HasKey() const { return !keys_.empty(); }

 private:
  void Add(std::string key);
  void TakeKey(TerminalKey key, bool bareByte);
  void TakeCharacter(char32_t character);
  void TakeBareByte(uint8_t byte);
  // The bytes of an unfinished sequence, each a bare byte.
  void TakeUnfinishedBytes();

  bool escapePending_ = false;
  std::string sequence_;  // the bytes of a UTF-8 sequence so far
  size_t sequenceLength_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace harrow
