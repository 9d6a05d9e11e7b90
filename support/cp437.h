// The PC character set (code page 437) as Unicode: as glyphs, for showing the
// screen on a terminal and turning typed characters back into PC bytes, and
// as text characters, for a caller's line that carries UTF-8.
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

// The character a byte stands for in text sent to a terminal: below 0x80 the
// byte itself (control codes stay control codes), above it the PC's letter,
// sign or drawing, and 0xFF its no-break space.
char32_t Cp437TextCharacter(uint8_t byte);

// The byte that stands for the character in text: ASCII as itself, anything
// else only when the PC set has it above 0x80; none otherwise.
std::optional<uint8_t> Cp437TextCode(char32_t character);

void AppendUtf8(std::string& text, char32_t character);

}  // namespace harrow
