// Tells a caller's keys from the escape sequences that terminals send for
// cursor keys, Home, Delete and function keys, so that the door can drop a
// sequence whole instead of taking its tail as typed text. Fed one byte at a
// time from any number of reads; it does no I/O and reads no clock, the
// caller of it passes the time.
//
// Recognised: CSI (ESC "[", any bytes 0x20 to 0x3F, a final byte 0x40 to
// 0x7E) and SS3 (ESC "O", one final byte 0x40 to 0x7E). An Escape that
// nothing follows within kLoneEscapeSeconds, or that a byte starting no
// sequence follows, is a key of its own (a lone Escape). A byte that cannot
// continue a begun sequence (Enter, Backspace, any other control code, DEL,
// a byte above 127) ends it unfinished and is a key of its own, so such a
// sequence never swallows an Enter.
#pragma once

#include <optional>
#include <string>

namespace harrow {

// How long an Escape waits for the rest of a sequence.
inline constexpr double kLoneEscapeSeconds = 0.1;

class EscapeSequenceReader {
 public:
  // Takes the next byte of the caller's stream, received at `now` (seconds
  // on a steady clock).
  void Take(unsigned char byte, double now);
  // The next key that the bytes so far make, oldest first; a lone Escape
  // once its wait has passed at `now`. Nothing while a sequence is under
  // way or all keys have been given out.
  std::optional<char> NextKey(double now);
  // When a waiting Escape becomes a lone Escape if no byte comes before;
  // nothing when no Escape waits.
  std::optional<double> EscapeDeadline() const;

 private:
  enum class Stage { Text, Escape, Csi, Ss3 };

  void BeginEscape(double now);
  void EndLoneEscape(double now);
  void TakeAfterEscape(unsigned char byte, double now);
  void TakeInCsi(unsigned char byte, double now);
  void TakeInSs3(unsigned char byte, double now);
  // A byte that no sequence takes: an Escape begins a new one, any other
  // byte is a key.
  void TakeOutsideSequence(unsigned char byte, double now);

  Stage stage_ = Stage::Text;
  double escapeAt_ = 0;
  std::string keys_;  // keys made but not yet given out, oldest first
};

}  // namespace harrow
