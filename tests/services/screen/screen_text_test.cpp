#include "services/screen/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "services/screen/screen_buffer.h"

namespace harrow {
namespace {

constexpr uint8_t kGrey = 0x07;
constexpr uint8_t kLightRed = 0x0C;
constexpr uint8_t kYellow = 0x0E;

TEST(RenditionTest, PcAttributesBecomeAnsiRenditions) {
  struct Case {
    uint8_t attribute;
    std::string rendition;
  };
  const Case cases[] = {
      {kGrey, "\x1b[0m"},        {kLightRed, "\x1b[0;1;31m"},
      {kYellow, "\x1b[0;1;33m"}, {0x01, "\x1b[0;34m"},  // blue
      {0x1E, "\x1b[0;1;33;44m"},                        // yellow on blue
      {0x4F, "\x1b[0;1;37;41m"},                        // white on red
      {0x83, "\x1b[0;5;36m"},                           // blinking cyan
      {0x70, "\x1b[0;30;47m"},                          // black on grey
  };
  for (const Case& c : cases) EXPECT_EQ(RenditionOf(c.attribute), c.rendition) << int(c.attribute);
}

// Only the rows from the first to the last that show something, each cut
// after its last visible cell, with a colour change where the attribute
// changes and a reset at the end of a coloured row.
TEST(ColouredRowsTest, RowsKeepTheirColoursAndLoseTheirTrailingBlanks) {
  ScreenBuffer screen;
  screen.PutText(2, 0, "Cannot open", kLightRed);
  screen.PutText(2, 12, "DOOR.CFG", kGrey);
  screen.PutText(4, 0, "Example \xC4", kYellow);
  screen.PutText(5, 3, " ", 0x10);  // a blank on blue shows
  screen.PutText(7, 0, "below the rows asked for", kGrey);
  const std::string expected =
      "\x1b[0;1;31mCannot open\x1b[0m DOOR.CFG\n"
      "\n"
      "\x1b[0;1;33mExample \u2500\x1b[0m\n"
      "   \x1b[0;30;44m \x1b[0m\n";
  EXPECT_EQ(ColouredRows(screen, 7), expected);
  EXPECT_EQ(ColouredRows(ScreenBuffer(), 7), "");
}

}  // namespace
}  // namespace harrow
