/*
 * Turns screen cells into UTF-8 lines with ANSI colour sequences. ColouredRows finds the first and
 * last rows that show something, and RowText writes each row between them, calling RenditionOf
 * only where the attribute changes. Each line starts and ends in the plain rendition, so no line
 * depends on the one before.
 */
#include "services/screen/screen_text.h"

#include "services/screen/ansi_writer.h"
#include "services/screen/screen_buffer.h"
#include "support/cp437.h"

namespace harrow {

namespace {

constexpr int kSgrForeground = 30;
constexpr int kSgrBackground = 40;
constexpr char kBlank = ' ';
const std::string kReset = "\x1b[0m";

// The colour order swap between the PC and ANSI is its own inverse.
int AnsiColourOf(int pcColour) { return AnsiToPcColour(pcColour); }

// A blank on a coloured background still shows; on black its foreground, bright and blink bits are
// disregarded.
bool ShowsNothing(const Cell& cell) {
  return cell.character == kBlank && (cell.attribute & kBackgroundBits) == 0;
}

// The columns up to the last one that shows something; 0 for an empty row.
int ShownWidth(const ScreenBuffer& screen, int row) {
  int width = kScreenColumns;
  while (width > 0 && ShowsNothing(screen.At(row, width - 1))) --width;
  return width;
}

std::string RowText(const ScreenBuffer& screen, int row, int width) {
  std::string text;
  uint8_t current = kPlainAttribute;
  for (int column = 0; column < width; ++column) {
    const Cell& cell = screen.At(row, column);
    if (cell.attribute != current) {
      text += RenditionOf(cell.attribute);
      current = cell.attribute;
    }
    AppendUtf8(text, Cp437ToUnicode(cell.character));
  }
  if (current != kPlainAttribute) text += kReset;
  return text + "\n";
}

}  // namespace

std::string RenditionOf(uint8_t attribute) {
  if (attribute == kPlainAttribute) return kReset;
  // The leading 0 clears the previous rendition, so bright, blink or a background cannot carry
  // over; attribute 0x1F gives 0;1;37;44.
  std::string sequence = "\x1b[0";
  if ((attribute & kBrightBit) != 0) sequence += ";1";
  if ((attribute & kBlinkBit) != 0) sequence += ";5";
  sequence += ";" + std::to_string(kSgrForeground + AnsiColourOf(attribute & kForegroundBits));
  const int background = (attribute & kBackgroundBits) >> kBackgroundShift;
  if (background != 0) sequence += ";" + std::to_string(kSgrBackground + AnsiColourOf(background));
  return sequence + "m";
}

std::string ColouredRows(const ScreenBuffer& screen, int rowCount) {
  int first = -1;
  int last = -1;
  for (int row = 0; row < rowCount; ++row) {
    if (ShownWidth(screen, row) == 0) continue;
    if (first < 0) first = row;
    last = row;
  }
  std::string text;
  if (first < 0) return text;
  // Empty rows inside the range stay as bare line ends: with text in rows 2 and 5 only, four lines
  // come out.
  for (int row = first; row <= last; ++row) text += RowText(screen, row, ShownWidth(screen, row));
  return text;
}

}  // namespace harrow
