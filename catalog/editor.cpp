#include "catalog/editor.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "catalog/text_lists.h"
#include "doorkit/door.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr int kPromptColour = pc::kLightGreen;
constexpr int kCurrentValueColour = pc::kLightBlue;
constexpr int kFieldColour = pc::kLightRed;
constexpr int kAnswerColour = pc::kCyan;
constexpr int kAgainColour = pc::kLightRed;
constexpr int kAgainLength = 1;
constexpr std::string_view kFieldPrompt = " ";
constexpr std::string_view kAgainPrompt = "Any changes?  Y/[N]";
constexpr std::string_view kChangeMode = "C";

enum class Field {
  kBbsName,
  kPhoneNumber,
  kSysopName,
  kStorageSize,
  kNetworkAddress,
  kBbsType,
  kNodeCount,
  kHoursOpen,
  kMaxBaud,
  kLocation,
  kComments,
};

// What an empty answer does while adding.
enum class WhenEmpty { kQuit, kAskAgain, kDefault };

struct EditorField {
  Field field;
  int step;
  std::string_view changePrompt;
  std::string_view addPrompt;
  int length;
  WhenEmpty whenEmpty;
  std::string_view defaultAnswer;  // for kDefault
};

// In the order they are asked, which is neither the stored order nor the
// views' column order.
constexpr std::array<EditorField, 11> kFields = {{
    {Field::kBbsName, step::kEditName,
     "Name of BBS?           Example:    Cobaltfern BBS    @X0C Enter = No Change",
     "Name of BBS?           Example:    Cobaltfern BBS    @X0C Enter = Quit", 25, WhenEmpty::kQuit,
     ""},
    {Field::kPhoneNumber, step::kEditPhone,
     "Number of BBS?         Example:    (555)010-7392     @X0C Enter = No Change",
     "Number of BBS?         Example:    (555)010-7392", 15, WhenEmpty::kAskAgain, ""},
    {Field::kSysopName, step::kEditSysop,
     "SysOp Name?            Example:    Dale Orton     @X0C Enter = No Change",
     "SysOp Name?            Example:    Dale Orton", 15, WhenEmpty::kAskAgain, ""},
    {Field::kStorageSize, step::kEditStorage,
     "How many Meg/Gig?      Examples:   60m   or  1.2g     @X0C Enter = No Change",
     "How many Meg/Gig?      Examples:   60m   or  1.2g", 5, WhenEmpty::kAskAgain, ""},
    {Field::kNetworkAddress, step::kEditNetwork,
     "Network Addresses?     Example:    2208/4       @X0C  Enter = No Change",
     "Network Addresses?     Example:    2208/4       @X0C  Enter = None", 15, WhenEmpty::kDefault,
     ""},
    {Field::kBbsType, step::kEditType,
     "BBS Type?              Examples:   SLBBS, QBBS, & PCB     @X0C Enter = No Change",
     "BBS Type?              Examples:   SLBBS, QBBS, & PCB ", 5, WhenEmpty::kAskAgain, ""},
    {Field::kNodeCount, step::kEditNodes,
     "Number of nodes?       Example:    20          @X0C  Enter = No Change",
     "Number of nodes?       Example:    20          @X0C  Enter = 1", 3, WhenEmpty::kDefault, "1"},
    {Field::kHoursOpen, step::kEditHours,
     "Hours Open?            Example:   5p to 11p       @X0C  Enter = No Change",
     "Hours Open?            Example:   5p to 11p       @X0C  Enter = 24 Hour", 10,
     WhenEmpty::kDefault, "24 Hour"},
    {Field::kMaxBaud, step::kEditBaud,
     "Max Baud Rate?         Examples:   2400  or  9600U     @X0C  Enter = No Change",
     "Max Baud Rate?         Examples:   2400  or  9600U     @X0C  Enter = 2400", 6,
     WhenEmpty::kDefault, "2400"},
    {Field::kLocation, step::kEditLocation,
     "Location of BBS?       Example:    Cedar Hollow, KS     @X0C Enter = No Change",
     "Location of BBS?       Example:    Cedar Hollow, KS", 30, WhenEmpty::kAskAgain, ""},
    {Field::kComments, step::kEditLocation,
     "Special Comments?      Example:    GIFs and lots of doors   @X0C Enter = No Change",
     "Special Comments?      Example:    GIFs and lots of doors", 50, WhenEmpty::kDefault, ""},
}};

// The field as the change prompt shows it: text at full width, the node
// count as signed number text.
std::string FieldText(const CatalogRecord& r, Field field) {
  switch (field) {
    case Field::kBbsName:
      return r.BbsName.Str();
    case Field::kPhoneNumber:
      return r.PhoneNumber.Str();
    case Field::kSysopName:
      return r.SysopName.Str();
    case Field::kStorageSize:
      return r.StorageSize.Str();
    case Field::kNetworkAddress:
      return r.NetworkAddress.Str();
    case Field::kBbsType:
      return r.BbsType.Str();
    case Field::kNodeCount:
      return SignedText(r.NodeCount);
    case Field::kHoursOpen:
      return r.HoursOpen.Str();
    case Field::kMaxBaud:
      return r.MaxBaud.Str();
    case Field::kLocation:
      return r.Location.Str();
    case Field::kComments:
      return r.Comments.Str();
  }
  return "";
}

// Stores an answer as typed (cut or padded to the field); the node count
// takes the answer's value as a number, 0 when it does not start with one.
void SetField(CatalogRecord& r, Field field, std::string_view answer) {
  switch (field) {
    case Field::kBbsName:
      r.BbsName = answer;
      break;
    case Field::kPhoneNumber:
      r.PhoneNumber = answer;
      break;
    case Field::kSysopName:
      r.SysopName = answer;
      break;
    case Field::kStorageSize:
      r.StorageSize = answer;
      break;
    case Field::kNetworkAddress:
      r.NetworkAddress = answer;
      break;
    case Field::kBbsType:
      r.BbsType = answer;
      break;
    case Field::kNodeCount:
      r.NodeCount = RoundToInt16(NumericValue(answer));
      break;
    case Field::kHoursOpen:
      r.HoursOpen = answer;
      break;
    case Field::kMaxBaud:
      r.MaxBaud = answer;
      break;
    case Field::kLocation:
      r.Location = answer;
      break;
    case Field::kComments:
      r.Comments = answer;
      break;
  }
}

// The node count is a 16-bit number: a value beyond it ("1e5") is refused
// rather than stored as the nearest one the field holds.
bool FieldHolds(Field field, std::string_view answer) {
  if (field != Field::kNodeCount) return true;
  const double value = RoundHalfEven(NumericValue(answer));
  return value >= std::numeric_limits<int16_t>::min() &&
         value <= std::numeric_limits<int16_t>::max();
}

// Blanks count as an answer for the storage size alone, so that a stored
// size can be blanked out; elsewhere they are no answer.
bool IsEmptyAnswer(Field field, std::string_view answer) {
  if (field == Field::kStorageSize) return answer.empty();
  return TrimRight(answer).empty();
}

// Asks one field; false when an add is abandoned at the name.
bool AskField(Catalog& c, const EditorField& f, bool changeMode) {
  Door& door = c.door;
  c.StepNumber = f.step;
  while (true) {
    DoorPrint(door, changeMode ? f.changePrompt : f.addPrompt, 0, 1, kPromptColour);
    if (changeMode) {
      const std::string current = FieldText(c.record, f.field);
      PrintPieces(door, kCurrentValueColour, {Markup(" "), Typed(current)});
    }
    InputField(door, kFieldPrompt, f.length, kFieldColour, kAnswerColour);
    const std::string answer = door.state.InputText;
    if (!IsEmptyAnswer(f.field, answer)) {
      if (!FieldHolds(f.field, answer)) continue;
      SetField(c.record, f.field, answer);
      break;
    }
    if (changeMode) break;
    if (f.whenEmpty == WhenEmpty::kQuit) return false;
    if (f.whenEmpty == WhenEmpty::kAskAgain) continue;
    SetField(c.record, f.field, f.defaultAnswer);
    break;
  }
  NewLines(door, 1);
  return true;
}

// The entry is written before the question: an add takes the record after
// the last one at the moment of writing, under the file's lock, so that two
// nodes adding at once never overwrite each other; the re-edit then changes
// the record actually written.
void WriteEditedEntry(Catalog& c, bool changeMode) {
  c.StepNumber = step::kEditWrite;
  if (changeMode) {
    WriteEntry(c.door, c.file, c.CurrentRecord, c.record);
    return;
  }
  c.record.EnteredBy = c.door.caller.UserName;
  c.CurrentRecord = AppendEntry(c.door, c.file, c.record);
}

bool WantsChanges(Catalog& c) {
  c.StepNumber = step::kEditAgain;
  NewLines(c.door, 2);
  AskCentred(c.door, kAgainPrompt, kAgainLength, kAgainColour);
  return UpperCase(c.door.state.InputText) == "Y";
}

void LeaveEditor(Catalog& c) {
  c.StepNumber = step::kEditClose;
  CloseCatalog(c.door, c.file);
  MakeTextLists(c);
}

}  // namespace

void AddEntry(Catalog& c) {
  c.StepNumber = step::kAddOpen;
  c.file = OpenCatalog(c.door);
  RunEditor(c);
}

void RunEditor(Catalog& c) {
  while (true) {
    const bool changeMode = c.EditMode == kChangeMode;
    c.StepNumber = step::kEditName;
    NewLines(c.door, 2);
    for (const EditorField& field : kFields) {
      if (!AskField(c, field, changeMode)) {
        LeaveEditor(c);
        return;
      }
    }
    WriteEditedEntry(c, changeMode);
    if (!WantsChanges(c)) break;
    c.EditMode = std::string(kChangeMode);
  }
  LeaveEditor(c);
}

}  // namespace harrow
