// The ANSI interpreter of one local window: takes the bytes a window is
// given one at a time and says what the window must do with each. It keeps
// only the sequence state; the window applies the commands to its cells.
#pragma once

#include <array>
#include <cstdint>

namespace harrow {

// What the window does with one byte handed to the ANSI writer.
enum class AnsiCommand : uint8_t {
  kNone,            // the byte was taken as part of a sequence
  kShow,            // put the byte on screen
  kCursorUp,        // by Count() rows
  kCursorDown,      // by Count() rows
  kCursorRight,     // by Count() columns
  kCursorLeft,      // by Count() columns
  kCursorPosition,  // to Row(), Column() (1-based absolute)
  kSaveCursor,
  kRestoreCursor,
  kClearWindow,
  kEraseToRight,
  kWordWrapOn,
  kWordWrapOff,
  kSetRendition,  // the attribute becomes Rendition(attribute)
};

class AnsiWriter {
 public:
  static constexpr int kMaxParams = 10;
  static constexpr uint8_t kEscape = 27;

  // States of the interpreter: plain text, after ESC, inside ESC [.
  enum State : uint8_t { kText = 0, kAfterEscape = 1, kInSequence = 2 };

  void Reset() { AnsiState = kText; }
  AnsiCommand Take(uint8_t byte);

  // The current (last given) parameter with 0 taken as 1, for moves.
  int Count() const;
  // First and second parameter with 0 taken as 1.
  int Row() const;
  int Column() const;
  // The attribute after the "m" sequence just ended, from the given one.
  uint8_t Rendition(uint8_t attribute) const;

  uint8_t AnsiState = kText;
  std::array<uint16_t, kMaxParams> AnsiParams{};
  uint8_t AnsiCount = 0;

 private:
  AnsiCommand TakeParameterOrFinal(uint8_t byte);
  AnsiCommand Final(uint8_t byte) const;
  uint16_t Current() const { return AnsiParams[AnsiCount]; }
};

// The PC colour of an ANSI colour number 0 to 7.
uint8_t AnsiToPcColour(int ansiColour);

}  // namespace harrow
