#include "catalog/text_lists.h"

#include <algorithm>
#include <cstring>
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
#include "support/fixed_field.h"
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
// Every write but a list's last is one whole piece of this size, at an
// offset that is a multiple of it: the page cache takes such writes in
// whole large pages, where writes that straddle them cost a good deal more.
constexpr std::size_t kWriteSize = 256 * 1024;
// Room for a piece and the line that completes it; only a longer line (a
// header from the configuration) makes the buffer grow.
constexpr std::size_t kBufferRoom = kWriteSize + 1024;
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
// lines are gathered into large writes of whole pieces, since a list of a
// big catalog holds hundreds of thousands of them.
class ListWriter {
 public:
  // Blanks after the name on the path line are not part of it.
  explicit ListWriter(std::string_view listPath)
      : path_(ResolvePath(TrimRight(listPath))), replacement_(path_), buffer_(kBufferRoom, '\0') {}

  void Open() { Check(replacement_.Begin()); }

  void Line(std::string_view text) { Line({}, text); }
  // A line in two parts (a colour code and the text), joined in the buffer
  // itself rather than in a string of their own for every entry.
  void Line(std::string_view prefix, std::string_view text) {
    char* at = Room(prefix.size() + text.size() + kLineEnd.size());
    at = std::copy(prefix.begin(), prefix.end(), at);
    at = std::copy(text.begin(), text.end(), at);
    std::copy(kLineEnd.begin(), kLineEnd.end(), at);
  }

  // The record's short-list line and its line end, formatted straight
  // into the buffer. Returns them for CopyEntry into the other list; they
  // stay valid until this list is given its next line.
  std::string_view Entry(const CatalogRecord& record) {
    char* const line = Room(kEntryLength);
    std::copy(kLineEnd.begin(), kLineEnd.end(), PutShortListLine(line, record));
    return std::string_view(line, kEntryLength);
  }

  // An entry as Entry gave it for the other list, after this list's prefix.
  void CopyEntry(std::string_view prefix, std::string_view entry) {
    char* const at = Room(prefix.size() + kEntryLength);
    std::memcpy(std::copy(prefix.begin(), prefix.end(), at), entry.data(), kEntryLength);
  }

  // The rest, shorter than a piece, ends the list.
  void Close() {
    if (used_ > 0) Check(replacement_.Write(Pending()));
    used_ = 0;
  }

  void Commit() { Check(replacement_.Commit()); }

 private:
  static constexpr std::size_t kEntryLength = kShortListLineLength + kLineEnd.size();

  std::string_view Pending() const { return std::string_view(buffer_.data(), used_); }

  // Room for length bytes at the end of what is gathered, once the whole
  // pieces gathered so far are written: the line before it stays in place
  // until then.
  char* Room(std::size_t length) {
    if (used_ >= kWriteSize) WriteWholePieces();
    if (length > buffer_.size() - used_) buffer_.resize(used_ + length);
    char* const at = buffer_.data() + used_;
    used_ += length;
    return at;
  }

  // What is left over after the last whole piece waits for the next one.
  void WriteWholePieces() {
    std::string_view pending = Pending();
    while (pending.size() >= kWriteSize) {
      Check(replacement_.Write(pending.substr(0, kWriteSize)));
      pending.remove_prefix(kWriteSize);
    }
    std::copy(pending.begin(), pending.end(), buffer_.begin());
    used_ = pending.size();
  }

  void Check(int error) const {
    if (error != 0) ThrowFileFault(error, path_);
  }

  std::string path_;
  FileReplacement replacement_;
  std::string buffer_;  // its first used_ bytes are the lines not yet written
  std::size_t used_ = 0;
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

// The host board's name as an entry's name field holds it when the entry
// is the host board's: the name and blanks. Empty when no field can hold
// it that way (too long, or ending in a blank), so that no entry matches.
std::string HostNameField(std::string_view boardName) {
  constexpr std::size_t kWidth = decltype(CatalogRecord::BbsName)::kWidth;
  if (boardName.size() > kWidth || boardName != TrimRightView(boardName)) return {};
  return FitToWidth(boardName, kWidth);
}

// Both lists show an entry in the same short-list line, so it is formatted
// once, into the plain list, and copied into the colour list.
void WriteEntry(const ColourPrefixes& p, std::string_view hostName, const CatalogRecord& record,
                ListWriter& plain, ListWriter& colour) {
  if (!InUse(record)) return;
  const bool hostBoard = record.BbsName.View() == hostName;
  colour.CopyEntry(hostBoard ? p.red : p.cyan, plain.Entry(record));
}

// The catalog is read in blocks of many records, each as the disk holds it
// at that moment; false when the call is to end first.
bool WriteEntries(Catalog& c, const ColourPrefixes& p, ListWriter& plain, ListWriter& colour) {
  Door& door = c.door;
  CatalogFile file = OpenCatalog(door);
  const int32_t last = file.LastRecord();
  const std::string hostName = HostNameField(door.caller.BoardName);
  std::string block;
  for (int32_t first = 1; first <= last; first += kRecordsPerRead) {
    const int32_t count = std::min(kRecordsPerRead, last - first + 1);
    ReadRecords(door, file.number, first, count, block);
    for (int32_t index = 0; index < count; ++index) {
      if (CallEnds(door, first + index)) {
        CloseCatalog(door, file);
        return false;
      }
      WriteEntry(p, hostName, DecodeRecord(RecordIn(block, index)), plain, colour);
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
