#include "catalog/text_lists.h"

#include <algorithm>
#include <string>

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "catalog/views.h"
#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/open_file.h"
#include "doorkit/output.h"
#include "services/file_names.h"
#include "services/file_replace.h"
#include "services/signals.h"
#include "support/number_text.h"
#include "support/pc_colours.h"
#include "support/runtime_fault.h"

namespace harrow {

const std::string_view kPlainColumnHeader =
    "BBS Name                  SysOp            Hours        Type    Phone Number";
const std::string_view kColourColumnHeader =
    "BBS Name                  SysOp            Hours        Type    Phone Number   ";
const std::string_view kListFooter = "Harrowfile   Ver";

namespace {

constexpr int kMessageColour = pc::kYellow;
constexpr int kListWidth = 79;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMakingMessage = "Making new BBS lists";
constexpr std::size_t kFlushSize = 256 * 1024;
constexpr int32_t kCarrierCheckRecords = 1024;
constexpr int32_t kRecordsPerRead = 1024;  // about 200 KB a read

struct ColourPrefixes {
  std::string white, yellow, green, blue, cyan, red, magenta, reset;
};

ColourPrefixes BuildPrefixes() {
  const std::string escape = "\x1b";
  return {escape + "[1;37;40m", escape + "[1;33;40m", escape + "[1;32;40m", escape + "[1;34;40m",
          escape + "[1;36;40m", escape + "[1;31;40m", escape + "[1;35;40m", escape + "[0m"};
}

bool HasText(std::string_view text) { return !TrimRight(text).empty(); }

// One list, replaced as a whole once complete (see FileReplacement). The
// lines are gathered into large writes, since a list of a big catalog holds
// hundreds of thousands of them.
class ListWriter {
 public:
  // Blanks after the name on the path line are not part of it.
  explicit ListWriter(std::string_view listPath)
      : path_(ResolvePath(TrimRight(listPath))), replacement_(path_) {}

  void Open() { Check(replacement_.Begin()); }

  void Line(std::string_view text) { Line({}, text); }
  // A line in two parts (a colour code and the text), joined in the buffer
  // itself rather than in a string of their own for every entry.
  void Line(std::string_view prefix, std::string_view text) {
    buffer_.append(prefix).append(text).append(kLineEnd);
    if (buffer_.size() >= kFlushSize) Flush();
  }

  void Close() { Flush(); }

  void Commit() { Check(replacement_.Commit()); }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    Check(replacement_.Write(buffer_));
    buffer_.clear();
  }

  void Check(int error) const {
    if (error != 0) ThrowFileFault(error, path_);
  }

  std::string path_;
  FileReplacement replacement_;
  std::string buffer_;
};

void WriteHeaders(const Catalog& c, const ColourPrefixes& p, ListWriter& plain,
                  ListWriter& colour) {
  const CatalogConfig& config = c.config;
  const std::string blankLine(kListWidth, ' ');
  if (HasText(config.ListHeaderA)) {
    plain.Line(config.ListHeaderA);
    plain.Line(config.ListHeaderB);
  }
  plain.Line(" ");
  plain.Line(kPlainColumnHeader);
  plain.Line(Rule(kListWidth));

  colour.Line(blankLine);
  if (HasText(config.ListHeaderB)) {
    colour.Line(p.white + config.ListHeaderA);
    colour.Line(p.yellow + config.ListHeaderB);
  }
  colour.Line(blankLine);
  colour.Line(p.green + std::string(kColourColumnHeader));
  colour.Line(p.blue + Rule(kListWidth));
}

// A hang-up or termination signal is seen at every record; the line's
// carrier, which takes a question to the driver, every so many records.
bool CallEnds(Door& door, int32_t recordNumber) {
  if (EndRequested()) return true;
  return recordNumber % kCarrierCheckRecords == 0 && CarrierPresent(door) == 0;
}

// The stored bytes of the index-th record of a block; empty past what the
// file held, which reads as a blank record.
std::string_view RecordIn(std::string_view block, int32_t index) {
  const std::size_t offset = static_cast<std::size_t>(index) * kRecordSize;
  return offset < block.size() ? block.substr(offset, kRecordSize) : std::string_view{};
}

// Both lists show an entry in the same short-list line, so it is formatted
// once, into line, and copied into each.
void WriteEntry(const Door& door, const ColourPrefixes& p, const CatalogRecord& record,
                std::string& line, ListWriter& plain, ListWriter& colour) {
  if (!InUse(record)) return;
  const bool hostBoard = TrimRightView(record.BbsName.View()) == door.caller.BoardName;
  line.clear();
  AppendShortListLine(line, record);
  plain.Line(line);
  colour.Line(hostBoard ? p.red : p.cyan, line);
}

// The catalog is read in blocks of many records, each as the disk holds it
// at that moment; false when the call is to end first.
bool WriteEntries(Catalog& c, const ColourPrefixes& p, ListWriter& plain, ListWriter& colour) {
  Door& door = c.door;
  CatalogFile file = OpenCatalog(door);
  const int32_t last = file.LastRecord();
  std::string block;
  std::string line;
  for (int32_t first = 1; first <= last; first += kRecordsPerRead) {
    const int32_t count = std::min(kRecordsPerRead, last - first + 1);
    ReadRecords(door, file.number, first, count, block);
    for (int32_t index = 0; index < count; ++index) {
      if (CallEnds(door, first + index)) {
        CloseCatalog(door, file);
        return false;
      }
      WriteEntry(door, p, DecodeRecord(RecordIn(block, index)), line, plain, colour);
    }
  }
  c.StepNumber = step::kListsEnd;
  CloseCatalog(door, file);
  return true;
}

void WriteFooters(const Catalog& c, const ColourPrefixes& p, ListWriter& plain,
                  ListWriter& colour) {
  const std::string footer = std::string(kListFooter) + c.door.state.ProgramVersion;
  plain.Line(Rule(kListWidth));
  plain.Line(footer);
  colour.Line(p.blue + Rule(kListWidth));
  colour.Line(p.magenta + footer + p.reset);
  colour.Line(std::string(kListWidth, ' '));
}

// Both lists in one turn; false when the call is to end first. A list not
// committed is abandoned when its writer goes, whatever ended the list
// making: the previous list stays whole.
bool WriteBothLists(Catalog& c, const ColourPrefixes& prefixes) {
  ListTurn turn;
  if (!turn.Take()) return false;
  ListWriter plain(c.config.PlainListPath);
  ListWriter colour(c.config.ColourListPath);
  plain.Open();
  colour.Open();
  WriteHeaders(c, prefixes, plain, colour);
  if (!WriteEntries(c, prefixes, plain, colour)) return false;
  WriteFooters(c, prefixes, plain, colour);
  plain.Close();
  colour.Close();
  plain.Commit();
  colour.Commit();
  return true;
}

// The board ends a door soon after a hang-up, so the lists are not finished
// first: the call ends at once, as a lost carrier or a termination request
// ends it anywhere else.
[[noreturn]] void EndCallAtOnce(Door& door) {
  if (CarrierPresent(door) == 0) LostCarrier(door);
  DoorClose(door);
}

}  // namespace

bool WriteTextLists(Catalog& c) {
  c.StepNumber = step::kListPrefixes;
  const ColourPrefixes prefixes = BuildPrefixes();
  c.StepNumber = step::kListsEntries;
  return WriteBothLists(c, prefixes);
}

void MakeTextLists(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kListsEntries;
  if (c.FullMenu) {
    NewLines(door, 2);
    PrintCentred(door, kMakingMessage, kMessageColour);
  }
  if (!WriteTextLists(c)) EndCallAtOnce(door);
}

}  // namespace harrow
