#include "services/serial/telnet_filter.h"

#include <cstring>

namespace harrow {

namespace {

// Telnet commands that matter to the filter; every other byte after IAC is
// a command of two bytes.
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = '\0';

bool IsNegotiation(uint8_t byte) {
  return byte == kWill || byte == kWont || byte == kDo || byte == kDont;
}

}  // namespace

size_t TelnetEscape(std::span<const uint8_t> pcBytes, uint8_t* line) {
  size_t written = 0;
  size_t position = 0;
  while (position < pcBytes.size()) {
    const void* found =
        std::memchr(pcBytes.data() + position, kTelnetIac, pcBytes.size() - position);
    const size_t end =
        found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - pcBytes.data()) + 1
              : pcBytes.size();
    std::memcpy(line + written, pcBytes.data() + position, end - position);
    written += end - position;
    if (found) line[written++] = kTelnetIac;
    position = end;
  }
  return written;
}

bool TelnetInput::TakeCommand(uint8_t byte) {
  state_ = State::Data;
  if (byte == kTelnetIac) return true;
  if (IsNegotiation(byte)) {
    state_ = State::Option;
  } else if (byte == kSb) {
    state_ = State::Subnegotiation;
    subnegotiationLength_ = 0;
  }
  return false;
}

// CR is the caller's Enter whatever the client sends with it.
bool TelnetInput::TakeData(uint8_t byte) {
  const bool partOfCr = afterCr_ && (byte == kLf || byte == kNul);
  afterCr_ = byte == kCr;
  return !partOfCr;
}

void TelnetInput::TakeSubnegotiationByte() {
  state_ =
      ++subnegotiationLength_ >= kTelnetMaxSubnegotiation ? State::Data : State::Subnegotiation;
}

size_t TelnetInput::Filter(std::span<uint8_t> bytes) {
  size_t kept = 0;
  for (const uint8_t byte : bytes) {
    bool data = false;
    switch (state_) {
      case State::Data:
        if (byte == kTelnetIac) {
          state_ = State::Command;
        } else {
          data = TakeData(byte);
        }
        break;
      case State::Command:
        data = TakeCommand(byte) && TakeData(byte);
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Subnegotiation:
        if (byte == kTelnetIac) {
          state_ = State::SubnegotiationIac;
        } else {
          TakeSubnegotiationByte();
        }
        break;
      case State::SubnegotiationIac:
        // IAC IAC is a 255 of the subnegotiation's own data; IAC SE ends it;
        // any other command means its end was lost, and is taken as itself.
        if (byte == kTelnetIac) {
          TakeSubnegotiationByte();
        } else if (byte == kSe) {
          state_ = State::Data;
        } else {
          TakeCommand(byte);
        }
        break;
    }
    if (data) bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace harrow
