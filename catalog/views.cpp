/*
 * Shows the catalog to the caller in one of three views, chosen by EditMode, and builds the
 * fixed-width lines for two of them. ShowCatalogView opens the catalog file and hands over to a
 * view, which prints its heading, has ForEachShownEntry call back for the entries, and ends in
 * FinishView. The short-list line is built here for the text lists as well, so a change to its
 * layout changes those files too.
 */
#include "catalog/views.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "doorkit/door.h"
#include "doorkit/output.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

// The titles stand over the columns PutShortListLine fills, so its gaps and this text have to
// change together.
const std::string_view kShortListHeader =
    "BBS Name                  SysOp            Hours        Type    Phone Number";
const std::string_view kWhoListHeader =
    "BBS Name                  SysOp            Phone Number       Entered By";

namespace {

constexpr int kHeaderColour = pc::kYellow;
constexpr int kRuleColour = pc::kBlue;
constexpr int kEntryColour = pc::kLightCyan;
constexpr int kBlockColour = pc::kCyan;
constexpr int kPromptIndentColour = pc::kCyan;
constexpr int kPromptIndent = 25;
constexpr std::size_t kEnteredByShown = 16;

// Writes an entry's line at the place given and returns its end: the view
// reuses one buffer, as long as the longest line, for every line.
using LineBuilder = char* (*)(char*, const CatalogRecord&);
// The longer of the two lengths, so that one buffer holds a line from either builder.
constexpr std::size_t kLongestViewLine = std::max(kShortListLineLength, kWhoListLineLength);

// What sets one line view apart from the other. The header is only a view of its text, which must
// outlive the call; listStep is set before the heading is printed, endStep after the last entry.
struct LineView {
  std::string_view header;
  LineBuilder line;
  int listStep;
  int endStep;
};

void PrintRule(Door& door) { DoorPrint(door, Rule(kViewRuleWidth), 0, 1, kRuleColour); }

// Each label ends in the colour code for the value after it: in @X0D the first digit is the
// background and the second the foreground, light magenta on black. Labels go in as Markup because
// they carry such codes, record fields as Typed because their text is data.
void PrintBlock(Door& door, const CatalogRecord& r) {
  const std::string nodes = SignedText(r.NodeCount);
  NewLines(door, 1);
  PrintPieces(door, kEntryColour,
              {Markup("      BBS Name     @X0D"), Typed(r.BbsName.View()),
               Markup("@X03      Type       @X05"), Typed(r.BbsType.View())});
  PrintPieces(door, kEntryColour,
              {Markup("      SysOp        @X0D"), Typed(r.SysopName.View()),
               Markup("@X03                Network    @X05"), Typed(r.NetworkAddress.View())});
  PrintPieces(door, kEntryColour,
              {Markup("      BBS Number   @X0D"), Typed(r.PhoneNumber.View()),
               Markup("@X03                Nodes     @X05"), Typed(nodes)});
  PrintPieces(door, kBlockColour,
              {Markup("      Max Baud     @X05"), Typed(r.MaxBaud.View()),
               Markup("@X03                         Hours      @X05"), Typed(r.HoursOpen.View())});
  PrintPieces(door, kBlockColour,
              {Markup("      Location     @X05"), Typed(r.Location.View()),
               Markup("@X03 Meg/Gig    @X05"), Typed(r.StorageSize.View())});
  PrintPieces(door, kBlockColour, {Markup("      Comments     @X0C"), Typed(r.Comments.View())});
}

void FinishView(Catalog& c) {
  // Closed before the key prompt, so the catalog is not held open while the caller takes time to
  // answer.
  CloseAllCatalogFiles(c);
  PrintRule(c.door);
  PressAnyKey(c.door);
}

void ShowLineView(Catalog& c, const LineView& view) {
  Door& door = c.door;
  c.StepNumber = view.listStep;
  DoorPrint(door, view.header, 0, 1, kHeaderColour);
  PrintRule(door);
  std::array<char, kLongestViewLine> line;
  ForEachShownEntry(c, kLinePausePeriod, [&](const CatalogRecord& r) {
    // The builder adds no terminating zero. Its returned end bounds the text, so nothing left in
    // the buffer from an earlier entry is printed.
    const char* const end = view.line(line.data(), r);
    PrintPlainLine(door, std::string_view(line.data(), static_cast<std::size_t>(end - line.data())),
                   kEntryColour);
  });
  c.StepNumber = view.endStep;
  FinishView(c);
}

void ShowExtendedView(Catalog& c) {
  c.StepNumber = step::kExtendedView;
  PrintRule(c.door);
  // An entry fills several screen lines here, hence a pause period of its own instead of the one
  // for line views.
  ForEachShownEntry(c, kBlockPausePeriod, [&](const CatalogRecord& r) { PrintBlock(c.door, r); });
  c.StepNumber = step::kExtendedViewEnd;
  FinishView(c);
}

}  // namespace

std::string ShortListLine(const CatalogRecord& r) {
  // Sized in full first, since PutShortListLine writes through a bare pointer and cannot make the
  // string grow.
  std::string line(kShortListLineLength, ' ');
  PutShortListLine(line.data(), r);
  return line;
}

// Every field has its fixed width, so the line has one length and each part
// its place: the line is filled in place.
static_assert(decltype(CatalogRecord::BbsName)::kWidth + 1 +
                  decltype(CatalogRecord::SysopName)::kWidth + 2 +
                  decltype(CatalogRecord::HoursOpen)::kWidth + 3 +
                  decltype(CatalogRecord::BbsType)::kWidth + 3 +
                  decltype(CatalogRecord::PhoneNumber)::kWidth ==
              kShortListLineLength);
namespace {

// Writes the parts one after the other from at on. The line never overlaps
// the record, and every part has a fixed size, so each is one small copy
// made in place rather than a call.
class LinePutter {
 public:
  explicit LinePutter(char* at) : at_(at) {}
  // Nothing checks the room left: the caller's buffer must hold the whole line, a length the
  // static_asserts tie to the field widths and gaps.
  void operator()(std::string_view part) {
    std::memcpy(at_, part.data(), part.size());
    at_ += part.size();
  }
  char* End() const { return at_; }

 private:
  char* at_;
};

}  // namespace

// Needs kShortListLineLength bytes at out and writes neither a line end nor a zero. The returned
// end lets ListWriter::Entry put its line end straight after the text.
char* PutShortListLine(char* out, const CatalogRecord& r) {
  LinePutter put(out);
  put(r.BbsName.View());
  put(" ");
  put(r.SysopName.View());
  put("  ");
  put(r.HoursOpen.View());
  put("   ");
  put(r.BbsType.View());
  put("   ");
  put(r.PhoneNumber.View());
  return put.End();
}

// Counts the shown part of EnteredBy, not the field's whole width. A gap changed in PutWhoListLine
// has to change here and in kWhoListLineLength.
static_assert(decltype(CatalogRecord::BbsName)::kWidth + 1 +
                  decltype(CatalogRecord::SysopName)::kWidth + 2 +
                  decltype(CatalogRecord::PhoneNumber)::kWidth + 4 + kEnteredByShown ==
              kWhoListLineLength);

std::string WhoListLine(const CatalogRecord& r) {
  std::string line(kWhoListLineLength, ' ');
  PutWhoListLine(line.data(), r);
  return line;
}

char* PutWhoListLine(char* out, const CatalogRecord& r) {
  LinePutter put(out);
  put(r.BbsName.View());
  put(" ");
  put(r.SysopName.View());
  put("  ");
  put(r.PhoneNumber.View());
  put("    ");
  // Cut to the first 16 characters. The field must be at least that wide, or the line would come
  // out shorter than kWhoListLineLength.
  put(r.EnteredBy.View().substr(0, kEnteredByShown));
  return put.End();
}

// Only "N" ends the listing. "C" goes on and also sets continuous_, and any other answer, an empty
// one included, just goes on.
bool ViewPaging::Pause(Door& door) {
  DoorPrint(door, std::string(kPromptIndent, ' '), 0, 0, kPromptIndentColour);
  const std::string answer = MorePrompt(door);
  if (answer == "N") return false;
  if (answer == "C") continuous_ = true;
  return true;
}

void OpenCatalogForView(Catalog& c) {
  // Set before the file is opened, so that a fault while opening finds this step in StepNumber.
  c.StepNumber = step::kViewOpen;
  c.file = OpenCatalog(c.door);
  NewLines(c.door, 2);
}

void ShowCatalogView(Catalog& c) {
  OpenCatalogForView(c);
  if (c.EditMode == "E")
    ShowExtendedView(c);
  else if (c.EditMode == "S")
    ShowLineView(c, {kShortListHeader, PutShortListLine, step::kShortList, step::kShortListEnd});
  else if (c.EditMode == "W")
    ShowLineView(c, {kWhoListHeader, PutWhoListLine, step::kWhoList, step::kWhoListEnd});
}

}  // namespace harrow
