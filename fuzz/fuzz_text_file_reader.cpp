// Reads arbitrary bytes as a configuration or drop file, in the mix of
// lines, items and numbers the first byte's bits pick, and takes the numeric
// value of every line and item; the number's text forms and roundings are
// made from each value.
//
// Invariants: the reader always moves on and ends; line numbers never go
// back; a line holds no line feed; a number that does not start like one is
// 0 (octal aside); the number texts never come out empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/number_text.h"
#include "support/text_file_reader.h"

namespace {

enum Read { kLine, kItem, kNumber };
constexpr int kReads = 3;
constexpr int kBitsPerRead = 2;
constexpr int kReadsPerByte = 4;

void CheckNumber(std::string_view text) {
  const double value = harrow::NumericValue(text);
  if (std::isnan(value)) std::abort();
  // Octal numbers ("&O17", "&17") are read but not taken for numbers by the
  // drop files' test, which knows only the hexadecimal form.
  const bool octal = harrow::TrimLeft(text).starts_with('&');
  if (!octal && !harrow::LooksNumeric(text) && value != 0) std::abort();
  if (harrow::SignedText(value).empty() || harrow::PrintForm(value).empty()) std::abort();
  if (harrow::SignedText(static_cast<float>(value)).empty()) std::abort();
  harrow::RoundToInt16(value);
  harrow::RoundToInt32(value);
  harrow::WholeDown(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t plan = data[0];
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckNumber(content);

  harrow::TextFileReader reader(content);
  int lastLine = 0;
  // Each read takes at least one byte, so the file ends within its size.
  for (std::size_t step = 0; step <= content.size(); ++step) {
    const int read = (plan >> (kBitsPerRead * (step % kReadsPerByte)) & 3) % kReads;
    std::string text;
    double number = 0;
    bool more = false;
    switch (read) {
      case kLine:
        more = reader.ReadLine(text);
        if (text.find('\n') != std::string::npos) std::abort();
        break;
      case kItem:
        more = reader.ReadItem(text);
        break;
      case kNumber:
        more = reader.ReadNumber(number);
        if (std::isnan(number)) std::abort();
        break;
    }
    if (!more) {
      if (!reader.AtEnd()) std::abort();
      return 0;
    }
    CheckNumber(text);
    if (reader.LineNumber() < lastLine) std::abort();
    lastLine = reader.LineNumber();
  }
  if (!reader.AtEnd()) std::abort();
  return 0;
}
