/*
 * Tests how TelnetInput strips Telnet commands and folds line ends in incoming bytes, and how
 * TelnetEscape doubles 255 on the way out. Each row of a table pairs wire bytes with the data they
 * should leave, and runs through fresh filters whole, cut in two and byte by byte, since a command
 * may be split between reads. Tests of state that outlives a call keep one filter and feed it
 * through FilterInPieces. The escape test sends its output back through Filter.
 */
#include "services/serial/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrow {
namespace {

// Telnet bytes by name, so that cases read as the protocol does.
const std::string IAC = "\xFF";
const std::string SE = "\xF0";
const std::string NOP = "\xF1";
const std::string AYT = "\xF6";
const std::string SB = "\xFA";
const std::string WILL = "\xFB";
const std::string WONT = "\xFC";
const std::string DO = "\xFD";
const std::string DONT = "\xFE";
const std::string ECHO_OPTION = "\x01";
const std::string TTYPE = "\x18";
const std::string NAWS = "\x1F";

// The cuts are ascending offsets, none past the end of wire. The end itself is added as the last
// one, so an empty list feeds everything in one call; "yes\r\nno" with a cut at 4 goes in as
// "yes\r", then "\nno".
std::string FilterInPieces(TelnetInput& filter, const std::string& wire,
                           const std::vector<size_t>& cuts) {
  std::string data;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(wire.size());
  for (size_t end : ends) {
    std::string piece = wire.substr(start, end - start);
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(piece.data()), piece.size());
    // Filter works in place and returns how many bytes it kept at the front. append takes piece by
    // reference, so it copies the bytes as filtered.
    data.append(piece, 0, filter.Filter(bytes));
    start = end;
  }
  return data;
}

std::string Filter(const std::string& wire, const std::vector<size_t>& cuts = {}) {
  TelnetInput filter;
  return FilterInPieces(filter, wire, cuts);
}

struct Case {
  const char* what;
  std::string wire;
  std::string data;
};

const std::vector<Case>& Cases() {
  // A literal is split where a letter such as b follows a hex escape, which would otherwise take
  // it as another digit.
  static const std::vector<Case> cases = {
      {"plain text", "hello", "hello"},
      {"IAC IAC is one 255", "a" + IAC + IAC + "b",
       "a\xFF"
       "b"},
      {"two 255s", IAC + IAC + IAC + IAC, "\xFF\xFF"},
      {"negotiation of each kind",
       "a" + IAC + WILL + ECHO_OPTION + IAC + WONT + TTYPE + "b" + IAC + DO + NAWS + IAC + DONT +
           ECHO_OPTION + "c",
       "abc"},
      {"option byte 255 is no data", IAC + DO + IAC + "x", "x"},
      {"subnegotiation", "a" + IAC + SB + NAWS + "\x00\x50\x00\x18" + IAC + SE + "b", "ab"},
      {"escaped 255 inside a subnegotiation",
       IAC + SB + TTYPE + "\x00" + IAC + IAC + "xterm" + IAC + SE + "ok", "ok"},
      {"a lost SE ends the subnegotiation at the next command",
       IAC + SB + NAWS + "12" + IAC + WILL + ECHO_OPTION + "typed", "typed"},
      {"two-byte commands", "a" + IAC + NOP + "b" + IAC + AYT + "c" + IAC + SE, "abc"},
      {"CR LF is one CR", "yes\r\nno", "yes\rno"},
      {"CR NUL is one CR", "yes\r" + std::string(1, '\0') + "no", "yes\rno"},
      {"a lone CR stays", "a\rb", "a\rb"},
      {"two Enters", "\r\n\r\n", "\r\r"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"LF and NUL of their own stay", "\n" + std::string(1, '\0') + "\n",
       "\n" + std::string(1, '\0') + "\n"},
      {"negotiation between CR and LF", "\r" + IAC + WILL + NAWS + "\n", "\r"},
      {"a 255 after CR ends it", "\r" + IAC + IAC + "\n", "\r\xFF\n"},
  };
  return cases;
}

TEST(TelnetInput, CasesWholeAndCutAtEveryByte) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Filter(c.wire), c.data) << c.what;
    for (size_t cut = 1; cut < c.wire.size(); ++cut)
      EXPECT_EQ(Filter(c.wire, {cut}), c.data) << c.what << ", cut after byte " << cut;
    std::vector<size_t> everyByte;
    // For "hello" the cuts are 1 to 4 and FilterInPieces adds 5, which makes five pieces of one
    // byte.
    for (size_t cut = 1; cut < c.wire.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(Filter(c.wire, everyByte), c.data) << c.what << ", one byte at a time";
  }
}

// A flood of negotiation comes to nothing, and the state stays where it
// was: the text after it arrives whole.
TEST(TelnetInput, FloodOfNegotiationLeavesNothing) {
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += IAC + (i % 2 ? DO : WILL) + NAWS;
  EXPECT_EQ(Filter(flood + "menu"), "menu");
}

// An SB whose SE never comes swallows no more than a bounded run: the
// caller's keys count again after it.
TEST(TelnetInput, UnterminatedSubnegotiationEnds) {
  // The option byte is the subnegotiation's first.
  const std::string payload(kTelnetMaxSubnegotiation - 1, 'z');
  // One filter serves all the calls, so what the first leaves open is still open in the second.
  TelnetInput filter;
  EXPECT_EQ(FilterInPieces(filter, IAC + SB + TTYPE, {}), "");
  EXPECT_EQ(FilterInPieces(filter, payload, {}), "");
  // TTYPE and the payload together make exactly kTelnetMaxSubnegotiation bytes, so the very next
  // byte is data again.
  EXPECT_EQ(FilterInPieces(filter, "keys", {}), "keys");
  filter.Reset();
  // Leaves a subnegotiation open, so that the Reset after it has state to clear.
  EXPECT_EQ(FilterInPieces(filter, IAC + SB + TTYPE + "abc", {}), "");
  filter.Reset();
  EXPECT_EQ(FilterInPieces(filter, "after reset", {}), "after reset");
}

TEST(TelnetEscape, Doubles255Only) {
  // No row holds a CR: Filter drops an LF or NUL after one, and such a row would not read back as
  // itself.
  const struct {
    std::string pc, line;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {IAC, IAC + IAC},
      {"a" + IAC + "b" + IAC + IAC, "a" + IAC + IAC + "b" + IAC + IAC + IAC + IAC},
      {"\xFE\xFD\x1B[0m", "\xFE\xFD\x1B[0m"},
  };
  for (const auto& c : cases) {
    // Room for the longest result, as TelnetEscape gets no buffer size; the fourth row grows from
    // five bytes to eight.
    std::vector<uint8_t> line(c.pc.size() * kTelnetEscapeGrowth);
    const size_t length =
        TelnetEscape({reinterpret_cast<const uint8_t*>(c.pc.data()), c.pc.size()}, line.data());
    EXPECT_EQ(std::string(line.begin(), line.begin() + static_cast<long>(length)), c.line);
    // What the door sends reads back as itself.
    EXPECT_EQ(Filter(c.line), c.pc);
  }
}

}  // namespace
}  // namespace harrow
