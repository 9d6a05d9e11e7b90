// The caller's line in UTF-8: the PC bytes the door sends go out as the
// UTF-8 forms of their characters, and what a UTF-8 terminal types comes in
// as PC bytes. Pure byte-in, byte-out code with no I/O of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace harrow {

// A text encoded for the line is at most this many times as long.
constexpr size_t kUtf8Growth = 3;

// Writes pcBytes to line as UTF-8: ASCII and control codes as they are,
// every byte above 0x7F as its character. line must hold kUtf8Growth times
// the input; returns the bytes written.
size_t EncodeCp437AsUtf8(std::span<const uint8_t> pcBytes, uint8_t* line);

// Turns typed UTF-8 into PC bytes: ASCII as it is, a character the PC set
// has as its code, and anything else (other characters, malformed or
// overlong sequences, stray continuation bytes) as nothing. A character cut
// between reads is finished by the next read.
class Utf8Input {
 public:
  // Decodes bytes in place and returns how many PC bytes are left at its
  // start.
  size_t Decode(std::span<uint8_t> bytes);
  void Reset() { *this = Utf8Input{}; }

 private:
  // Starts a character at byte; returns whether byte is one on its own.
  bool Start(uint8_t byte);

  char32_t character_ = 0;
  int continuationsLeft_ = 0;
  // The range the next continuation byte must lie in; narrower than usual
  // after some lead bytes, to refuse overlong forms and surrogates.
  uint8_t lowest_ = 0;
  uint8_t highest_ = 0;
};

}  // namespace harrow
