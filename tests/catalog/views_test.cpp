/*
 * Checks the short, who and extended views of the catalog: how their lines align, where they pause
 * and how they end. The ViewLines test compares formatted lines with their headers. The ViewsTest
 * ones write a catalog, run the door on a string of keys and read the recorded screens back. In
 * those strings a view's letter is followed by one key for each pause, a blank for the closing ANY
 * KEY prompt and R to leave, so the expected pauses and the keys must agree.
 */
#include "catalog/views.h"

#include <gtest/gtest.h>

#include "catalog/catalog_print.h"
#include "services/screen/local_screen.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

constexpr char kPressPrompt[] = "ANY KEY";
const std::string kRule79 = Rule(79);

// Two digits keep one name from being the start of another: a search for Board 1 would also find
// Board 10. This holds up to 99.
std::string BoardName(int n) { return (n < 10 ? "Board 0" : "Board ") + std::to_string(n); }

std::vector<CatalogRecord> Boards(int count) {
  std::vector<CatalogRecord> records;
  for (int n = 1; n <= count; ++n) records.push_back(MakeEntry(BoardName(n)));
  return records;
}

class ViewsTest : public CatalogFixture {
 protected:
  void WithCatalog(const std::vector<CatalogRecord>& records) {
    WriteFileBytes("Harrow.DAT", Records(records));
  }
};

TEST(ViewLines, ShortAndWhoLinesLineUpUnderTheirHeaders) {
  CatalogRecord r = MakeEntry("Cobaltfern BBS", "Dale Orton", "(555)010-7392");
  r.HoursOpen = "5p to 11p";
  r.BbsType = "SLBBS";
  // Longer than its column; the first 16 characters, ending in a blank, are what the line may
  // show.
  r.EnteredBy = "A CALLER WITH A LONG NAME";
  const std::string shortLine = ShortListLine(r);
  ASSERT_EQ(shortLine.size(), 79u);
  const struct {
    std::string_view header;
    std::string line;
    std::vector<std::pair<std::string, std::string>> columns;  // header word, value
  } cases[] = {
      {kShortListHeader,
       shortLine,
       {{"BBS Name", "Cobaltfern BBS"},
        {"SysOp", "Dale Orton"},
        {"Hours", "5p to 11p"},
        {"Type", "SLBBS"},
        {"Phone Number", "(555)010-7392"}}},
      {kWhoListHeader,
       WhoListLine(r),
       {{"BBS Name", "Cobaltfern BBS"},
        {"SysOp", "Dale Orton"},
        {"Phone Number", "(555)010-7392"},
        {"Entered By", "A CALLER WITH A "}}},
  };
  for (const auto& c : cases)
    for (const auto& [word, value] : c.columns)
      EXPECT_EQ(c.header.find(word), c.line.find(value)) << word;
  EXPECT_EQ(WhoListLine(r).size(), 78u) << "Entered By is cut to 16 characters";
  EXPECT_EQ(kShortListHeader.size(), 76u);
}

TEST_F(ViewsTest, LineListsPauseEveryFifteenEntriesStartingAfterTheFourteenth) {
  const struct {
    int entries;
    // The first pause follows entry 14 and the next one comes 15 later, at 29. So 28 entries pause
    // once and 29 twice, and a list that ends right at 14 still pauses.
    int pauses;
  } cases[] = {{0, 0}, {13, 0}, {14, 1}, {28, 1}, {29, 2}};
  for (const auto& c : cases) {
    for (const char* view : {"S", "W"}) {
      TearDown();
      SetUp();
      WithCatalog(Boards(c.entries));
      StartDoor();
      ASSERT_TRUE(RunWithKeys(std::string(view) + "\r" + std::string(c.pauses, 'Y') + " R\r"))
          << c.entries;
      EXPECT_EQ(MorePromptsSeen(), c.pauses) << view << " with " << c.entries << " entries";
      const std::string atEnd = LastScreenShowing(kPressPrompt);
      if (c.entries > 0) {
        // The closing rule stands directly under the last entry. A list without entries shows its
        // header and then both rules in a row.
        EXPECT_EQ(LastRowOf(atEnd, kRule79), RowOf(atEnd, BoardName(c.entries)) + 1) << view;
      } else {
        EXPECT_EQ(RowOf(atEnd, kRule79), RowOf(atEnd, "BBS Name") + 1);
        EXPECT_EQ(LastRowOf(atEnd, kRule79), RowOf(atEnd, kRule79) + 1) << "the rules only";
      }
    }
  }
}

TEST_F(ViewsTest, NAtAPauseEndsTheListAndCGoesOnWithoutPausing) {
  WithCatalog(Boards(40));
  StartDoor();
  // N answers the first list's pause and the blank its closing prompt; C answers the second list's
  // pause. Forty entries would pause at 14 and 29, so two prompts in all means that C suppressed
  // the one at 29.
  ASSERT_TRUE(RunWithKeys("S\rN S\rC R\r"));
  EXPECT_EQ(MorePromptsSeen(), 2);
  std::vector<std::string> ends;
  for (const std::string& screen : console_->screens)
    if (screen.find(kPressPrompt) != std::string::npos) ends.push_back(screen);
  ASSERT_EQ(ends.size(), 2u);
  // After N the rule follows the fourteenth entry, the last one shown before the pause.
  EXPECT_EQ(LastRowOf(ends[0], kRule79), RowOf(ends[0], BoardName(14)) + 1);
  EXPECT_EQ(RowOf(ends[0], BoardName(15)), -1);
  EXPECT_EQ(LastRowOf(ends[1], kRule79), RowOf(ends[1], BoardName(40)) + 1);
}

TEST_F(ViewsTest, DeletedEntriesLeaveNoGap) {
  CatalogRecord deleted = MakeEntry("Gone");
  BlankEntry(deleted);
  WithCatalog({MakeEntry("Before"), deleted, MakeEntry("After")});
  StartDoor();
  ASSERT_TRUE(RunWithKeys("S\r R\r"));
  const std::string atEnd = LastScreenShowing(kPressPrompt);
  EXPECT_EQ(RowOf(atEnd, "After"), RowOf(atEnd, "Before") + 1);
}

// Pauses come after entries 2 and 5, so six entries give two.
TEST_F(ViewsTest, ExtendedViewPausesAfterTheSecondEntryAndEveryThirdAfter) {
  WithCatalog(Boards(6));
  StartDoor();
  ASSERT_TRUE(RunWithKeys("E\rYY R\r"));
  EXPECT_EQ(MorePromptsSeen(), 2);
}

TEST_F(ViewsTest, ExtendedBlockValuesStartAtColumnsNineteenAndSixtyOne) {
  CatalogRecord r = MakeEntry("Cobaltfern BBS");
  // A negative number puts its minus sign one column to the left of the other values: the sign at
  // 60 and the digit at 61.
  r.NodeCount = -3;
  WithCatalog({r});
  StartDoor();
  ASSERT_TRUE(RunWithKeys("E\r R\r"));
  const int key = LastKeyShowing(kPressPrompt);
  // The key indexes the recorded screens, so a negative one must stop the test here.
  ASSERT_GE(key, 0);
  const std::string screen = console_->screens[key];
  const std::vector<std::string> rows = ScreenRows(screen);
  const struct {
    std::string label;
    std::string left;
    std::string right;
    int labelColour, leftColour, rightColour;
  } lines[] = {
      {"BBS Name", "Cobaltfern BBS", "PCB", 11, 13, 5},
      {"SysOp", "Dale Orton", "2208/4", 11, 13, 5},
      {"BBS Number", "(555)010-7392", "-3", 11, 13, 5},
      {"Max Baud", "9600U", "24 Hour", 3, 5, 5},
      {"Location", "Cedar Hollow, KS", "60m", 3, 5, 5},
      {"Comments", "GIFs and lots of doors", "", 3, 12, 0},
  };
  for (const auto& line : lines) {
    // The six blanks before the label place it at column 6, where its colour is checked.
    const int row = RowOf(screen, "      " + line.label + " ");
    ASSERT_GE(row, 0) << line.label;
    EXPECT_EQ(rows[row].find(line.left), 19u) << line.label;
    EXPECT_EQ(AttributeAt(key, row, 6), LocalScreen::ColourToAttr(line.labelColour, 0));
    EXPECT_EQ(AttributeAt(key, row, 19), LocalScreen::ColourToAttr(line.leftColour, 0));
    if (line.right.empty()) continue;
    // The search starts at column 44 so that the left value cannot match. The colour is read at 61
    // in either case, which for -3 is the digit.
    EXPECT_EQ(rows[row].find(line.right, 44), line.right == "-3" ? 60u : 61u) << line.label;
    EXPECT_EQ(AttributeAt(key, row, 61), LocalScreen::ColourToAttr(line.rightColour, 0));
  }
}

TEST_F(ViewsTest, TextCallersTypedShowsAsTyped) {
  // Each field holds a code that would show if it were carried out: clearing the screen would
  // remove the entry First, the colour code would change the attribute of the name, and the beep
  // would be counted.
  CatalogRecord r = MakeEntry("@CLS@Board");
  r.SysopName = "@X4Fsysop";
  r.Comments = "mail sysop@example.org @WAIT@ @BEEP@";
  WithCatalog({MakeEntry("First"), r});
  StartDoor();
  // The short list has only two entries and does not pause, so its one blank goes to the closing
  // prompt.
  ASSERT_TRUE(RunWithKeys("S\r E\rY R\r")) << "the extended view pauses after the second";
  const std::string shortList = LastScreenShowing("BBS Name                  SysOp");
  EXPECT_GE(RowOf(shortList, "First"), 0) << "the screen was not cleared";
  EXPECT_GE(RowOf(shortList, "@CLS@Board                @X4Fsysop"), 0);
  const int key = LastKeyShowing("Comments");
  ASSERT_GE(key, 0);
  const std::string extended = console_->screens[key];
  EXPECT_GE(RowOf(extended, "mail sysop@example.org @WAIT@ @BEEP@"), 0);
  EXPECT_EQ(console_->Beeps(), 0);
  const int row = RowOf(extended, "@X4Fsysop");
  // Colour 13 is the usual one for this value, so the code before the name did not recolour it.
  EXPECT_EQ(AttributeAt(key, row, 19), LocalScreen::ColourToAttr(13, 0));
}

}  // namespace
}  // namespace harrow::testing
