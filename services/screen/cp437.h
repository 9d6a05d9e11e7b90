// The PC character set (code page 437) as Unicode, for showing the screen on
// a terminal and for turning typed characters back into PC bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace harrow {

// The glyph that shows the byte. 0 and 255 show as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is the character; none when the PC set lacks it.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

// The bytes as UTF-8 text, each through Cp437ToUnicode.
std::string Cp437ToUtf8(const std::string& bytes);

}  // namespace harrow
