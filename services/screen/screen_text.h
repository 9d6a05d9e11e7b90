// The local screen's rows as text for a terminal's normal screen, with each
// cell's colours as ANSI rendition sequences, so that what the door showed
// last stays readable in its own colours after the door has let the
// terminal go.
#pragma once

#include <cstdint>
#include <string>

namespace harrow {

class ScreenBuffer;

// The rendition sequence of a PC attribute. Grey on black, the terminal's
// plain text, is a plain reset, and a black background is left to the
// terminal, so the text sits on the terminal's own background.
std::string RenditionOf(uint8_t attribute);

// Rows 0 to rowCount - 1 from the first to the last that shows anything,
// each without its trailing blanks on black, in UTF-8 and ending in a line
// end with the colours reset; "" when none shows anything.
std::string ColouredRows(const ScreenBuffer& screen, int rowCount);

}  // namespace harrow
