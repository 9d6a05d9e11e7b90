// The number and text forms used throughout the program: rounding, the
// signed number text shown to callers, the print form of text drop files and
// the numeric value of a text.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace harrow {

// Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);
// RoundHalfEven as a 16-bit or 32-bit integer (saturating at the type's range).
int16_t RoundAnyToInt16(double value);
int32_t RoundToInt32(double value);
// RoundAnyToInt16, answered in place for a value that is already a whole
// number in range, which is itself: every print asks this of a colour.
inline int16_t RoundToInt16(double value) {
  constexpr double kLowest = std::numeric_limits<int16_t>::min();
  constexpr double kHighest = std::numeric_limits<int16_t>::max();
  if (value >= kLowest && value <= kHighest) {
    const auto whole = static_cast<int16_t>(value);
    if (static_cast<double>(whole) == value) return whole;
  }
  return RoundAnyToInt16(value);
}
// Whole minutes and seconds are produced by rounding down.
int64_t WholeDown(double value);

// Signed number text: a blank before a non-negative number, a minus sign
// otherwise, whole values without a decimal point. Single precision shows up
// to 7 significant digits, double up to 16. No zero stands before the decimal
// point (" .5", "-.25"); a magnitude the digits cannot show gets an exponent,
// E for single and D for double precision (" 1E+07", " 1D+20").
std::string SignedText(float value);
std::string SignedText(double value);
std::string SignedText(int64_t value);
inline std::string SignedText(int value) { return SignedText(static_cast<int64_t>(value)); }
inline std::string SignedText(int16_t value) { return SignedText(static_cast<int64_t>(value)); }

// The signed number text without its leading blank ("5", "-5").
std::string PlainNumberText(float value);
std::string PlainNumberText(double value);
std::string PlainNumberText(int64_t value);
inline std::string PlainNumberText(int value) {
  return PlainNumberText(static_cast<int64_t>(value));
}

// The numeric print form of text drop files: the signed number text followed
// by one blank (8 is written " 8 ").
std::string PrintForm(float value);
std::string PrintForm(double value);
std::string PrintForm(int64_t value);
inline std::string PrintForm(int value) { return PrintForm(static_cast<int64_t>(value)); }
inline std::string PrintForm(int16_t value) { return PrintForm(static_cast<int64_t>(value)); }

// The numeric value of a text: leading blanks skipped, an optional sign,
// digits with an optional decimal point and an optional exponent (E or D);
// "&H" starts a hexadecimal number ("&H2E8" gives 744), "&O" or "&" an octal
// one. Reading stops at the first other character. A text without digits
// gives 0.
double NumericValue(std::string_view text);

// True when the text, leading blanks skipped, starts like a number (a sign,
// a digit, a decimal point followed by a digit, or "&H").
bool LooksNumeric(std::string_view text);

// Letter case of A-Z only; other bytes are left alone.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

std::string TrimRight(std::string_view text);
// The same as a view into text, for comparing without making a string.
std::string_view TrimRightView(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string Trim(std::string_view text);

}  // namespace harrow
