/*
 * Checks how a caller picks an entry from the numbered list to delete or change it. JudgeChoice
 * and SelectionLine are tested alone, and the rest plays whole key scripts from the menu against a
 * catalog written beforehand. The outcome is read from the bytes of Harrow.DAT, from the list
 * files and from the screens saved as keys were taken. Scripts must answer each prompt in order,
 * down to the R that leaves the menu, or the run ends in OutOfKeys.
 */
#include "catalog/selection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_print.h"
#include "support/number_text.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

// Halves round to the even number, so "2.5" picks record 2 and "3.5" picks 4. Text without a
// number counts as zero and redraws the list, but ".4" is asked again although it rounds to zero.
TEST(JudgeChoice, TakesTheAnswerInItsOrder) {
  const struct {
    std::string answer;
    ChoiceKind kind;
    int32_t record;
  } cases[] = {
      {"3", ChoiceKind::kRecord, 3},
      {"10", ChoiceKind::kRecord, 10},
      {"11", ChoiceKind::kAskAgain, 0},
      {"99", ChoiceKind::kAskAgain, 0},
      {"Q", ChoiceKind::kQuit, 0},
      {"q", ChoiceKind::kQuit, 0},
      {"", ChoiceKind::kRedrawList, 0},
      {"0", ChoiceKind::kRedrawList, 0},
      {"R", ChoiceKind::kRedrawList, 0},
      {"r", ChoiceKind::kRedrawList, 0},
      {"abc", ChoiceKind::kRedrawList, 0},
      {"2.5", ChoiceKind::kRecord, 2},
      {"3.5", ChoiceKind::kRecord, 4},
      // Numbers that name no record are asked again instead of ending the call.
      {"-1", ChoiceKind::kAskAgain, 0},
      {"-99", ChoiceKind::kAskAgain, 0},
      {".4", ChoiceKind::kAskAgain, 0},
  };
  for (const auto& c : cases) {
    const Choice choice = JudgeChoice(c.answer, 10);
    EXPECT_EQ(choice.kind, c.kind) << c.answer;
    EXPECT_EQ(choice.recordNumber, c.record) << c.answer;
  }
  // The count is compared unrounded: 11 is above 10.6 and is refused, while "10.5" rounds to 10
  // and is taken.
  EXPECT_EQ(JudgeChoice("11", 10.6f).kind, ChoiceKind::kAskAgain) << "the count is fractional";
  EXPECT_EQ(JudgeChoice("10.5", 10.6f).recordNumber, 10);
}

TEST(SelectionLine, NumberAndFieldsStandUnderTheHeader) {
  const std::string line =
      SelectionLine(7, MakeEntry("Cobaltfern BBS", "Dale Orton", "(555)010-7392"));
  EXPECT_EQ(line.size(), 73u);
  // Columns are compared with the header's own positions, so moving a heading without its field
  // fails here.
  EXPECT_EQ(line.find('7'), kSelectionHeader.find('#'));
  EXPECT_EQ(line.find("Cobaltfern BBS"), kSelectionHeader.find("BBS Name"));
  EXPECT_EQ(line.find("Dale Orton"), kSelectionHeader.find("SysOp"));
  EXPECT_EQ(line.find("(555)010-7392"), kSelectionHeader.find("Phone Number"));
  EXPECT_EQ(SelectionLine(1234567, MakeEntry("x")).find('x'), 14u) << "a long number is not cut";
}

class SelectionTest : public CatalogFixture {
 protected:
  // Writes records numbered from 1, named "Board 1" and so on, and keeps their bytes for later
  // comparison.
  void WithBoards(int count) {
    std::vector<CatalogRecord> records;
    for (int n = 1; n <= count; ++n) records.push_back(MakeEntry("Board " + std::to_string(n)));
    original_ = Records(records);
    WriteFileBytes("Harrow.DAT", original_);
  }
  // Records count from 1, so record 2 starts one record size, 198 bytes, into the file.
  std::string RecordBytes(int n) const {
    return DataFile().substr((n - 1) * kRecordSize, kRecordSize);
  }
  // Answers given right after a list: the prompt stands three rows under the
  // list's closing rule, with nothing typed yet.
  int ListsShown() const {
    // Screens are saved per key, so "99" and its Enter give three of them. Just the first can
    // count, as the prompt must still end its row.
    const std::string prompt = "Delete which one? <# Q R>";
    int count = 0;
    for (const std::string& screen : console_->screens) {
      const std::vector<std::string> rows = ScreenRows(screen);
      // Takes the lowest prompt, since earlier ones may still stand above it after a question was
      // asked again.
      const int row = LastRowOf(screen, prompt);
      // The row check also covers -1, for a screen without the prompt, and keeps the index three
      // rows up from going below zero.
      if (row < 3 || TrimRight(rows[row]).size() != rows[row].find(prompt) + prompt.size())
        continue;
      if (rows[row - 3].find(Rule(79)) != std::string::npos) ++count;
    }
    return count;
  }
  std::string original_;
};

TEST_F(SelectionTest, DeleteBlanksTheRecordInPlaceAndTheNextAddAppends) {
  WithBoards(3);
  StartDoor();
  // A name and ten more answers fill the eleven prompts of an add; the last Enter declines to edit
  // the entry again.
  const std::string add =
      "A\r"
      "New Board\r"
      "1\r"
      "2\r"
      "3\r"
      "4\r"
      "5\r"
      "6\r"
      "7\r"
      "8\r"
      "9\r"
      "10\r"
      "\r";
  // The blank before the final R answers the key prompt that ends the view.
  ASSERT_TRUE(
      RunWithKeys("D\r"
                  "2\r"
                  "Y\r" +
                  add +
                  "S\r"
                  " R\r"));
  const std::string data = DataFile();
  // Three old records and the new one: the blanked slot stays where it is and is not filled again,
  // so the numbers of later records do not shift.
  ASSERT_EQ(data.size(), 4 * kRecordSize);
  // Blanking the expected entry the same way keeps its EnteredBy, which the file must still hold
  // too.
  CatalogRecord blanked = MakeEntry("Board 2");
  BlankEntry(blanked);
  EXPECT_EQ(RecordBytes(2), EncodeRecord(blanked));
  EXPECT_EQ(RecordBytes(1), original_.substr(0, kRecordSize));
  EXPECT_EQ(DecodeRecord(RecordBytes(4)).BbsName.Str().substr(0, 9), "New Board");
  const std::string list = ReadFileBytes("BBSLIST.TXT");
  EXPECT_EQ(list.find("Board 2 "), std::string::npos);
  EXPECT_NE(list.find("Board 3 "), std::string::npos);
  EXPECT_EQ(RowOf(LastScreenShowing("ANY KEY"), "Board 2 "), -1) << "gone from the views";
}

TEST_F(SelectionTest, QuitLeavesTheCatalogAndTheListsUntouched) {
  WithBoards(3);
  StartDoor();
  ASSERT_TRUE(RunWithKeys("D\rq\rR\r"));
  EXPECT_EQ(DataFile(), original_);
  // The directory starts without lists, so their absence shows that quitting did not make them.
  EXPECT_FALSE(std::filesystem::exists("BBSLIST.TXT"));
  EXPECT_FALSE(std::filesystem::exists("BBSLIST.ANS"));
}

TEST_F(SelectionTest, RedrawsForREmptyAndZeroAndAsksAgainForNumbersOutOfRange) {
  WithBoards(10);
  StartDoor();
  ASSERT_TRUE(
      RunWithKeys("D\r"
                  "R\r"
                  "\r"
                  "0\r"
                  "99\r"
                  "-1\r"
                  "Q\r"
                  "R\r"));
  // R, Enter and 0 redraw the list, while 99 and -1 repeat the question without it.
  EXPECT_EQ(ListsShown(), 4) << "the first list and three redraws";
  EXPECT_EQ(DataFile(), original_);
  EXPECT_FALSE(std::filesystem::exists("BBSERROR.LOG")) << "a negative number ends nothing";
}

TEST_F(SelectionTest, NAsksForANumberAgainAndOtherKeysAskTheConfirmationAgain) {
  WithBoards(3);
  StartDoor();
  // N turns down record 1 and goes back to the number, then 3 is chosen. X and Enter repeat the
  // confirmation until Y deletes record 3.
  ASSERT_TRUE(
      RunWithKeys("D\r"
                  "1\r"
                  "N\r"
                  "3\r"
                  "X\r"
                  "\r"
                  "Y\r"
                  "R\r"));
  // Going back after N must not draw the list a second time.
  EXPECT_EQ(ListsShown(), 1);
  EXPECT_EQ(RecordBytes(1), original_.substr(0, kRecordSize));
  EXPECT_FALSE(InUse(DecodeRecord(RecordBytes(3))));
  const std::string chosen = LastScreenShowing("Is this the right one?");
  EXPECT_GE(RowOf(chosen, "        Board 3                   Dale Orton         (555)010-7392"), 0);
}

TEST_F(SelectionTest, ChangeWithEnterEverywhereRewritesTheRecordUnchanged) {
  WithBoards(4);
  StartDoor();
  // Eleven Enters keep the eleven fields and one more declines another edit.
  ASSERT_TRUE(
      RunWithKeys("C\r"
                  "3\r"
                  "Y\r" +
                  std::string(11, '\r') +
                  "\r"
                  "R\r"));
  EXPECT_EQ(DataFile(), original_);
  EXPECT_NE(ReadFileBytes("BBSLIST.TXT").find("Board 3 "), std::string::npos);
}

TEST_F(SelectionTest, ChangeKeepsWhoEnteredTheEntry) {
  WithBoards(2);
  StartDoor();
  ASSERT_TRUE(
      RunWithKeys("C\r"
                  "2\r"
                  "Y\r"
                  "Renamed\r" +
                  std::string(10, '\r') +
                  "\r"
                  "R\r"));
  // MakeEntry names SOMEONE ELSE as the one who entered it, while the caller here is JANE CALLER,
  // so a change that stamped the caller would fail the comparison.
  CatalogRecord expected = MakeEntry("Renamed");
  EXPECT_EQ(RecordBytes(2), EncodeRecord(expected));
  EXPECT_EQ(DecodeRecord(RecordBytes(2)).EnteredBy.Str().substr(0, 12), "SOMEONE ELSE");
}

}  // namespace
}  // namespace harrow::testing
