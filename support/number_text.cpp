/*
 * Turns numbers into BASIC-style text and text back into numbers, with rounding, case and
 * blank-trimming helpers beside them. On the way out, the floating SignedText overloads choose
 * digits and exponent letter, SignedFloatingText adds the sign column, and PlainNumberText and
 * PrintForm only trim or extend that result. On the way in, NumericValue strips blanks and sign,
 * then hands the rest to RadixValue or DecimalValue. No state is kept between calls, and bad input
 * yields a value such as 0 instead of an error.
 */
#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace harrow {

namespace {

constexpr int kSinglePrecisionDigits = 7;
constexpr int kDoublePrecisionDigits = 16;
constexpr char kSingleExponentLetter = 'E';
constexpr char kDoubleExponentLetter = 'D';
constexpr int kHexBase = 16;
constexpr int kOctalBase = 8;

// Rounds first and compares afterwards, so 32767.5 becomes 32768 and is held at 32767 for a 16-bit
// result. The limits must be tested before the cast, because converting an out-of-range double to
// an integer is undefined. Infinities end at the limits too.
template <typename Integer>
Integer SaturatingRound(double value) {
  // NaN fails both comparisons below and would reach the cast.
  if (std::isnan(value)) return 0;
  const double rounded = RoundHalfEven(value);
  if (rounded <= static_cast<double>(std::numeric_limits<Integer>::min()))
    return std::numeric_limits<Integer>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<Integer>::max()))
    return std::numeric_limits<Integer>::max();
  return static_cast<Integer>(rounded);
}

// The number without its sign, the classic way: no leading zero before the
// decimal point (".5"), trailing zeros dropped, an exponent only where the
// digits cannot show the magnitude, written with the precision's letter.
std::string MagnitudeText(double magnitude, int digits, char exponentLetter) {
  if (std::isnan(magnitude)) return "NaN";
  if (std::isinf(magnitude)) return "Inf";
  char buffer[64];
  // to_chars is locale-independent: the console may switch LC_NUMERIC.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general, digits);
  std::string text(buffer, result.ptr);
  // Only magnitudes below 1 written without an exponent start this way: 0.25 becomes ".25".
  if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.erase(0, 1);
  const auto exponent = text.find('e');
  if (exponent != std::string::npos) text[exponent] = exponentLetter;
  return text;
}

std::string SignedFloatingText(double value, int digits, char exponentLetter) {
  // Zero leaves here because signbit would give -0 a minus sign.
  if (value == 0) return " 0";  // also -0
  const std::string magnitude = MagnitudeText(std::fabs(value), digits, exponentLetter);
  return (std::signbit(value) ? "-" : " ") + magnitude;
}

std::string WithoutLeadingBlank(std::string text) {
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives 10 to 15 for A to F whatever the base, so the caller must compare the result with its own
// base; -1 means no digit at all.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char upper = UpperLetter(c);
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

std::size_t SkipBlanks(std::string_view text, std::size_t position) {
  while (position < text.size() && text[position] == ' ') ++position;
  return position;
}

// "&H2E8" or "&O17" (also "&17", octal): the digits after the prefix.
double RadixValue(std::string_view text) {
  // Position 0 holds the "&" that NumericValue has already seen.
  std::size_t position = 1;
  int base = kOctalBase;
  if (position < text.size() && UpperLetter(text[position]) == 'H') {
    base = kHexBase;
    ++position;
  } else if (position < text.size() && UpperLetter(text[position]) == 'O') {
    ++position;
  }
  // Summed as a double, so a long number cannot overflow an integer and "&HFFFF" is 65535, not -1.
  // "&H2E8" goes 2, 46, 744.
  double value = 0;
  for (; position < text.size(); ++position) {
    const int digit = DigitValue(text[position]);
    // The base test ends an octal number at 8: "&18" gives 1.
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

// Length of the decimal number at the start of text: digits, one decimal
// point, and an exponent (E or D, optional sign, digits) when digits follow it.
std::size_t DecimalSpan(std::string_view text, bool& hasDigits) {
  std::size_t position = 0;
  bool seenPoint = false;
  hasDigits = false;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (IsDigit(c)) {
      hasDigits = true;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  // On a false hasDigits the returned length means nothing as a number: "." gives 1.
  if (!hasDigits || position >= text.size()) return position;
  const char letter = UpperLetter(text[position]);
  if (letter != 'E' && letter != 'D') return position;
  std::size_t exponent = position + 1;
  if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
  // An exponent letter without digits is left out of the span: "12E+" gives 2, while "1.5D+3x"
  // gives 6.
  if (exponent >= text.size() || !IsDigit(text[exponent])) return position;
  while (exponent < text.size() && IsDigit(text[exponent])) ++exponent;
  return exponent;
}

double DecimalValue(std::string_view text) {
  bool hasDigits = false;
  const std::size_t span = DecimalSpan(text, hasDigits);
  if (!hasDigits) return 0;
  std::string number(text.substr(0, span));
  // from_chars knows no D exponent, so the letter is changed in a copy, leaving the caller's text
  // alone.
  for (char& c : number)
    if (c == 'd' || c == 'D' || c == 'E') c = 'e';
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives the largest double; too small gives 0.
    const bool tiny = number.find("e-") != std::string::npos;
    return tiny ? 0 : std::numeric_limits<double>::max();
  }
  return value;
}

}  // namespace

// nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour.
double RoundHalfEven(double value) { return std::nearbyint(value); }

int16_t RoundAnyToInt16(double value) { return SaturatingRound<int16_t>(value); }
int32_t RoundToInt32(double value) { return SaturatingRound<int32_t>(value); }

// Floors toward minus infinity, so -0.5 gives -1.
int64_t WholeDown(double value) {
  if (std::isnan(value)) return 0;
  const double floored = std::floor(value);
  if (floored <= static_cast<double>(std::numeric_limits<int64_t>::min()))
    return std::numeric_limits<int64_t>::min();
  // The 64-bit maximum becomes 2^63 as a double, one more than fits, so equality must saturate
  // too.
  if (floored >= static_cast<double>(std::numeric_limits<int64_t>::max()))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(floored);
}

// The float is widened to double, and seven digits hide the widening's extra ones: 0.1f shows as "
// .1".
std::string SignedText(float value) {
  return SignedFloatingText(value, kSinglePrecisionDigits, kSingleExponentLetter);
}
std::string SignedText(double value) {
  return SignedFloatingText(value, kDoublePrecisionDigits, kDoubleExponentLetter);
}
// to_string writes the minus itself, so the lowest 64-bit value needs no negation.
std::string SignedText(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

std::string PlainNumberText(float value) { return WithoutLeadingBlank(SignedText(value)); }
std::string PlainNumberText(double value) { return WithoutLeadingBlank(SignedText(value)); }
std::string PlainNumberText(int64_t value) { return WithoutLeadingBlank(SignedText(value)); }

std::string PrintForm(float value) { return SignedText(value) + " "; }
std::string PrintForm(double value) { return SignedText(value) + " "; }
std::string PrintForm(int64_t value) { return SignedText(value) + " "; }

double NumericValue(std::string_view text) {
  std::size_t position = SkipBlanks(text, 0);
  // Tested before the sign, so a radix number is recognised only without one.
  if (position < text.size() && text[position] == '&') return RadixValue(text.substr(position));
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  // Blanks are not skipped again after the sign: "- 5" gives zero.
  const double value = DecimalValue(text.substr(position));
  return negative ? -value : value;
}

bool LooksNumeric(std::string_view text) {
  const std::size_t position = SkipBlanks(text, 0);
  if (position >= text.size()) return false;
  const char c = text[position];
  // A sign is enough by itself, so "-" passes although its value is zero.
  if (IsDigit(c) || c == '+' || c == '-') return true;
  const bool hasNext = position + 1 < text.size();
  if (c == '.') return hasNext && IsDigit(text[position + 1]);
  if (c == '&') return hasNext && UpperLetter(text[position + 1]) == 'H';
  return false;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperLetter(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string TrimRight(std::string_view text) { return std::string(TrimRightView(text)); }

// Only blanks are cut; tabs and code-0 characters stay, so a new FixedText field does not trim to
// nothing. The view is valid only while the caller's text is.
std::string_view TrimRightView(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string TrimLeft(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

// TrimLeft copies its result, so nothing refers to the temporary from TrimRight afterwards.
std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

}  // namespace harrow
