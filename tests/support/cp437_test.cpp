/*
 * Checks two mappings between code page 437 and Unicode: one to the glyphs a screen shows, one to
 * the characters that text for a terminal carries. They differ at the control codes, 0x7F and
 * 0xFF, so each is tested in both directions on its own.
 */
#include "support/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace harrow {
namespace {

TEST(Cp437Test, KnownGlyphs) {
  struct Case {
    int byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFE, U'\u25A0'}, {0xFF, U' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(c.byte)), c.glyph) << c.byte;
  }
}

TEST(Cp437Test, EveryVisibleGlyphIsDistinctAndMapsBack) {
  std::set<char32_t> seen;
  // 0x00 and 0xFF are left out because they show the same blank as 0x20. Without them each glyph
  // occurs once and can map back to its byte.
  for (int byte = 1; byte <= 0xFE; ++byte) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << byte << " repeats";
    EXPECT_EQ(UnicodeToCp437(glyph), static_cast<uint8_t>(byte)) << byte;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);
}

TEST(Cp437Test, TextAsUtf8) {
  EXPECT_EQ(Cp437ToUtf8("caf\x82 \xC4\xC4 \xDB"), "caf\u00e9 \u2500\u2500 \u2588");
  // The length of 4 keeps the zero byte in the text; it and 0xFF both come out as plain blanks.
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0b\xFF", 4)), "a b ");
}

// In text for a terminal, control codes and ASCII stay themselves and the
// no-break space is one; the glyph tables' blanks are only for the screen.
TEST(Cp437Test, TextCharactersBothWays) {
  struct Case {
    int byte;
    char32_t character;
  } cases[] = {
      {0x00, U'\0'},   {0x0D, U'\r'},     {0x1B, U'\x1B'},   {0x41, U'A'},
      {0x7F, U'\x7F'}, {0x82, U'\u00E9'}, {0xC4, U'\u2500'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437TextCharacter(static_cast<uint8_t>(c.byte)), c.character) << c.byte;
    EXPECT_EQ(Cp437TextCode(c.character), static_cast<uint8_t>(c.byte)) << c.byte;
  }
  for (int byte = 0; byte <= 0xFF; ++byte)
    EXPECT_EQ(Cp437TextCode(Cp437TextCharacter(static_cast<uint8_t>(byte))), byte) << byte;
  // 0x1B has this arrow as its glyph, but as text it is the control code, so the arrow has no code
  // here. The same holds for U+263A at 0x01 and U+2302 at 0x7F.
  EXPECT_EQ(Cp437TextCode(U'\u2190'), std::nullopt) << "the glyph of Escape is no Escape";
  EXPECT_EQ(Cp437TextCode(U'\u263A'), std::nullopt);
  EXPECT_EQ(Cp437TextCode(U'\u2302'), std::nullopt);
  EXPECT_EQ(Cp437TextCode(U'\u20AC'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), std::nullopt) << "a typed blank is always 0x20";
}

}  // namespace
}  // namespace harrow
