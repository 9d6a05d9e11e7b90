/*
 * Plays scripted keys into the catalog's main menu and checks the screens recorded as each key was
 * taken. A test sets the title mode or the caller's fields, runs the script until the door closes,
 * then looks up a screen by the number of its key. Text written after the last key is in no
 * recorded screen, so sign-off checks read the live buffer or the door's state instead. Enter
 * counts as a key of its own in all these positions.
 */
#include "catalog/main_menu.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_print.h"
#include "services/screen/local_screen.h"
#include "support/number_text.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

const std::string kFullPrompt = "Which one? <A S E D M C W R>";

class MainMenuTest : public CatalogFixture {
 protected:
  // The first key the catalog takes is at this index of the recorded screens.
  int FirstCatalogKey() const { return 14; }  // after "JANE CALLER\rN\r"
  // Gives the screen as it stood just before key n of the script was handed over, so the effect of
  // a key shows at n + 1 at the earliest.
  std::string ScreenAtCatalogKey(int n) const { return console_->screens[FirstCatalogKey() + n]; }

  // Checks the position of the text and the colour of its first character only. "Harrowfile" has
  // 10 characters, so it starts at (80 - 10) / 2 - 1 = 34, counting from 0. The text may have at
  // most 78 characters, or the unsigned column wraps.
  void ExpectCentred(int key, const std::string& text, int row, int colour) {
    const std::vector<std::string> rows = ScreenRows(console_->screens[key]);
    // INT((80 - length) / 2) counts columns from 1.
    const std::size_t column = (80 - text.size()) / 2 - 1;
    EXPECT_EQ(rows[row].find(text), column) << text;
    EXPECT_EQ(AttributeAt(key, row, static_cast<int>(column)), LocalScreen::ColourToAttr(colour, 0))
        << text;
  }
};

TEST_F(MainMenuTest, TitleScreenThenMenuThenSignOff) {
  StartDoor(StandardConfig("0"));
  // The blank answers the title screen, which takes a single key without Enter; "R" and Enter then
  // go to the menu.
  ASSERT_TRUE(RunWithKeys(" R\r"));
  const int title = FirstCatalogKey();
  ExpectCentred(title, "Harrowfile", 5, 4);
  ExpectCentred(title, "Version 1.2", 6, 1);
  ExpectCentred(title, "Brought to you by", 10, 7);
  ExpectCentred(title, "Lamplight Harbor BBS", 11, 14);
  EXPECT_GE(RowOf(console_->screens[title], "Press [ANY KEY] to continue:"), 0);

  const int menu = title + 1;
  const std::vector<std::string> rows = ScreenRows(console_->screens[menu]);
  ExpectCentred(menu, Rule(40), 3, 1);
  const std::vector<std::string> lines = {
      "                         A   -   Add to BBS catalog",
      "                         S   -   View Short BBS catalog",
      "                         E   -   View Extended BBS catalog",
      "                         D   -   Delete BBS from catalog",
      "                         M   -   Make text file list",
      "                         C   -   Change a BBS entry",
      "                         W   -   Who made entrys",
      "                         R   -   Return to BBS"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The eight choices fill rows 4 to 11, between the rules on rows 3 and 12. Column 25 holds the
    // key letter.
    const int row = 4 + static_cast<int>(i);
    EXPECT_EQ(TrimRight(rows[row]), lines[i]);
    EXPECT_EQ(AttributeAt(menu, row, 25), LocalScreen::ColourToAttr(2, 0));
  }
  ExpectCentred(menu, Rule(40), 12, 1);
  ExpectCentred(menu, kFullPrompt, 15, 4);

  const std::string end = Screen();
  const int thanks = RowOf(end, "Thank you for using Harrowfile");
  ASSERT_GE(thanks, 0);
  EXPECT_EQ(
      ScreenRows(end)[thanks + 1].find("               Returning to Lamplight Harbor BBS . . . ."),
      0u);
  EXPECT_EQ(door_->screen.Buffer().At(thanks, 0).attribute, LocalScreen::ColourToAttr(10, 0));
  EXPECT_EQ(door_->screen.Buffer().At(thanks + 1, 15).attribute, LocalScreen::ColourToAttr(13, 0));
}

TEST_F(MainMenuTest, TitleModeChoosesTitleScreenAndSignOffLines) {
  // Only a value of exactly 1 skips the title screen, and only a value of zero gives the thank-you
  // lines, so "1.5" shows the title but no thanks. Text that is not a number counts as zero.
  const struct {
    std::string line;
    bool title;
    std::string signOff;
  } cases[] = {{"0", true, "Thank you for using Harrowfile"},
               {"abc", true, "Thank you for using Harrowfile"},
               {"1", false, "\xFF"},
               {"2", true, "\xFF"},
               {"1.5", true, "\xFF"}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    StartDoor(StandardConfig(c.line));
    // "Q" closes the door just as "R" does, although the menu does not list it.
    ASSERT_TRUE(RunWithKeys(c.title ? " Q\r" : "Q\r")) << c.line;
    EXPECT_EQ(RowOf(ScreenAtCatalogKey(0), "Brought to you by") >= 0, c.title) << c.line;
    EXPECT_EQ(door_->state.SignOffLine1, c.signOff) << c.line;
    EXPECT_EQ(door_->state.SignOffLine2.substr(0, 1),
              c.signOff.substr(0, 1) == "\xFF" ? "\xFF" : " ");
  }
}

TEST_F(MainMenuTest, LowerCaseKeysWorkAndUnknownKeysAreAskedAgainWithoutRedraw) {
  StartDoor();
  ASSERT_TRUE(
      RunWithKeys("x\r"
                  "\r"
                  "d\r"
                  "q\r"
                  "r\r"));
  // "x" and an empty answer ask again below the first prompt.
  const std::string third = ScreenAtCatalogKey(4);
  // Key 4 is the Enter after "d". By then "x" and the empty answer have each added a prompt one
  // row lower, so the last of three is two rows below the first.
  const int first = RowOf(third, kFullPrompt);
  EXPECT_EQ(RowOf(third, "A   -   Add to BBS catalog"), 4) << "the menu was not drawn again";
  EXPECT_EQ(LastRowOf(third, kFullPrompt), first + 2);
  // The lower-case d opened Delete's list; its q went back to the menu.
  EXPECT_GE(RowOf(ScreenAtCatalogKey(6), "Delete which one? <# Q R>"), 0);
  EXPECT_EQ(RowOf(ScreenAtCatalogKey(8), "Delete which one?"), -1);
}

TEST_F(MainMenuTest, ACallerWithoutTheFullMenuSeesAndChoosesOnlyItsKeys) {
  StartDoor();
  // These can be set only after StartDoor, which creates the door, and must be set before the
  // catalog runs and draws its menu.
  door_->caller.BaudRate = 2400;
  door_->state.IgnoreCarrier = 1;
  ASSERT_TRUE(
      RunWithKeys("D\r"
                  "M\r"
                  "W\r"
                  "C\r"
                  "R\r"));
  const std::string menu = ScreenAtCatalogKey(0);
  EXPECT_EQ(RowOf(menu, "Delete BBS from catalog"), -1);
  EXPECT_EQ(RowOf(menu, "Who made entrys"), -1);
  EXPECT_GE(RowOf(menu, "R   -   Return to BBS"), 0);
  EXPECT_GE(RowOf(menu, "Which one? <A S E R>"), 0);
  const std::string last = ScreenAtCatalogKey(8);
  // Key 8 is the "R", taken after four refusals, so the fifth prompt stands four rows below the
  // first.
  EXPECT_EQ(LastRowOf(last, "Which one? <A S E R>") - RowOf(last, "Which one? <A S E R>"), 4)
      << "each refused key is simply asked again";
  // Shows that the refused "M" did no work behind the prompt: no list was made.
  EXPECT_FALSE(std::filesystem::exists("BBSLIST.TXT"));
}

}  // namespace
}  // namespace harrow::testing
