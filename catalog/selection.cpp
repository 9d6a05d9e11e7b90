/*
 * Lets the sysop pick one catalog record by its number, then deletes it or hands it to the editor.
 * The list is shown, a number is asked for and judged, and the entry is read, shown and confirmed
 * before anything is changed. CurrentRecord and record in the catalog state carry the choice from
 * step to step, while EditMode picks the prompt and the final action. Leaving with "Q" and
 * deleting both close the catalog files here; a change leaves them to the editor.
 */
#include "catalog/selection.h"

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "catalog/editor.h"
#include "catalog/text_lists.h"
#include "catalog/views.h"
#include "doorkit/door.h"
#include "doorkit/output.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

const std::string_view kSelectionHeader =
    "       #     BBS Name                  SysOp              Phone Number";

namespace {

constexpr int kHeaderColour = pc::kYellow;
constexpr int kRuleColour = pc::kBlue;
constexpr int kEntryColour = pc::kLightCyan;
constexpr int kChosenColour = pc::kWhite;
constexpr int kPromptColour = pc::kRed;
constexpr int kChoiceLength = 3;
constexpr int kConfirmLength = 1;
constexpr std::size_t kNumberColumnWidth = 7;
constexpr std::string_view kDeletePrompt = "Delete which one? <# Q R>";
constexpr std::string_view kChangePrompt = "Change which one? <# Q R>";
constexpr std::string_view kConfirmPrompt = "Is this the right one? <Y/N>";

bool Changing(const Catalog& c) { return c.EditMode == "C"; }

void ShowSelectionList(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kSelectionList;
  DoorPrint(door, kSelectionHeader, 0, 1, kHeaderColour);
  DoorPrint(door, Rule(kViewRuleWidth), 0, 1, kRuleColour);
  ForEachShownEntry(c, kLinePausePeriod, [&](const CatalogRecord& r) {
    // The number shown is CurrentRecord, not a count of the lines, so this relies on
    // ForEachShownEntry keeping it at the record being passed.
    const std::string line = SelectionLine(c.CurrentRecord, r);
    PrintPieces(door, kEntryColour, {Typed(line)});
  });
  c.StepNumber = step::kSelectionListEnd;
  DoorPrint(door, Rule(kViewRuleWidth), 0, 1, kRuleColour);
}

// Asks until the answer names a record or leaves: false for "Q", true with
// CurrentRecord set, and the list redrawn whenever the answer asks for it.
bool AskForRecord(Catalog& c) {
  Door& door = c.door;
  while (true) {
    c.StepNumber = step::kSelectionAsk;
    NewLines(door, 2);
    AskCentred(door, Changing(c) ? kChangePrompt : kDeletePrompt, kChoiceLength, kPromptColour);
    const Choice choice = JudgeChoice(door.state.InputText, c.file.RecordCount);
    switch (choice.kind) {
      case ChoiceKind::kAskAgain:
        // Inside the switch, continue goes on with the while loop: the prompt comes again, without
        // the list.
        continue;
      case ChoiceKind::kQuit:
        return false;
      case ChoiceKind::kRedrawList:
        ShowSelectionList(c);
        continue;
      case ChoiceKind::kRecord:
        c.CurrentRecord = choice.recordNumber;
        return true;
    }
  }
}

void ShowChosenEntry(Catalog& c) {
  Door& door = c.door;
  NewLines(door, 1);
  // The delete blanks this copy and writes it back under CurrentRecord, so the entry must be read
  // before the confirmation.
  c.record = ReadEntry(door, c.file, c.CurrentRecord);
  const CatalogRecord& r = c.record;
  PrintPieces(door, kChosenColour,
              {Markup("        "), Typed(r.BbsName.View()), Markup(" "), Typed(r.SysopName.View()),
               Markup("    "), Typed(r.PhoneNumber.View())});
}

// "Y" or "N"; any other answer asks again.
bool Confirmed(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kSelectionConfirm;
  while (true) {
    NewLines(door, 2);
    AskCentred(door, kConfirmPrompt, kConfirmLength, kPromptColour);
    const std::string answer = UpperCase(door.state.InputText);
    if (answer == "Y") return true;
    if (answer == "N") return false;
  }
}

// The record is overwritten where it lies, so the other records keep their numbers. The lists come
// last, to be made from a catalog that already holds the blank.
void DeleteChosenEntry(Catalog& c) {
  BlankEntry(c.record);
  WriteEntry(c.door, c.file, c.CurrentRecord, c.record);
  CloseAllCatalogFiles(c);
  MakeTextLists(c);
}

}  // namespace

std::string SelectionLine(int32_t recordNumber, const CatalogRecord& r) {
  std::string number = SignedText(static_cast<int64_t>(recordNumber));
  // Only a shorter number is resized, since resize would cut a longer one. Six blanks and seven
  // columns put the name at offset 13, under "BBS Name" in the header.
  if (number.size() < kNumberColumnWidth) number.resize(kNumberColumnWidth, ' ');
  std::string line(6, ' ');
  line.append(number);
  line.append(r.BbsName.View()).append(" ");
  line.append(r.SysopName.View()).append("    ");
  line.append(r.PhoneNumber.View());
  return line;
}

// In this order: a number above the count asks again, "Q" leaves, an empty
// answer, 0 or "R" redraws the list. A number that rounds below 1 names no
// record and asks again too, rather than ending the call.
Choice JudgeChoice(std::string_view answer, float recordCount) {
  const auto value = static_cast<float>(NumericValue(answer));
  const std::string upper = UpperCase(answer);
  // The count is compared before rounding, so rounding cannot lead past the last record. With 12
  // records "12" is taken and "12.4" asks again; "0.2" is not 0 but rounds to it, and asks again
  // below.
  if (value > recordCount) return {ChoiceKind::kAskAgain};
  if (upper == "Q") return {ChoiceKind::kQuit};
  if (answer.empty() || value == 0 || upper == "R") return {ChoiceKind::kRedrawList};
  const int32_t number = RoundToInt32(value);
  if (number < 1) return {ChoiceKind::kAskAgain};
  return {ChoiceKind::kRecord, number};
}

void ChooseEntry(Catalog& c) {
  ShowSelectionList(c);
  while (true) {
    if (!AskForRecord(c)) {
      CloseAllCatalogFiles(c);
      return;
    }
    c.StepNumber = step::kSelectionAsk;
    ShowChosenEntry(c);
    // An "N" goes round to the number prompt with the files still open and the list not redrawn.
    if (Confirmed(c)) break;
  }
  c.StepNumber = step::kSelectionAct;
  // Every EditMode but "C" ends in the delete, so the mode must be set before the choice begins.
  if (Changing(c))
    RunEditor(c);
  else
    DeleteChosenEntry(c);
}

void DeleteOrChangeEntry(Catalog& c) {
  OpenCatalogForView(c);
  ChooseEntry(c);
}

}  // namespace harrow
