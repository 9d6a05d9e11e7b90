/*
 * Checks the conversions between numbers and text: rounding to whole numbers, writing a number
 * with a place for its sign, reading one from the start of a text, and changing case or trimming
 * blanks. The longer tests run a table of cases and name the input that failed.
 */
#include "support/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace harrow {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double expected;
  };
  // A half goes to the even side, so 2.5 gives 2 but 3.5 gives 4. The last case but one accepts a
  // zero of either sign, since the two compare equal.
  const Case cases[] = {{2.5, 2},   {3.5, 4},    {0.5, 0},    {1.5, 2},   {-2.5, -2},
                        {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {-0.4, -0}, {7, 7}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

TEST(RoundHalfEven, IntegerFormsSaturate) {
  EXPECT_EQ(RoundToInt16(2.5), 2);
  // Values out of range stop at the nearest limit; wrapping would turn 40000 into -25536. NaN has
  // no nearest limit and gives 0.
  EXPECT_EQ(RoundToInt16(40000), 32767);
  EXPECT_EQ(RoundToInt16(-40000), -32768);
  EXPECT_EQ(RoundToInt32(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(RoundToInt32(-6.5), -6);
  EXPECT_EQ(RoundToInt32(std::nan("")), 0);
}

TEST(WholeDown, RoundsTowardsMinusInfinity) {
  EXPECT_EQ(WholeDown(59.999), 59);
  EXPECT_EQ(WholeDown(60), 60);
  // A plain cast would cut -0.5 to 0, so this case tells rounding down from cutting off.
  EXPECT_EQ(WholeDown(-0.5), -1);
}

TEST(SignedText, SinglePrecision) {
  struct Case {
    float value;
    const char* expected;
  };
  // The first place holds a minus or a blank, and the zero before a decimal point is dropped.
  // Single precision shows up to seven digits: 1234567 is written out, while 1e7 needs eight and
  // takes an exponent.
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {45.0f, " 45"},
      {-3.0f, "-3"},
      {2.5f, " 2.5"},
      {0.1f, " .1"},
      {-0.5f, "-.5"},
      {1.0f / 3, " .3333333"},
      {1234567.0f, " 1234567"},
      {3.14159265f, " 3.141593"},
      {198.0f * 1000, " 198000"},
      {1e7f, " 1E+07"},
      {1.5e-7f, " 1.5E-07"},
      {-123.25f, "-123.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(SignedText(c.value), c.expected) << c.value;
}

TEST(SignedText, DoublePrecisionAndIntegers) {
  EXPECT_EQ(SignedText(0.1), " .1");
  // Doubles keep sixteen digits here, and a large one marks its exponent with D instead of E.
  EXPECT_EQ(SignedText(1.0 / 3), " .3333333333333333");
  EXPECT_EQ(SignedText(1234567890123.0), " 1234567890123");
  EXPECT_EQ(SignedText(-2.5), "-2.5");
  EXPECT_EQ(SignedText(1e20), " 1D+20");
  EXPECT_EQ(SignedText(int64_t{8}), " 8");
  EXPECT_EQ(SignedText(-32768), "-32768");
  EXPECT_EQ(SignedText(int16_t{0}), " 0");
}

TEST(SignedText, PlainAndPrintForms) {
  // The plain form drops the blank in the sign place; the print form keeps it and adds one blank
  // at the end.
  EXPECT_EQ(PlainNumberText(5), "5");
  EXPECT_EQ(PlainNumberText(-5), "-5");
  EXPECT_EQ(PlainNumberText(0.25f), ".25");
  EXPECT_EQ(PlainNumberText(2.0), "2");
  EXPECT_EQ(PrintForm(8), " 8 ");
  EXPECT_EQ(PrintForm(-1), "-1 ");
  EXPECT_EQ(PrintForm(38400.0f), " 38400 ");
  EXPECT_EQ(PrintForm(1.5), " 1.5 ");
}

TEST(NumericValue, ReadsTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double expected;
  };
  // Reading stops at the first character that does not fit, and no number at all gives 0. &H2E8 is
  // 2*256 + 14*16 + 8 = 744, and & without H is octal, so &17 is 8 + 7 = 15. An exponent mark
  // without digits is ignored.
  const Case cases[] = {
      {"20", 20},     {"2.5", 2.5},    {"  -7", -7},         {"+3", 3},
      {"abc", 0},     {"", 0},         {"   ", 0},           {"-", 0},
      {".5", 0.5},    {"12abc", 12},   {"1.2.3", 1.2},       {"3 4", 3},
      {"&H2E8", 744}, {"&h3f8", 1016}, {"&HFFFF", 65535},    {"&HZ", 0},
      {"&O17", 15},   {"&17", 15},     {"1E3", 1000},        {"2.5D-1", 0.25},
      {"1e", 1},      {"4E+x", 4},     {"38400 BPS", 38400}, {"007", 7},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.expected) << c.text;
}

TEST(NumericValue, HugeExponentsDoNotFail) {
  EXPECT_EQ(NumericValue("1E-999"), 0);
  EXPECT_GT(NumericValue("1E999"), 1e300);
}

TEST(LooksNumeric, StartsLikeANumber) {
  // Only the start counts: a sign is enough by itself, but a point needs a digit after it.
  const char* numeric[] = {"5", " 5", "-x", "+", ".5", "&H10", "&h1"};
  const char* notNumeric[] = {"", "  ", "a5", ".", ".a", "&", "&X1"};
  for (const char* text : numeric) EXPECT_TRUE(LooksNumeric(text)) << text;
  for (const char* text : notNumeric) EXPECT_FALSE(LooksNumeric(text)) << text;
}

TEST(TextCase, ChangesOnlyAsciiLetters) {
  const std::string mixed = "Harrow.dat \x82\xe9 z9";
  EXPECT_EQ(UpperCase(mixed), "HARROW.DAT \x82\xe9 Z9");
  EXPECT_EQ(LowerCase("ABC xyz \x90"), "abc xyz \x90");
}

TEST(Trim, RemovesBlanksOnly) {
  EXPECT_EQ(TrimRight("  a b  "), "  a b");
  EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  // Zero bytes are content, so only the blank after the second one goes. Tabs stay as well.
  EXPECT_EQ(Trim(std::string("\0a\0 ", 4)), std::string("\0a\0", 3));
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
}

// The view form points into the text it trims.
TEST(Trim, RightViewIsPartOfItsText) {
  const std::string_view text("  a b  \0 ", 9);
  const std::string_view trimmed = TrimRightView(text);
  EXPECT_EQ(trimmed, std::string_view("  a b  \0", 8));
  // The same start address shows that nothing was copied, so the text must outlive the view.
  EXPECT_EQ(trimmed.data(), text.data());
  EXPECT_TRUE(TrimRightView("   ").empty());
  EXPECT_TRUE(TrimRightView("").empty());
}

}  // namespace
}  // namespace harrow
