// Fixed-width text fields, as the caller record and the stored files hold
// them: a value is cut to the width or padded on the right with blanks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace harrow {

// Pads text with blanks up to width, or cuts it to width.
std::string FitToWidth(std::string_view text, std::size_t width);

// A text field of exactly Width characters. A new field holds the character
// with code 0 in every position, which the local screen shows as blanks.
template <std::size_t Width>
class FixedText {
 public:
  static constexpr std::size_t kWidth = Width;

  FixedText() { chars_.fill('\0'); }
  FixedText(std::string_view text) { Assign(text); }  // NOLINT: assigned like a text

  FixedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // Whole blocks rather than a loop per character: text as long as the
  // field, as it nearly always is, is one copy of a fixed size.
  void Assign(std::string_view text) {
    if (text.size() >= Width) {
      std::copy_n(text.begin(), Width, chars_.begin());
      return;
    }
    const std::size_t kept = text.size();
    std::copy_n(text.begin(), kept, chars_.begin());
    std::fill(chars_.begin() + kept, chars_.end(), ' ');
  }

  // The whole field, trailing blanks (or code-0 characters) included.
  std::string Str() const { return std::string(chars_.data(), Width); }
  std::string_view View() const { return std::string_view(chars_.data(), Width); }

  bool operator==(const FixedText& other) const { return chars_ == other.chars_; }

 private:
  std::array<char, Width> chars_;
};

}  // namespace harrow
