#include "services/screen/key_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrow {
namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TerminalKey Code(int keyCode) { return TerminalKey{true, keyCode}; }
TerminalKey Char(char32_t character) { return TerminalKey{false, static_cast<int>(character)}; }

// Feeds the keys as one burst of waiting input and collects the PC keys.
std::vector<std::string> Decode(const std::vector<TerminalKey>& keys) {
  KeyDecoder decoder;
  for (const TerminalKey& key : keys) decoder.Take(key);
  decoder.EndOfInput();
  std::vector<std::string> result;
  for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) result.push_back(key);
  return result;
}

TEST(KeyDecoderTest, KeyCodesGiveZeroAndTheScanCode) {
  struct Case {
    int keyCode;
    int scan;
  } cases[] = {
      {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61}, {KEY_F(4), 62},  {KEY_F(5), 63},
      {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66}, {KEY_F(9), 67},  {KEY_F(10), 68},
      {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_UP, 72},   {KEY_DOWN, 80},  {KEY_LEFT, 75},
      {KEY_RIGHT, 77},  {KEY_HOME, 71},   {KEY_END, 79},  {KEY_PPAGE, 73}, {KEY_NPAGE, 81},
      {KEY_IC, 82},     {KEY_DC, 83},     {KEY_A1, 71},   {KEY_C3, 81},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcKeyForKeyCode(c.keyCode), Extended(c.scan)) << c.keyCode;
  }
  EXPECT_EQ(PcKeyForKeyCode(KEY_BACKSPACE), "\b");
  EXPECT_EQ(PcKeyForKeyCode(KEY_ENTER), "\r");
  EXPECT_EQ(PcKeyForKeyCode(KEY_MOUSE), "");
}

TEST(KeyDecoderTest, TypedCharactersGiveTheirPcByte) {
  struct Case {
    char32_t character;
    std::string key;
  } cases[] =
      {
          {U'a', "a"},   {U'Z', "Z"},       {U' ', " "},         {U'~', "~"},
          {U'\r', "\r"}, {U'\n', "\r"},     {U'\x7f', "\b"},     {U'\b', "\b"},
          {U'\t', "\t"}, {U'\x01', "\x01"}, {U'\u00e9', "\x82"}, {U'\u2500', "\xC4"},
          {U'\0', ""},   {U'\u20ac', ""},  // no euro sign in the PC set
      };
  for (const Case& c : cases) {
    EXPECT_EQ(PcKeyForCharacter(c.character), c.key) << static_cast<int>(c.character);
  }
}

TEST(KeyDecoderTest, EscapeAndALetterIsTheAltKey) {
  struct Case {
    char32_t letter;
    int scan;
  } cases[] = {
      {U'q', 16}, {U'w', 17}, {U'p', 25}, {U'a', 30}, {U'l', 38},  {U'z', 44},  {U'x', 45},
      {U'X', 45}, {U'n', 49}, {U'N', 49}, {U'm', 50}, {U'1', 120}, {U'0', 129},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode({Char(27), Char(c.letter)}), std::vector<std::string>{Extended(c.scan)})
        << static_cast<char>(c.letter);
  }
}

// A typed character is the character it is, whatever its code: the Latin-1
// letters whose codes an eighth-bit Alt key would send are letters here.
TEST(KeyDecoderTest, ATypedCharacterIsNeverAnEighthBitAltKey) {
  using Keys = std::vector<std::string>;
  struct Case {
    char32_t character;
    Keys keys;
  } cases[] = {
      {U'\u00f8', {}},        // o with a stroke, not Alt-x: the PC set lacks it
      {U'\u00d8', {}},        // O with a stroke, not Alt-X
      {U'\u00ee', {"\x8C"}},  // i with a circumflex, not Alt-n
      {U'\u00ce', {}},        // I with a circumflex, not Alt-N
      {U'\u00e1', {"\xA0"}},  // a with an acute, not Alt-a
      {U'\u00fa', {"\xA3"}},  // u with an acute, not Alt-z
      {U'\u00b0', {"\xF8"}},  // the degree sign
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode({Char(c.character)}), c.keys) << static_cast<int>(c.character);
  }
  EXPECT_EQ(Decode({Char(27), Char(U'\u00e1')}), (Keys{"\x1b", "\xA0"}));
}

// Typed bytes as one burst of waiting input.
std::vector<std::string> DecodeBytes(const std::string& bytes) {
  KeyDecoder decoder;
  for (char byte : bytes) decoder.TakeByte(static_cast<uint8_t>(byte));
  decoder.EndOfInput();
  std::vector<std::string> result;
  for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) result.push_back(key);
  return result;
}

// UTF-8 sequences give their characters, letters included; a bare byte
// that is no part of one is a letter with the eighth bit set, as a terminal
// whose Alt key sets that bit sends Alt and the letter.
TEST(KeyDecoderTest, TypedBytesAreUtf8OrEighthBitKeys) {
  using Keys = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"ab\r", {"a", "b", "\r"}},
      {"\xE2\x94\x80", {"\xC4"}},              // a box line, as UTF-8
      {"\xC3\xB8", {}},                        // o with a stroke from a UTF-8 terminal
      {"\xC3\xA1\xC3\xAE", {"\xA0", "\x8C"}},  // a with an acute, i with a circumflex
      {"\xF8", {Extended(45)}},                // 'x' + 128 as a byte: no UTF-8 lead
      {"\xD8", {Extended(45)}},                // 'X' + 128, a lead with no sequence after it
      {"\xE1", {Extended(30)}},                // 'a' + 128
      {"\xFA", {Extended(44)}},                // 'z' + 128
      {"\xE0", {"\x85"}},                      // '`' + 128 is no letter: a grave
      {"\xEE", {Extended(49)}},                // 'n' + 128 at the end of the input
      {"\xEEq", {Extended(49), "q"}},          // ... or before another key
      {"\xC3q", {Extended(46), "q"}},          // 'C' + 128, no sequence after all
      {"\x1bx\x1b", {Extended(45), "\x1b"}},   // Escape first, and Escape alone
      {"\x94", {}},  // a stray continuation byte: a control code the PC lacks
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBytes(c.bytes), c.keys) << c.bytes;
}

TEST(KeyDecoderTest, EscapeAloneAndEscapeBeforeOtherKeys) {
  using Keys = std::vector<std::string>;
  EXPECT_EQ(Decode({Char(27)}), Keys{"\x1b"});
  EXPECT_EQ(Decode({Char(27), Char(27)}), (Keys{"\x1b", "\x1b"}));
  EXPECT_EQ(Decode({Char(27), Code(KEY_UP)}), (Keys{"\x1b", Extended(72)}));
  EXPECT_EQ(Decode({Char(27), Char(U'[')}), (Keys{"\x1b", "["}));
  EXPECT_EQ(Decode({Char(U'a'), Char(27), Char(U'x'), Char(U'b')}), (Keys{"a", Extended(45), "b"}));
}

TEST(KeyDecoderTest, EscapeAtTheEndOfOneBurstIsNotJoinedToTheNext) {
  KeyDecoder decoder;
  decoder.Take(Char(27));
  EXPECT_FALSE(decoder.HasKey());
  decoder.EndOfInput();
  decoder.Take(Char(U'x'));
  EXPECT_EQ(decoder.Next(), "\x1b");
  EXPECT_EQ(decoder.Next(), "x");
  EXPECT_EQ(decoder.Next(), "");
}

}  // namespace
}  // namespace harrow
