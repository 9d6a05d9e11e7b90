// The telnet protocol between a caller's telnet socket and the driver's
// rings. The board has negotiated the session before the door starts, so the
// door only keeps the protocol out of the caller's data: it answers nothing.
// Pure byte-in, byte-out code with no I/O of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace harrow {

constexpr uint8_t kTelnetIac = 255;
// A text escaped for the line is at most this many times as long.
constexpr size_t kTelnetEscapeGrowth = 2;
// A subnegotiation longer than any a client sends (terminal type, window
// size, environment) is taken to have lost its IAC SE: from then on the
// caller's keys count again instead of vanishing for the rest of the call.
constexpr size_t kTelnetMaxSubnegotiation = 4096;

// Copies pcBytes to line with every 255 doubled, so that it reaches the
// caller as data and not as a command. line must hold kTelnetEscapeGrowth
// times the input; returns the bytes written.
size_t TelnetEscape(std::span<const uint8_t> pcBytes, uint8_t* line);

// Takes the caller's data out of what a telnet client sends: IAC IAC is one
// 255; option negotiation (WILL, WONT, DO, DONT and their option),
// subnegotiation (SB ... IAC SE) and every other command are dropped; CR LF
// and CR NUL are one CR, a lone CR stays one. A sequence cut between reads
// is finished by the next read. The state is a few fixed fields whatever
// arrives.
class TelnetInput {
 public:
  // Filters bytes in place and returns how many data bytes are left at its
  // start.
  size_t Filter(std::span<uint8_t> bytes);
  void Reset() { *this = TelnetInput{}; }

 private:
  enum class State {
    Data,
    Command,            // after IAC
    Option,             // after WILL, WONT, DO or DONT: the option byte
    Subnegotiation,     // between IAC SB and IAC SE
    SubnegotiationIac,  // IAC inside a subnegotiation
  };
  // Classifies one byte after IAC; returns whether it is a data 255.
  bool TakeCommand(uint8_t byte);
  bool TakeData(uint8_t byte);
  void TakeSubnegotiationByte();

  State state_ = State::Data;
  bool afterCr_ = false;  // the last data byte was CR: a LF or NUL now is part of it
  size_t subnegotiationLength_ = 0;
};

}  // namespace harrow
